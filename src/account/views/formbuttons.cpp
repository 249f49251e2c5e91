/*
 * Gives the sign-in form's two buttons their look: each fills in an Appearance for StyledButton,
 * with the shared purple as fill or as label, and expresses its state through opacity alone.
 */
#include "account/views/formbuttons.h"

#include "look/fonts.h"

const QColor& formPurple() {
    static const QColor purple = QColor::fromRgbF(108 / 255.f, 63 / 255.f, 232 / 255.f);
    return purple;
}

GateSubmitButton::GateSubmitButton(QWidget* parent)
    : StyledButton(QString(), parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// Dimming changes only the painting; the button stays enabled and can still be clicked.
void GateSubmitButton::setDimmed(bool dimmed) {
    m_dimmed = dimmed;
    update();
}

QSize GateSubmitButton::sizeHint() const {
    QSize size = StyledButton::sizeHint();
    size.setHeight(std::max(size.height(), 45));
    return size;
}

// Zero width lets a layout squeeze the button, while its height stays at the hint, at least 45.
QSize GateSubmitButton::minimumSizeHint() const {
    return QSize(0, sizeHint().height());
}

StyledButton::Appearance GateSubmitButton::appearance() const {
    Appearance look;
    look.font = Fonts::system(16, QFont::DemiBold);
    look.padding = QMargins(12, 0, 12, 0);
    look.radius = 10;
    look.fill = formPurple();
    look.label = Qt::white;
    // Dimmed wins over pressed, so a press shows no change then.
    look.opacity = m_dimmed ? 0.72 : (isDown() ? 0.85 : 1.0);
    return look;
}

TextLinkButton::TextLinkButton(const QString& text, QWidget* parent)
    : StyledButton(text, parent) {
    setCursor(Qt::PointingHandCursor);
}

StyledButton::Appearance TextLinkButton::appearance() const {
    Appearance look;
    look.font = Fonts::system(13);
    look.padding = QMargins(0, 2, 0, 2);
    look.fill = Qt::transparent;
    look.label = formPurple();
    look.opacity = !isEnabled() ? 0.38 : (isDown() ? 0.6 : 1.0);
    return look;
}

#include "moc_formbuttons.cpp"
