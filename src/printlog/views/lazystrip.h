#pragma once

#include <QScrollArea>

#include <functional>
#include <map>

// A scrolling run of equally sized widgets along one axis that builds each
// widget only when it scrolls into view (or comes close), so a long print
// log costs only the rows the operator sees. Built widgets are kept until
// the count is set again.
class LazyStrip : public QScrollArea {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(int index, QWidget* parent)>;

    // `extent`: each widget's size along the strip; `across`: its size
    // across the strip, 0 for the whole width (or height) of the view.
    LazyStrip(Qt::Orientation orientation, int extent, int spacing, Factory factory, int across = 0,
              QWidget* parent = nullptr);

    // Drops every built widget; the visible ones are built again at once.
    void setCount(int count);
    int count() const { return m_count; }

    // The widget at `index` if it has been built.
    QWidget* builtItem(int index) const;
    int builtCount() const { return int(m_built.size()); }

    // Scrolls so that the widget at `index` is in view, building it.
    void showItem(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    void buildVisible();
    void chain(int index);
    QRect placeOf(int index) const;

    Qt::Orientation m_orientation;
    int m_extent;
    int m_spacing;
    int m_across;
    Factory m_factory;
    int m_count = 0;
    QWidget* m_content;
    std::map<int, QWidget*> m_built;
};
