/*
 * Builds each colour on its first call and returns a reference to that one lasting object.
 */
#include "monitor/monitorcolours.h"

namespace MonitorColours {
const QColor& orange() {
    static const QColor colour(255, 149, 0);
    return colour;
}

const QColor& grey() {
    static const QColor colour(142, 142, 147);
    return colour;
}
} // namespace MonitorColours
