#include "look/fonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

namespace {
// The desktop's own family keeps Latin text and digits familiar; Chinese
// glyphs come from the Simplified Chinese cut, not whatever fontconfig finds
// first for a code point shared with Japanese.
QStringList familyChain() {
    static const QStringList families = [] {
        QStringList list{QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()};
        for (const char* cjk : {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei"}) {
            const QString family = QString::fromLatin1(cjk);
            if (!list.contains(family))
                list << family;
        }
        return list;
    }();
    return families;
}
} // namespace

namespace Fonts {
QFont system(int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies(familyChain());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont headline() {
    return system(13, QFont::DemiBold);
}

QFont caption() {
    return system(10);
}

QFont monospacedDigits(QFont font) {
    // This Qt cannot switch on the OpenType tabular-figures feature, so the
    // digits come from the first family of the chain whose plain digits
    // already share one width (the usual sans families all qualify).
    const auto evenDigits = [&font](const QString& family) {
        QFont probe = font;
        probe.setFamilies({family});
        const QFontMetricsF metrics(probe);
        const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
        for (char digit = '1'; digit <= '9'; ++digit)
            if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero))
                return false;
        return true;
    };
    QStringList families = font.families();
    if (families.isEmpty())
        families = familyChain();
    if (evenDigits(families.first()))
        return font;
    for (const QString& family : familyChain() + QStringList{QStringLiteral("DejaVu Sans")}) {
        if (evenDigits(family)) {
            families.prepend(family);
            font.setFamilies(families);
            break;
        }
    }
    return font;
}
} // namespace Fonts
