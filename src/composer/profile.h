#pragma once

#include "composer/json.h"

#include <QString>

#include <array>
#include <optional>

// The plate-changer kit model. Its identifier also names the kit's swap
// template among the application resources (identifier + ".gcode").
enum class Profile { electric, mechanical };

namespace Profiles {
inline constexpr std::array<Profile, 2> allCases{Profile::electric, Profile::mechanical};

QString rawValue(Profile profile);
QString title(Profile profile);
// Exact, case-sensitive match of the identifier.
std::optional<Profile> fromRawValue(const QString& text);
} // namespace Profiles

namespace Json {
template <>
struct Codec<Profile> {
    static Profile decode(const QJsonValue& value);
    static QJsonValue encode(Profile value) { return Profiles::rawValue(value); }
};
} // namespace Json
