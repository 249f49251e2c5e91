#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// Small reply records of the web service. Decoding is strict (see
// composer/json.h); the records are never encoded.

// The service's own sentence for a failed request.
struct ServerError {
    QString error;
    static ServerError fromJson(const QJsonValue& value);
};

struct Confirmation {
    bool ok = false;
    static Confirmation fromJson(const QJsonValue& value);
};

// Reply of the health check: the desktop API is there when `ok` and version 1.
struct Health {
    bool ok = false;
    qint64 version = 0;
    static Health fromJson(const QJsonValue& value);
};

// Reply of the session check at start-up.
struct AccountInfo {
    QString user;
    bool legacy = false;
    qint64 expires = 0;
    static AccountInfo fromJson(const QJsonValue& value);
};

// Reply of the bind request; every field optional.
struct BambuBindingResult {
    std::optional<bool> ok;
    std::optional<bool> authenticated;
    std::optional<QString> message;
    static BambuBindingResult fromJson(const QJsonValue& value);
};
