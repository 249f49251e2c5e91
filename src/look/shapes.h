#pragma once

#include <QPainterPath>
#include <QRectF>

namespace Shapes {
// A rounded rectangle whose corners ease into the straight edges instead of
// meeting them with a sudden change of curvature, like a circular arc does.
// The corner starts a little before the circle's tangent point and bends a
// little tighter in the middle, so it covers about the same area.
QPainterPath continuousRect(const QRectF& rect, qreal radius);
} // namespace Shapes
