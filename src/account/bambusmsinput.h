#pragma once

#include <QString>

#include <optional>

// Input rules of the Bambu binding form: a mainland-China mobile number and
// an SMS code, each normalised the way the service expects it.
namespace BambuSMSInput {

// Full-width forms of ASCII (U+FF01..U+FF5E) and the ideographic space become
// their ASCII forms. Nothing else changes: a compatibility normalisation
// would also turn circled or superscript digits into digits, which no phone
// keyboard produces on purpose.
QString halfWidth(const QString& text);

// The eleven digits of a mainland mobile number, with blanks, "-", "(" and ")"
// removed and one country prefix ("+86", "0086", or "86" on 13 characters)
// stripped; nullopt when the rest is not such a number.
std::optional<QString> accountID(const QString& text);

// The code trimmed at both ends when it is 4 to 10 ASCII digits.
std::optional<QString> code(const QString& text);

} // namespace BambuSMSInput
