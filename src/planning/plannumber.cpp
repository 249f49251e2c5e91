/*
 * Parses typed text into a bounded integer digit by digit, returning no value at the first thing
 * that does not fit.
 */
#include "planning/plannumber.h"

#include <limits>

namespace PlanNumber {

std::optional<qint64> number(const QString& text, qint64 low, qint64 high) {
    const QString body = text.trimmed();
    if (body.isEmpty())
        return std::nullopt;
    qsizetype at = 0;
    bool negative = false;
    if (body[0] == u'+' || body[0] == u'-') {
        negative = body[0] == u'-';
        at = 1;
    }
    if (at == body.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range includes the smallest
    // 64-bit value.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; at < body.size(); ++at) {
        const char16_t c = body[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Checked before multiplying, so nothing overflows: at -922337203685477580, digit 8 passes
        // and reaches the smallest value, while digit 9 gives a limit of -922337203685477579 and
        // is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The smallest value has no positive counterpart, so negating it would overflow.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace PlanNumber
