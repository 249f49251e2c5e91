#pragma once

#include <QAbstractButton>

// An on/off switch of the shared look: a small rounded track with a round
// knob, accent-filled while on. It is a checkable button, so Space toggles
// it from the keyboard and `toggled` reports every change; it takes focus by
// tab and shows a focus ring.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};
