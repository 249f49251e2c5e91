/*
 * Turns a swatch's hexadecimal text into the colour it is drawn in. `readHex32` parses strictly
 * and reports failure as no value, which `tint` replaces with 0 before splitting the number into
 * three bytes.
 */
#include "catalog/filamenttint.h"

std::optional<quint32> readHex32(QStringView text) {
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        // The value is at most 0xFFFFFFFF before this step, so the product fits 64 bits and cannot
        // wrap past the check below.
        value = value * 16 + quint64(digit);
        // Leading zeros keep the value small, so only the value is bounded.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return quint32(value);
}

QColor tint(const FilamentSwatch& swatch) {
    // "FF8000" gives 255, 128, 0; "80FF8000" gives the same, since the top byte is ignored.
    const quint32 value = readHex32(swatch.hex).value_or(0);
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}
