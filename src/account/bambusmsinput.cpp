/*
 * Both parsers pass what was typed through halfWidth first and then test it against an anchored
 * ASCII pattern, so a caller gets either a normalised value or nullopt.
 */
#include "account/bambusmsinput.h"

#include <QRegularExpression>

namespace BambuSMSInput {

QString halfWidth(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // The two ranges run in parallel, so a fixed shift maps them: U+FF11 becomes 0x21 + 0x10 =
        // 0x31, the digit 1.
        if (u >= 0xFF01 && u <= 0xFF5E)
            c = QChar(char16_t(u - 0xFF01 + 0x21));
        else if (u == 0x3000)
            c = QChar(u' ');
    }
    return out;
}

std::optional<QString> accountID(const QString& text) {
    QString compact;
    for (const QChar c : halfWidth(text)) {
        if (!c.isSpace() && c != QLatin1Char('-') && c != QLatin1Char('(') && c != QLatin1Char(')'))
            compact += c;
    }
    // One prefix at most is removed. A bare 86 counts only at 13 characters, that is 2 + 11.
    if (compact.startsWith(QLatin1String("+86")))
        compact.remove(0, 3);
    else if (compact.startsWith(QLatin1String("0086")))
        compact.remove(0, 4);
    else if (compact.size() == 13 && compact.startsWith(QLatin1String("86")))
        compact.remove(0, 2);
    static const QRegularExpression mobile(QStringLiteral("^1[3-9][0-9]{9}$"));
    if (!mobile.match(compact).hasMatch())
        return std::nullopt;
    return compact;
}

std::optional<QString> code(const QString& text) {
    const QString trimmed = halfWidth(text).trimmed();
    static const QRegularExpression digits(QStringLiteral("^[0-9]{4,10}$"));
    if (!digits.match(trimmed).hasMatch())
        return std::nullopt;
    return trimmed;
}

} // namespace BambuSMSInput
