/*
 * Carries the export settings to and from JSON; both directions must use the same key names, or a
 * written setting is not found again.
 */
#include "composer/swapoptions.h"

SwapOptions SwapOptions::fromJson(const QJsonValue& value)
{
    const Json::Reader in(value);
    // The order is the constructor's. bedTarget and waitSeconds share a type, so swapping them
    // would still compile.
    return SwapOptions(in.required<Profile>(QStringLiteral("profile")), in.required<bool>(QStringLiteral("finalSwap")),
                       in.optional<int>(QStringLiteral("bedTarget")), in.optional<int>(QStringLiteral("waitSeconds")),
                       in.optional<bool>(QStringLiteral("skipHeadDetection")));
}

QJsonValue SwapOptions::toJson() const
{
    return Json::Writer()
        .put(QStringLiteral("profile"), profile)
        .put(QStringLiteral("finalSwap"), finalSwap)
        .put(QStringLiteral("bedTarget"), bedTarget)
        .put(QStringLiteral("waitSeconds"), waitSeconds)
        .put(QStringLiteral("skipHeadDetection"), skipHeadDetection);
}
