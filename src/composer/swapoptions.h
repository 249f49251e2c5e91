#pragma once

#include "composer/profile.h"

#include <optional>

// The settings of one export.
struct SwapOptions {
    Profile profile = Profile::electric;
    bool finalSwap = false;
    std::optional<int> bedTarget;          // °C, 20–110 at export
    std::optional<int> waitSeconds;        // 1–3600 at export
    std::optional<bool> skipHeadDetection; // absent means yes

    SwapOptions() : skipHeadDetection(true) {}
    SwapOptions(Profile profile, bool finalSwap, std::optional<int> bedTarget, std::optional<int> waitSeconds,
                std::optional<bool> skipHeadDetection)
        : profile(profile)
        , finalSwap(finalSwap)
        , bedTarget(bedTarget)
        , waitSeconds(waitSeconds)
        , skipHeadDetection(skipHeadDetection)
    {
    }

    bool skipsHeadDetection() const { return skipHeadDetection.value_or(true); }
    void setSkipsHeadDetection(bool value) { skipHeadDetection = value; }

    // An absent skipHeadDetection differs from a stored true.
    bool operator==(const SwapOptions&) const = default;

    static SwapOptions fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};
