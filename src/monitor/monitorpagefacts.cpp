/*
 * Turns the monitor's snapshot, failure and flags into the page's texts and switches in one pass.
 * A snapshot outranks a failure for the content, while a failure outranks the snapshot for the
 * dot, the connection text and the notice, so earlier data stays visible but is marked as
 * historical. The update time goes through the strict parser and then into the display zone; a
 * text that does not parse leaves it unset.
 */
#include "monitor/monitorpagefacts.h"

#include "look/palette.h"
#include "monitor/monitorcolours.h"

#include <QRegularExpression>

QColor MonitorPageFacts::dotColour() const {
    return dotLive ? Palette::positive() : MonitorColours::orange();
}

QTimeZone MonitorPageFacts::shanghai() {
    // The zone is invalid where the system's time zone data does not have it; times then show in
    // the system zone.
    const QTimeZone zone(QByteArrayLiteral("Asia/Shanghai"));
    return zone.isValid() ? zone : QTimeZone::systemTimeZone();
}

std::optional<QDateTime> MonitorPageFacts::parseInternetDateTime(const QString& text) {
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]+))?(Z|("
                       "[+-])([0-9]{2}):([0-9]{2}))")));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&match](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    int milliseconds = 0;
    // The fraction is cut or padded to three digits, not rounded: "5" gives 500 and "123987" gives
    // 123.
    if (match.hasCaptured(7))
        milliseconds = match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(number(4), number(5), number(6), milliseconds);
    // The pattern checks digits only. Impossible values such as 30 February, hour 24 or second 60
    // are refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (match.captured(8) != QLatin1String("Z")) {
        const int hours = number(10);
        const int minutes = number(11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Offsets east of UTC are positive: "+08:00" gives 28800 seconds, so 10:00 there becomes
        // 02:00 UTC.
        offset = (hours * 3600 + minutes * 60) * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

QString MonitorPageFacts::timestamp(const QDateTime& instant, const QTimeZone& zone) {
    return instant.toTimeZone(zone).toString(QStringLiteral("HH:mm:ss"));
}

MonitorPageFacts MonitorPageFacts::from(const Inputs& inputs, const QTimeZone& zone) {
    MonitorPageFacts facts;
    const std::optional<MonitorSnapshot>& snapshot = inputs.snapshot;
    const bool failed = inputs.failure.has_value();
    // With neither a snapshot nor a failure, the content keeps its default, Loading.
    if (snapshot)
        facts.content = Content::Dashboard;
    else if (failed)
        facts.content = Content::Failed;

    facts.dotLive = snapshot && snapshot->live.value_or(false) && !failed;
    if (failed)
        facts.connectionText = QStringLiteral("连接中断 · 历史状态");
    else if (snapshot && snapshot->connection)
        facts.connectionText = *snapshot->connection;
    else
        facts.connectionText = QStringLiteral("打印中台在线");

    if (snapshot && snapshot->updatedAt) {
        if (const auto instant = parseInternetDateTime(*snapshot->updatedAt))
            facts.updateText = QStringLiteral("最近更新 ") + timestamp(*instant, zone);
    }
    const qsizetype count = snapshot ? qsizetype(snapshot->printers.size()) : 0;
    facts.countText = QString::number(count) + QStringLiteral(" 台");
    facts.hasPrinters = count > 0;

    // A failure hides the snapshot's notice even when the failure's own text is empty; the page
    // then has no notice at all.
    const QString notice =
        failed ? *inputs.failure : (snapshot ? snapshot->notice.value_or(QString()) : QString());
    if (!notice.isEmpty())
        facts.noticeText = notice;

    // While the snapshot does not say whether the account is bound, no bind button is offered.
    if (snapshot && snapshot->authenticated)
        facts.bindButton = *snapshot->authenticated ? BindButton::Rebind : BindButton::Bind;
    facts.webPlatformShown = inputs.signedIn;
    facts.refreshEnabled = !inputs.busy;
    facts.bindEnabled = !inputs.unbinding;
    // Only an explicit false brings the hint to bind an account; an unknown value gets the waiting
    // text.
    facts.emptyDetail = snapshot && snapshot->authenticated == std::optional<bool>(false)
                            ? QStringLiteral("可从本页绑定拓竹账号，切片管理和连续打印仍可使用。")
                            : QStringLiteral("等待中台收到打印机状态。");
    return facts;
}
