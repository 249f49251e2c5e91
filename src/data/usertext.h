#pragma once

#include <QCollator>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// Rules for names the operator types: lengths are counted in what a reader
// sees as one character, so an emoji sequence or a letter with combining
// marks counts once, whatever its UTF-16 length.
namespace UserText {

// Number of user-perceived characters (extended grapheme clusters).
int characterCount(const QString& text);

// The most bytes one file name may take: common file systems count a name's
// UTF-8 form against this, and a Chinese character takes three of them.
constexpr qsizetype fileNameBytes = 255;

// Bytes of the text's UTF-8 form.
qsizetype utf8Size(const QString& text);

// The longest start of `text` whose UTF-8 form takes at most `bytes` bytes,
// cut between user-perceived characters only: an emoji sequence or a letter
// with its combining marks is kept whole or left out whole.
QString fittedToBytes(const QString& text, qsizetype bytes);

// Whether a name takes more bytes than one file name may.
bool tooLongForFileName(const QString& name);

// What the operator is told when a name chosen for a file is too long.
QString fileNameTooLong();

// A text of the program's own words around outside names ("已将「…」移到「…」",
// a category before a slice's facts), with where each name lies in it: a
// view that has too little room shortens the names and keeps the words.
struct NamedText {
    QString text;
    // Start and length of each name in `text`, in order, none overlapping.
    QList<std::pair<qsizetype, qsizetype>> names;

    bool operator==(const NamedText&) const = default;
};

// `pattern` with %1, %2, … (up to %9) replaced by `names` in one pass, so a
// name that itself holds "%2" stays as it is.
NamedText withNames(const QString& pattern, const QStringList& names);

// Line feed, vertical tab, form feed, carriage return, next line, line
// separator or paragraph separator.
bool hasLineBreak(const QString& text);

// Any code point of the general categories Cc (control) or Cf (format).
bool hasControlOrFormat(const QString& text);

// The order a file browser shows: case-insensitive, locale-aware letters,
// runs of digits compared by value (2 before 10). The "C" locale collates
// by code units only, so it is replaced by the interface's own language.
QCollator naturalCollator();

// The form searches compare: canonical decomposition, combining marks
// dropped, case folded. "Café" and "CAFE" both fold to "cafe".
QString folded(const QString& text);

// Whether `foldedText` (already folded) contains the trimmed, folded query.
// A query of only blanks matches everything.
bool foldedContains(const QString& foldedText, const QString& query);

} // namespace UserText
