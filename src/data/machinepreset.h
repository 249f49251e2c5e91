#pragma once

#include "composer/profile.h"

#include <QJsonValue>
#include <QString>

// The plate-changer set-up of one printer. The ranges (capacity 1–99, wait
// and change seconds 0–3600) are enforced where a plan is stored and by the
// rack grouping, never here.
struct MachinePreset {
    Profile profile = Profile::electric;
    int capacity = 0;
    bool finalSwap = false;
    int wait = 0;          // seconds of pause after each swap
    int changeSeconds = 0; // seconds one plate swap takes

    bool operator==(const MachinePreset&) const = default;

    static MachinePreset fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};

// One filament used by one plate of a linked slice.
struct MaterialUse {
    QString slot{}; // the filament's "id" attribute
    QString type{};
    QString hex{}; // exactly as the slice metadata gives it
    double grams = 0;

    // The filament's price key and the value the rack grouping compares per
    // slot: the type, a blank and the colour in upper case, nothing trimmed.
    QString key() const;

    bool operator==(const MaterialUse&) const = default;

    static MaterialUse fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};
