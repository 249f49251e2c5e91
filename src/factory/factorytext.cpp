#include "factory/factorytext.h"

#include "composer/json.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

namespace FactoryText {

std::optional<qint64> wholeNumber(const QString& text) {
    return Json::parseWholeNumber(text);
}

namespace {

// One C locale for the whole process: strtod_l then ignores whatever
// LC_NUMERIC the program or a plug-in has set.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::optional<double> cNumber(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || isCSpace(bytes.front()))
        return std::nullopt;
    const char* begin = bytes.constData();
    char* end = nullptr;
    const double value = strtod_l(begin, &end, cLocale());
    // strtod stops at a NUL byte; only reaching the real length covers all.
    if (end != begin + bytes.size())
        return std::nullopt;
    return value;
}

QString roundTrip(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    const bool whole = std::all_of(text.cbegin(), text.cend(),
                                   [](QChar c) { return c == u'-' || (c >= u'0' && c <= u'9'); });
    if (whole)
        text += QStringLiteral(".0");
    return text;
}

QString twoDecimals(double value) {
    return QString::asprintf("%.2f", value);
}

bool codePointLess(const QString& a, const QString& b) {
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

} // namespace FactoryText
