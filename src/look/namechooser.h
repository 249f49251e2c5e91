#pragma once

#include <QComboBox>

// A drop-down of outside names. However long its names, the box is as wide
// as `characters` characters and its list no wider than the window allows;
// the names are elided, and the whole name is the tooltip of its item and,
// while the box cuts it, of the box.
class NameChooser : public QComboBox {
    Q_OBJECT
public:
    explicit NameChooser(QWidget* parent = nullptr, int characters = 16);

    // The widest the open list may grow when its names are longer than the box.
    int popupWidthLimit() const;

    // Where names give way: at their end by default; in the middle for
    // entries whose end tells them apart ("product · printer").
    void setElideMode(Qt::TextElideMode mode);
    // The chosen entry as the box paints it.
    QString shownText() const;

    void showPopup() override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textField() const;

    Qt::TextElideMode m_mode = Qt::ElideRight;
};
