/*
 * Converts printer presets and filament uses to and from JSON objects, reader and writer sharing
 * the same member names, so a renamed key must change in both directions.
 */
#include "data/machinepreset.h"

#include "composer/json.h"

MachinePreset MachinePreset::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    // The values fill the fields by position, in the header's declaration order; swapping two of
    // the ints would still compile.
    return MachinePreset{
        in.required<Profile>(QStringLiteral("profile")), in.required<int>(QStringLiteral("capacity")),
        in.required<bool>(QStringLiteral("finalSwap")), in.required<int>(QStringLiteral("wait")),
        in.required<int>(QStringLiteral("changeSeconds"))};
}

QJsonValue MachinePreset::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("profile"), profile)
        .put(QStringLiteral("capacity"), capacity)
        .put(QStringLiteral("finalSwap"), finalSwap)
        .put(QStringLiteral("wait"), wait)
        .put(QStringLiteral("changeSeconds"), changeSeconds);
}

QString MaterialUse::key() const {
    // Only the colour is folded: type "PLA" with hex "#ff8800" gives "PLA #FF8800", while "pla"
    // would give a different key.
    return type + QLatin1Char(' ') + hex.toUpper();
}

MaterialUse MaterialUse::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return MaterialUse{
        in.required<QString>(QStringLiteral("slot")), in.required<QString>(QStringLiteral("type")),
        in.required<QString>(QStringLiteral("hex")), in.required<double>(QStringLiteral("grams"))};
}

QJsonValue MaterialUse::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("slot"), slot)
        .put(QStringLiteral("type"), type)
        .put(QStringLiteral("hex"), hex)
        .put(QStringLiteral("grams"), grams);
}
