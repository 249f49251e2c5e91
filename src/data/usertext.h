#pragma once

#include <QCollator>
#include <QString>

// Rules for names the operator types: lengths are counted in what a reader
// sees as one character, so an emoji sequence or a letter with combining
// marks counts once, whatever its UTF-16 length.
namespace UserText {

// Number of user-perceived characters (extended grapheme clusters).
int characterCount(const QString& text);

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
