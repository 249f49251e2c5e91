#include "look/shapes.h"

#include <algorithm>

namespace Shapes {
QPainterPath continuousRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    // Each corner curve runs over `reach` along both edges; the control points
    // sit close to the ends, which keeps the ends nearly straight.
    const qreal limit = std::min(rect.width(), rect.height()) / 2;
    const qreal reach = std::min(radius * 1.28, limit);
    const qreal handle = reach * 0.55;
    const qreal l = rect.left(), t = rect.top(), r = rect.right(), b = rect.bottom();

    path.moveTo(l + reach, t);
    path.lineTo(r - reach, t);
    path.cubicTo(r - reach + handle, t, r, t + reach - handle, r, t + reach);
    path.lineTo(r, b - reach);
    path.cubicTo(r, b - reach + handle, r - reach + handle, b, r - reach, b);
    path.lineTo(l + reach, b);
    path.cubicTo(l + reach - handle, b, l, b - reach + handle, l, b - reach);
    path.lineTo(l, t + reach);
    path.cubicTo(l, t + reach - handle, l + reach - handle, t, l + reach, t);
    path.closeSubpath();
    return path;
}
} // namespace Shapes
