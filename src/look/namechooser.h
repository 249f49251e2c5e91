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

    void showPopup() override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textField() const;
};
