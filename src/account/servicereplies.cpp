/*
 * Decodes the service's small JSON replies: each fromJson() wraps the value in a Json::Reader and
 * fills its record by position, so the initialisers must keep the order of the members in the
 * header.
 */
#include "account/servicereplies.h"

#include "composer/json.h"

ServerError ServerError::fromJson(const QJsonValue& value) {
    return {Json::Reader(value).required<QString>(QStringLiteral("error"))};
}

Confirmation Confirmation::fromJson(const QJsonValue& value) {
    return {Json::Reader(value).required<bool>(QStringLiteral("ok"))};
}

Health Health::fromJson(const QJsonValue& value) {
    const Json::Reader reader(value);
    return {reader.required<bool>(QStringLiteral("ok")), reader.required<qint64>(QStringLiteral("version"))};
}

AccountInfo AccountInfo::fromJson(const QJsonValue& value) {
    const Json::Reader reader(value);
    return {reader.required<QString>(QStringLiteral("user")), reader.required<bool>(QStringLiteral("legacy")),
            reader.required<qint64>(QStringLiteral("expires"))};
}

BambuBindingResult BambuBindingResult::fromJson(const QJsonValue& value) {
    const Json::Reader reader(value);
    // ok and authenticated share one type, so swapping these two initialisers would still compile
    // and exchange their values unnoticed.
    return {reader.optional<bool>(QStringLiteral("ok")),
            reader.optional<bool>(QStringLiteral("authenticated")),
            reader.optional<QString>(QStringLiteral("message"))};
}
