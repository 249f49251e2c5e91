/*
 * Measures, shortens, fills in, orders and searches text as free functions that keep no state
 * between calls. Length has two units here: grapheme clusters for what a reader sees, UTF-8 bytes
 * for what a file name may take. Cutting to a byte limit walks the same cluster boundaries as
 * counting does. Searching takes two steps: the caller folds the text beforehand, and only the
 * query is folded at each comparison.
 */
#include "data/usertext.h"

#include <QList>
#include <QLocale>
#include <QStringView>
#include <QTextBoundaryFinder>

namespace UserText {

int characterCount(const QString& text) {
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

qsizetype utf8Size(const QString& text) {
    return text.toUtf8().size();
}

QString fittedToBytes(const QString& text, qsizetype bytes) {
    if (utf8Size(text) <= bytes)
        return text;
    if (bytes <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0; // UTF-16 length of the clusters that fit
    qsizetype used = 0;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        // Clusters are measured one by one and summed, so the loop stops at the first that does
        // not fit. With "汉字" and 4 bytes, used goes 3, then 6, and kept stays 1.
        used += QStringView(text).sliced(start, end - start).toUtf8().size();
        if (used > bytes)
            break;
        kept = end;
        start = end;
    }
    return text.left(kept);
}

bool tooLongForFileName(const QString& name) {
    return utf8Size(name) > fileNameBytes;
}

QString fileNameTooLong() {
    return QStringLiteral("文件名太长，无法保存。文件名最多 255 字节（约 85 个汉字），请缩短后重试。");
}

NamedText withNames(const QString& pattern, const QStringList& names) {
    NamedText out;
    for (qsizetype at = 0; at < pattern.size(); ++at) {
        const QChar c = pattern.at(at);
        // Just one digit is read: "%12" gives the first name followed by "2". A "%" that ends the
        // pattern gets -1 and is copied as it stands, as is "%0" or a number beyond the names.
        const int number = at + 1 < pattern.size() ? pattern.at(at + 1).unicode() - u'0' : -1;
        if (c == QLatin1Char('%') && number >= 1 && number <= names.size()) {
            const QString& name = names.at(number - 1);
            // Recorded before the append, while the text's length is still the name's start.
            out.names.append({out.text.size(), name.size()});
            out.text += name;
            ++at;
        } else {
            out.text += c;
        }
    }
    return out;
}

QCollator naturalCollator() {
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::Chinese, QLocale::China);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

QString folded(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString kept;
    kept.reserve(decomposed.size());
    for (QChar c : decomposed) {
        // Tested per UTF-16 unit; surrogate halves have another category and are kept.
        if (c.category() != QChar::Mark_NonSpacing)
            kept.append(c);
    }
    return kept.toCaseFolded();
}

bool foldedContains(const QString& foldedText, const QString& query) {
    const QString needle = folded(query.trimmed());
    return needle.isEmpty() || foldedText.contains(needle);
}

bool hasLineBreak(const QString& text) {
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            break;
        }
    }
    return false;
}

bool hasControlOrFormat(const QString& text) {
    // Surrogate pairs are joined first, so a character beyond U+FFFF is judged by its own
    // category. The zero-width joiner is Cf, so emoji sequences built with it return true.
    for (const uint code : QStringView(text).toUcs4()) {
        const QChar::Category category = QChar::category(code);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

} // namespace UserText
