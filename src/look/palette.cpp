/*
 * Supplies the theme's fixed colours as references to function-local statics. A colour is built
 * the first time its accessor runs, so static objects elsewhere can ask for one during start-up
 * without depending on the order of initialisation, and later calls return the same object. Code
 * that needs a variation has to copy the colour first, since the shared one is const.
 */
#include "look/palette.h"

namespace {
// fromRgbF keeps the components as given instead of rounding them to 8 bits.
QColor exact(float red, float green, float blue) {
    return QColor::fromRgbF(red, green, blue, 1.0f);
}
} // namespace

namespace Palette {
const QColor& canvas() {
    static const QColor colour = exact(0.965f, 0.958f, 0.984f);
    return colour;
}

const QColor& surface() {
    static const QColor colour = exact(1.0f, 1.0f, 1.0f);
    return colour;
}

const QColor& ink() {
    static const QColor colour = exact(0.13f, 0.10f, 0.20f);
    return colour;
}

const QColor& secondary() {
    static const QColor colour = exact(0.38f, 0.34f, 0.48f);
    return colour;
}

const QColor& line() {
    static const QColor colour = exact(0.91f, 0.88f, 0.95f);
    return colour;
}

const QColor& accent() {
    static const QColor colour = exact(0.36f, 0.23f, 0.73f);
    return colour;
}

const QColor& tint() {
    static const QColor colour = exact(0.93f, 0.90f, 0.99f);
    return colour;
}

const QColor& dark() {
    static const QColor colour = exact(0.14f, 0.095f, 0.26f);
    return colour;
}

const QColor& mutedLilac() {
    static const QColor colour = exact(0.82f, 0.77f, 0.95f);
    return colour;
}

const QColor& positive() {
    static const QColor colour = exact(0.14f, 0.47f, 0.34f);
    return colour;
}
} // namespace Palette
