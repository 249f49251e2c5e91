/*
 * Derives a secondary button's look from its prominence and state. Disabled is tested before
 * pressed, so 0.38 wins over 0.68. A change of prominence only asks for a repaint: it alters the
 * colours, while font and padding, and so the space needed, stay the same.
 */
#include "look/quietbutton.h"

#include "look/fonts.h"
#include "look/palette.h"

QuietButton::QuietButton(QWidget* parent)
    : QuietButton(QString(), false, parent) {}

QuietButton::QuietButton(const QString& text, bool prominent, QWidget* parent)
    : StyledButton(text, parent)
    , m_prominent(prominent) {}

void QuietButton::setProminent(bool prominent) {
    if (m_prominent == prominent)
        return;
    m_prominent = prominent;
    update();
}

StyledButton::Appearance QuietButton::appearance() const {
    Appearance look;
    look.font = Fonts::system(12, QFont::DemiBold);
    look.padding = QMargins(9, 7, 9, 7);
    look.radius = 7;
    look.fill = m_prominent ? Palette::tint() : QColor(Qt::transparent);
    look.label = m_prominent ? Palette::accent() : Palette::secondary();
    look.opacity = !isEnabled() ? 0.38 : isDown() ? 0.68 : 1.0;
    return look;
}

#include "moc_quietbutton.cpp"
