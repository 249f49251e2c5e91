#pragma once

#include "look/rowlistview.h"

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <memory>

class IconButton;
class QuietButton;

// Paints one library slice per row and handles the row's buttons, so a
// library of thousands of slices needs no widget per slice. The buttons'
// enabled states, texts and accessible names come from the list's roles.
// Its controls are offered to keyboard and assistive technology in reading
// order: pin badge (when pinned), up, down, actions menu, add.
class SliceRowDelegate : public QStyledItemDelegate, public RowControls {
    Q_OBJECT
public:
    static constexpr int rowHeight = 70;

    // The clickable parts of a row.
    enum class Part { None, Name, Detail, Pin, Up, Down, Actions, Add };

    explicit SliceRowDelegate(QObject* parent = nullptr);
    ~SliceRowDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a part of the row lies; tests click there.
    QRect partRect(Part part, const QRect& row, const QModelIndex& index) const;
    Part partAt(const QPoint& position, const QRect& row, const QModelIndex& index) const;

    QList<RowControl> rowControls(const QModelIndex& index, const QRect& row) const override;
    void pressRowControl(const QModelIndex& index, int control, const QPoint& anchor) override;

Q_SIGNALS:
    void addClicked(const QModelIndex& index);
    void moveClicked(const QModelIndex& index, int offset);
    void actionsClicked(const QModelIndex& index, const QPoint& globalPosition);
    void nameDoubleClicked(const QModelIndex& index);

private:
    bool partEnabled(Part part, const QModelIndex& index) const;
    // The detail line as painted in a row of this size.
    QString shownDetail(const QRect& row, const QModelIndex& index) const;
    static void repaintRow(const QStyleOptionViewItem& option);

    std::unique_ptr<QuietButton> m_add;
    std::unique_ptr<IconButton> m_arrow;
    mutable QSize m_addSize;
    QPersistentModelIndex m_pressedIndex;
    Part m_pressedPart = Part::None;
};
