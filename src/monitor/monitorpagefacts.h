#pragma once

#include "account/monitorsnapshot.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

// Everything the monitor page shows, derived afresh from the monitor model,
// the sign-in and the unbinding flag; the page keeps no monitor data itself.
struct MonitorPageFacts {
    enum class Content { Loading, Failed, Dashboard };
    enum class BindButton { None, Bind, Rebind };

    struct Inputs {
        const std::optional<MonitorSnapshot>& snapshot;
        const std::optional<QString>& failure;
        bool busy = false;
        bool signedIn = false;
        bool unbinding = false;
    };

    Content content = Content::Loading;
    bool dotLive = false; // the positive dot; the orange one otherwise
    QString connectionText;
    std::optional<QString> updateText;
    QString countText;
    std::optional<QString> noticeText; // present only when not empty
    BindButton bindButton = BindButton::None;
    bool webPlatformShown = false;
    bool refreshEnabled = true;
    bool bindEnabled = true;
    bool hasPrinters = false;
    QString emptyDetail;

    QColor dotColour() const;

    // `zone` is where update times are shown; Asia/Shanghai on the page.
    static MonitorPageFacts from(const Inputs& inputs, const QTimeZone& zone = shanghai());

    static QTimeZone shanghai();
    // An internet date-time: date "T" time, optional fraction, then "Z" or
    // an offset ±hh:mm. A text without its zone is refused, so it is never
    // read as local time.
    static std::optional<QDateTime> parseInternetDateTime(const QString& text);
    // "HH:mm:ss" of the instant in `zone`.
    static QString timestamp(const QDateTime& instant, const QTimeZone& zone = shanghai());
};
