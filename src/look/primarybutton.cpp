/*
 * Derives the main button's look from its current state. Being enabled decides the fill and the
 * label colour, while a press only lowers the opacity to 0.8, and only on an enabled button.
 */
#include "look/primarybutton.h"

#include "look/fonts.h"
#include "look/palette.h"

PrimaryButton::PrimaryButton(const QString& text, QWidget* parent)
    : StyledButton(text, parent) {}

StyledButton::Appearance PrimaryButton::appearance() const {
    Appearance look;
    look.font = Fonts::system(15, QFont::DemiBold);
    look.padding = QMargins(17, 11, 17, 11);
    look.radius = 9;
    look.fill = isEnabled() ? Palette::accent() : Palette::tint();
    look.label = isEnabled() ? QColor(Qt::white) : Palette::secondary();
    look.opacity = isEnabled() && isDown() ? 0.8 : 1.0;
    return look;
}

#include "moc_primarybutton.cpp"
