/*
 * Turns a printer's record and the panel's inputs into what the panel shows and sends, keeping no
 * state between calls. commands() decides which buttons work, body() freezes the printer's state
 * and job with the chosen file and plate into one request, and confirmation() words the question
 * from that same request. slot() gives the key for readColour(), and colourText() writes a colour
 * in a form readColour() reads back.
 */
#include "monitor/printerpanelrules.h"

#include "composer/json.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace PrinterPanelRules {

namespace {
const QString ideographicSpace = QString(QChar(0x3000));

QString text(const std::optional<QString>& value) {
    return value.value_or(QString());
}
} // namespace

// Without a slot of its own the filament is keyed by its position. Labels count from 1: slot "0"
// reads 槽 1, and a key that is no whole number at position 2 reads 槽 3.
Slot slot(const MonitoredPrinter::Filament& filament, int position) {
    Slot result;
    result.key = filament.slot ? *filament.slot : QString::number(position);
    if (result.key == QLatin1String("254")) {
        result.label = QStringLiteral("耗材颜色 · 外置");
        return result;
    }
    const std::optional<qint64> number = Json::parseWholeNumber(result.key);
    // The largest slot number has no successor to show.
    if (number && *number == std::numeric_limits<qint64>::max())
        result.label = QStringLiteral("耗材颜色 · 槽位");
    else
        result.label = QStringLiteral("耗材颜色 · 槽 ") + QString::number((number ? *number : position) + 1);
    return result;
}

// An entry in the settings wins even when malformed: the result is then grey 0x888888, not the
// reported colour.
QColor readColour(const std::map<QString, QString>& colours, const QString& key,
                  const std::optional<QString>& reported) {
    static const QRegularExpression hex(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9A-Fa-f]+")));
    const auto own = colours.find(key);
    QString value = own != colours.end() ? own->second : reported.value_or(QStringLiteral("#888888"));
    while (value.startsWith(QLatin1Char('#')))
        value.remove(0, 1);
    while (value.endsWith(QLatin1Char('#')))
        value.chop(1);
    // Only the first six digits count, so a pair after RRGGBB is dropped; "#1A2B3C" gives 26, 43,
    // 60. Shorter text is read as a plain number: "#FFF" is 0x000FFF, thus 0, 15, 255.
    value = value.left(6);
    qint64 number = 0x888888;
    bool ok = false;
    if (hex.match(value).hasMatch()) {
        const qint64 parsed = value.toLongLong(&ok, 16);
        if (ok)
            number = parsed;
    }
    // A sign is accepted, and the unsigned cast makes the shifts work on the bit pattern: "-1"
    // becomes all ones, which is white.
    const auto bits = quint64(number);
    return QColor(int((bits >> 16) & 0xFF), int((bits >> 8) & 0xFF), int(bits & 0xFF));
}

std::optional<QString> colourText(const QColor& colour) {
    if (!colour.isValid())
        return std::nullopt;
    const QColor rgb = colour.toRgb();
    const auto channel = [](float component) {
        // A channel of 0.5 scales to about 127.5 and rounds to 128, written as 80.
        const double scaled = std::round(double(component) * 255.0);
        return int(std::clamp(scaled, 0.0, 255.0));
    };
    return QStringLiteral("#%1%2%3")
        .arg(channel(rgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(channel(rgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(channel(rgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString label(const QString& action) {
    static const std::map<QString, QString> names{{QStringLiteral("pause"), QStringLiteral("暂停打印")},
                                                  {QStringLiteral("resume"), QStringLiteral("继续打印")},
                                                  {QStringLiteral("start"), QStringLiteral("开始打印")},
                                                  {QStringLiteral("stop"), QStringLiteral("终止打印")}};
    const auto found = names.find(action);
    // An action without an entry shows as its own raw text.
    return found == names.end() ? action : found->second;
}

QString icon(const QString& action) {
    if (action == QLatin1String("pause"))
        return QStringLiteral("pause.fill");
    if (action == QLatin1String("stop"))
        return QStringLiteral("stop.fill");
    return QStringLiteral("play.fill");
}

bool startable(const MonitoredPrinter& printer) {
    // A missing state reads as empty text and so matches none of the three.
    const QString state = text(printer.state);
    return state == QLatin1String("IDLE") || state == QLatin1String("FINISH") ||
           state == QLatin1String("FAILED");
}

std::array<Command, 3> commands(const MonitoredPrinter& printer, bool available, const QString& file) {
    const QString state = text(printer.state);
    // Without a device ID body() would send an empty id, so no button is enabled.
    const bool usable = available && printer.deviceID.has_value();
    const auto make = [&](const QString& action, bool condition) {
        return Command{action, label(action), icon(action), condition && usable};
    };
    const bool paused = state == QLatin1String("PAUSE");
    const bool stoppable = state == QLatin1String("RUNNING") || paused || state == QLatin1String("PREPARE");
    // The first place holds resume while paused and start otherwise. For a usable printer in
    // RUNNING, start is off while pause and stop are on; in PAUSE, resume and stop are on.
    return {paused ? make(QStringLiteral("resume"), true)
                   : make(QStringLiteral("start"), startable(printer) && !file.isEmpty()),
            make(QStringLiteral("pause"), state == QLatin1String("RUNNING")),
            make(QStringLiteral("stop"), stoppable)};
}

RequestBody body(const MonitoredPrinter& printer, const QString& action, const QString& file, int plate) {
    // Every action carries all seven members, so a pause also sends file and plate; absent values
    // go out as empty text.
    return RequestBody{
        {QStringLiteral("id"), text(printer.deviceID)},     {QStringLiteral("action"), action},
        {QStringLiteral("confirm"), QStringLiteral("yes")}, {QStringLiteral("state"), text(printer.state)},
        {QStringLiteral("job"), text(printer.fileName)},    {QStringLiteral("file"), file},
        {QStringLiteral("plate"), QString::number(plate)}};
}

Confirmation confirmation(const RequestBody& body, const PrinterAppearance& draft,
                          const MonitoredPrinter& printer) {
    // Action, file, plate and job come from the request, not the printer, so a newer record can't
    // make the question differ from what is sent.
    const auto value = [&body](const char* key) {
        const auto found = body.find(QLatin1String(key));
        return found == body.end() ? QString() : found->second;
    };
    const QString action = value("action");
    const QString name = draft.name.isEmpty() ? printer.name : draft.name;
    const QString detail = action == QLatin1String("start") ? value("file") + QStringLiteral(" · 第 ") +
                                                                  value("plate") + QStringLiteral(" 盘")
                                                            : value("job");
    return {QStringLiteral("确认") + label(action) + QStringLiteral("？"), name + ideographicSpace + detail};
}

QString eventLine(const MonitoredPrinter::Event& event, const QTimeZone& zone, const QLocale& locale) {
    // Far outside any calendar the clock can show; read as the epoch.
    const double seconds = std::isfinite(event.at) && std::fabs(event.at) < 1.0e12 ? event.at : 0.0;
    // Below 1.0e12 seconds the product stays under 1.0e15, which qint64 holds; 1.5 becomes 1500.
    const auto milliseconds = qint64(std::llround(seconds * 1000.0));
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(milliseconds, zone);
    // A label that is present but empty still wins over the code, since only absence is tested.
    const QString what = event.label ? *event.label : (event.code ? *event.code : QStringLiteral("设备事件"));
    return locale.toString(at, QLocale::ShortFormat) + ideographicSpace + what;
}

} // namespace PrinterPanelRules
