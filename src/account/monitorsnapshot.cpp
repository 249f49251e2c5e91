/*
 * Decodes the monitor's status reply into plain records and gives views a stable key and a label
 * for each printer. A snapshot holds a list of printers, and each printer may hold filaments,
 * events and a spool, each with its own fromJson. Few keys are required; the others stay empty
 * optionals, so a view can tell a value that was not sent from a zero or a false.
 */
#include "account/monitorsnapshot.h"

#include "composer/json.h"

MonitoredPrinter::Filament MonitoredPrinter::Filament::fromJson(const QJsonValue& value) {
    const Json::Reader reader(value);
    // The braces fill the members by position, so this order must match the declaration. Slot,
    // color and material share one type, so swapping two of them would still compile.
    return {reader.optional<QString>(QStringLiteral("slot")),
            reader.optional<QString>(QStringLiteral("color")),
            reader.optional<QString>(QStringLiteral("material")),
            reader.optional<bool>(QStringLiteral("active"))};
}

MonitoredPrinter::Event MonitoredPrinter::Event::fromJson(const QJsonValue& value) {
    const Json::Reader reader(value);
    // The time is the one key an event must have; state, code and label may each be missing.
    return {reader.required<double>(QStringLiteral("at")), reader.optional<QString>(QStringLiteral("state")),
            reader.optional<QString>(QStringLiteral("code")),
            reader.optional<QString>(QStringLiteral("label"))};
}

MonitoredPrinter::Spool MonitoredPrinter::Spool::fromJson(const QJsonValue& value) {
    const Json::Reader reader(value);
    // Filled by position as well: remaining and afterCurrent are both optional doubles, and the
    // compiler would not notice an exchange.
    return {reader.optional<double>(QStringLiteral("remaining")),
            reader.optional<double>(QStringLiteral("afterCurrent")),
            reader.optional<bool>(QStringLiteral("uncertain"))};
}

MonitoredPrinter MonitoredPrinter::fromJson(const QJsonValue& value) {
    const Json::Reader reader(value);
    MonitoredPrinter printer;
    printer.controllable = reader.optional<bool>(QStringLiteral("controllable"));
    printer.appearance = reader.optional<PrinterAppearance>(QStringLiteral("appearance"));
    // The name is the only required key of a printer, which lets id() fall back on it when there
    // is no deviceID.
    printer.name = reader.required<QString>(QStringLiteral("name"));
    printer.deviceID = reader.optional<QString>(QStringLiteral("deviceID"));
    printer.model = reader.optional<QString>(QStringLiteral("model"));
    printer.state = reader.optional<QString>(QStringLiteral("state"));
    printer.fileName = reader.optional<QString>(QStringLiteral("fileName"));
    printer.plateCurrent = reader.optional<qint64>(QStringLiteral("plateCurrent"));
    printer.plateTotal = reader.optional<qint64>(QStringLiteral("plateTotal"));
    printer.progress = reader.optional<double>(QStringLiteral("progress"));
    printer.remaining = reader.optional<qint64>(QStringLiteral("remaining"));
    printer.nozzleDiameter = reader.optional<QString>(QStringLiteral("nozzleDiameter"));
    printer.nozzleType = reader.optional<QString>(QStringLiteral("nozzleType"));
    printer.printError = reader.optional<qint64>(QStringLiteral("printError"));
    printer.stale = reader.optional<bool>(QStringLiteral("stale"));
    printer.updatedAt = reader.optional<QString>(QStringLiteral("updatedAt"));
    // A missing list stays distinct from an empty one: no key gives an empty optional, while []
    // gives a vector without elements.
    printer.filaments = reader.optional<std::vector<Filament>>(QStringLiteral("filaments"));
    printer.events = reader.optional<std::vector<Event>>(QStringLiteral("events"));
    printer.spool = reader.optional<Spool>(QStringLiteral("spool"));
    return printer;
}

// A printer without a deviceID is keyed by its name, so one called A1 gets "name:A1". The prefix
// keeps such a key from equalling a deviceID of plain A1. Two printers that both lack a deviceID
// and share a name get the same key. An empty deviceID that is present is returned as it is.
QString MonitoredPrinter::id() const {
    if (deviceID)
        return *deviceID;
    return QStringLiteral("name:") + name;
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid. PREPARE and SLICING deliberately share one label.
const std::map<QString, QString>& MonitoredPrinter::statusNames() {
    static const std::map<QString, QString> names{
        {QStringLiteral("RUNNING"), QStringLiteral("打印中")},
        {QStringLiteral("PAUSE"), QStringLiteral("已暂停")},
        {QStringLiteral("FINISH"), QStringLiteral("已完成")},
        {QStringLiteral("FAILED"), QStringLiteral("任务未成功")},
        {QStringLiteral("IDLE"), QStringLiteral("空闲")},
        {QStringLiteral("PREPARE"), QStringLiteral("准备中")},
        {QStringLiteral("SLICING"), QStringLiteral("准备中")},
        {QStringLiteral("OFFLINE"), QStringLiteral("离线")},
        {QStringLiteral("UNKNOWN"), QStringLiteral("等待云端状态")},
    };
    return names;
}

QString MonitoredPrinter::statusLabel() const {
    // A missing state is looked up as an empty text, which the table does not hold, so it gets the
    // same fallback as an unlisted word. The match is case-sensitive: "running" falls back too,
    // while "UNKNOWN" has a label of its own.
    const auto found = statusNames().find(state.value_or(QString()));
    return found == statusNames().end() ? QStringLiteral("状态待确认") : found->second;
}

MonitorSnapshot MonitorSnapshot::fromJson(const QJsonValue& value) {
    const Json::Reader reader(value);
    MonitorSnapshot snapshot;
    snapshot.connection = reader.optional<QString>(QStringLiteral("connection"));
    snapshot.authenticated = reader.optional<bool>(QStringLiteral("authenticated"));
    snapshot.live = reader.optional<bool>(QStringLiteral("live"));
    snapshot.notice = reader.optional<QString>(QStringLiteral("notice"));
    snapshot.updatedAt = reader.optional<QString>(QStringLiteral("updatedAt"));
    snapshot.refreshIntervalSeconds = reader.optional<qint64>(QStringLiteral("refreshIntervalSeconds"));
    // The list itself is required, so an account without printers has to arrive as an empty list,
    // not as a missing key.
    snapshot.printers = reader.required<std::vector<MonitoredPrinter>>(QStringLiteral("printers"));
    return snapshot;
}
