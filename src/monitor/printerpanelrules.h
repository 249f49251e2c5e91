#pragma once

#include "account/httpresponse.h"
#include "account/monitorsnapshot.h"
#include "data/printerappearance.h"

#include <QColor>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <array>
#include <map>
#include <optional>

// The printer panel's rules: its filament rows, slot colours, command
// buttons, command body, confirmation and event lines.
namespace PrinterPanelRules {

struct Slot {
    QString key;   // the colour entry's key in the display settings
    QString label; // "耗材颜色 · …"
};
// The slot of the filament at `position` (counted from 0).
Slot slot(const MonitoredPrinter::Filament& filament, int position);

// The slot's colour: the draft's entry, else the device's, else grey.
QColor readColour(const std::map<QString, QString>& colours, const QString& key,
                  const std::optional<QString>& reported);
// "#RRGGBB" of a picked colour, channels rounded half away from zero and
// kept within 0–255; absent when the colour has no sRGB form.
std::optional<QString> colourText(const QColor& colour);

struct Command {
    QString action;
    QString label;
    QString icon;
    bool enabled = false;
};
QString label(const QString& action);
QString icon(const QString& action);
// The file field and plate stepper show for a printer that can start a job.
bool startable(const MonitoredPrinter& printer);
// The three buttons in row order.
std::array<Command, 3> commands(const MonitoredPrinter& printer, bool available, const QString& file);

// The seven text members of one command request.
RequestBody body(const MonitoredPrinter& printer, const QString& action, const QString& file, int plate);

struct Confirmation {
    QString text;        // "确认开始打印？"
    QString informative; // display name, U+3000, detail
};
// From the body captured when the button was pressed.
Confirmation confirmation(const RequestBody& body, const PrinterAppearance& draft,
                          const MonitoredPrinter& printer);

// Event time in the short date-and-time style, U+3000, then the label,
// else the code, else "设备事件".
QString eventLine(const MonitoredPrinter::Event& event, const QTimeZone& zone = QTimeZone::systemTimeZone(),
                  const QLocale& locale = QLocale());

} // namespace PrinterPanelRules
