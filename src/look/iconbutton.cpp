/*
 * Gives the shared button a symbol in place of text and a look that follows its enabled and
 * pressed states; a new icon size renews both layout and painting.
 */
#include "look/iconbutton.h"

#include "look/palette.h"

IconButton::IconButton(const QString& symbol, int iconSize, QWidget* parent)
    : StyledButton(QString(), parent)
    , m_iconSize(iconSize) {
    setSymbol(symbol);
}

void IconButton::setIconSize(int pixels) {
    if (m_iconSize == pixels)
        return;
    m_iconSize = pixels;
    updateGeometry();
    update();
}

StyledButton::Appearance IconButton::appearance() const {
    Appearance look;
    look.font = font();
    look.radius = 5;
    // A disabled button shows no tint, even while down.
    look.fill = isEnabled() && isDown() ? Palette::tint() : QColor(Qt::transparent);
    look.label = Palette::secondary();
    look.opacity = isEnabled() ? 1.0 : 0.3;
    return look;
}

#include "moc_iconbutton.cpp"
