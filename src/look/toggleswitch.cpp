/*
 * Paints an on/off track and knob straight from the button's own checked, pressed, focus and
 * enabled state, so no second copy of that state has to be kept in step. The fixed size reserves a
 * margin around the track for the focus ring, and painting centres the track in the widget's
 * height.
 */
#include "look/toggleswitch.h"

#include "look/palette.h"

#include <QPainter>

namespace {
constexpr int trackWidth = 26;
constexpr int trackHeight = 15;
constexpr int focusRing = 2;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    return {trackWidth + 2 * focusRing, trackHeight + 2 * focusRing};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    const QRectF track(focusRing, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    const qreal round = trackHeight / 2.0;
    if (hasFocus()) {
        QColor ring = Palette::accent();
        ring.setAlphaF(0.45);
        painter.setPen(QPen(ring, focusRing));
        painter.setBrush(Qt::NoBrush);
        // The 2-pixel pen runs one pixel outside the track, so it fills the reserved margin
        // exactly: 0 to 2 at the left edge.
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), round + 1, round + 1);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Palette::accent() : Palette::line().darker(115));
    painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), round - 0.5, round - 0.5);

    const qreal knob = trackHeight - 4;
    // The knob is 11 wide, so its left edge is at 4 when off and at 28 - 2 - 11 = 15 when on.
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(QPen(QColor(0, 0, 0, isDown() ? 60 : 35), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

#include "moc_toggleswitch.cpp"
