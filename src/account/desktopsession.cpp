/*
 * Maps a session to and from JSON. Both directions use the same six keys, so a key renamed in one
 * must be renamed in the other, and a session stored earlier would still carry the old key.
 */
#include "account/desktopsession.h"

#include "composer/json.h"

DesktopSession DesktopSession::fromJson(const QJsonValue& value) {
    const Json::Reader reader(value);
    DesktopSession session;
    session.user = reader.required<QString>(QStringLiteral("user"));
    session.legacy = reader.required<bool>(QStringLiteral("legacy"));
    session.expires = reader.required<qint64>(QStringLiteral("expires"));
    session.token = reader.required<QString>(QStringLiteral("token"));
    // The last two fields may be absent; isWebsiteSession() then takes the missing flag as false.
    session.recovery = reader.optional<QString>(QStringLiteral("recovery"));
    session.websiteSession = reader.optional<bool>(QStringLiteral("websiteSession"));
    return session;
}

QJsonValue DesktopSession::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("user"), user)
        .put(QStringLiteral("legacy"), legacy)
        .put(QStringLiteral("expires"), expires)
        .put(QStringLiteral("token"), token)
        .put(QStringLiteral("recovery"), recovery)
        .put(QStringLiteral("websiteSession"), websiteSession);
}
