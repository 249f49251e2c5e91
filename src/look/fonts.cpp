#include "look/fonts.h"

#include <QFontDatabase>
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
} // namespace Fonts
