/*
 * Translates kit models to identifiers and titles, and JSON text back to a model through the same
 * identifiers.
 */
#include "composer/profile.h"

namespace Profiles {

QString rawValue(Profile profile)
{
    switch (profile) {
    case Profile::electric:
        return QStringLiteral("rzt01-electric");
    case Profile::mechanical:
        return QStringLiteral("rzt01-mechanical");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QString title(Profile profile)
{
    switch (profile) {
    case Profile::electric:
        return QStringLiteral("电控 RZT01");
    case Profile::mechanical:
        return QStringLiteral("纯机械 RZT01");
    }
    return {};
}

std::optional<Profile> fromRawValue(const QString& text)
{
    // Searching through rawValue keeps both directions in step; a model left out of allCases would
    // encode but fail to decode.
    for (Profile profile : allCases) {
        if (rawValue(profile) == text)
            return profile;
    }
    return std::nullopt;
}

} // namespace Profiles

Profile Json::Codec<Profile>::decode(const QJsonValue& value)
{
    const auto profile = Profiles::fromRawValue(Codec<QString>::decode(value));
    if (!profile)
        fail(QStringLiteral("不是已知的换盘器型号"));
    return *profile;
}
