/*
 * Builds a complete palette from the theme colours and applies it to the application together with
 * the style, font and wheel guard. The palette is filled in two passes: a common set for all three
 * colour groups, then the exceptions for disabled and inactive widgets.
 */
#include "look/lightlook.h"

#include "look/fonts.h"
#include "look/palette.h"
#include "look/wheelguard.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace {
QPalette lightPalette() {
    QPalette palette;
    const QColor white(Qt::white);
    // Each group is filled explicitly, so none keeps a colour from the default palette. The
    // exceptions below must follow this loop, or it would overwrite them.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, Palette::canvas());
        palette.setColor(group, QPalette::WindowText, Palette::ink());
        palette.setColor(group, QPalette::Base, Palette::surface());
        palette.setColor(group, QPalette::AlternateBase, Palette::canvas());
        palette.setColor(group, QPalette::Text, Palette::ink());
        palette.setColor(group, QPalette::Button, Palette::surface());
        palette.setColor(group, QPalette::ButtonText, Palette::ink());
        palette.setColor(group, QPalette::BrightText, white);
        palette.setColor(group, QPalette::Highlight, Palette::accent());
        palette.setColor(group, QPalette::HighlightedText, white);
        palette.setColor(group, QPalette::Link, Palette::accent());
        palette.setColor(group, QPalette::LinkVisited, Palette::accent());
        palette.setColor(group, QPalette::PlaceholderText, Palette::secondary());
        palette.setColor(group, QPalette::ToolTipBase, Palette::surface());
        palette.setColor(group, QPalette::ToolTipText, Palette::ink());
        // Fusion draws its bevels and frames from these.
        palette.setColor(group, QPalette::Light, white);
        palette.setColor(group, QPalette::Midlight, Palette::canvas());
        palette.setColor(group, QPalette::Mid, Palette::line());
        // A factor of 130 divides the brightness by 1.3, so a value of 208 becomes 160.
        palette.setColor(group, QPalette::Dark, Palette::line().darker(130));
        palette.setColor(group, QPalette::Shadow, Palette::secondary());
    }
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, Palette::secondary());
    palette.setColor(QPalette::Disabled, QPalette::Highlight, Palette::line());
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, Palette::secondary());
    // A selection in a window without focus turns pale, so its text changes from white to ink to
    // stay readable.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, Palette::tint());
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Palette::ink());
    return palette;
}
} // namespace

void applyLightLook(QApplication& application) {
    // create() gives null when the style is not available; the current style then stays and the
    // rest still applies. The application takes ownership of the style.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        application.setStyle(fusion);
    application.setPalette(lightPalette());
    application.setFont(Fonts::system(13));
    WheelGuard::install(application);
}
