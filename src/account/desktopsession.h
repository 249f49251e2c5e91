#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// One open session as the service's sign-in hands it out. The same JSON,
// without `recovery`, is what the keychain item keeps between launches.
struct DesktopSession {
    QString user;
    bool legacy = false;
    qint64 expires = 0; // seconds since 1970-01-01 UTC
    QString token;
    std::optional<QString> recovery;
    std::optional<bool> websiteSession;

    bool operator==(const DesktopSession&) const = default;

    // True when the token belongs to the web platform (sent as its cookie).
    bool isWebsiteSession() const { return websiteSession.value_or(false); }
    // `now` is seconds since 1970 with its fraction; equal counts as expired.
    bool notExpired(double now) const { return double(expires) > now; }

    static DesktopSession fromJson(const QJsonValue& value);
    QJsonValue toJson() const;
};
