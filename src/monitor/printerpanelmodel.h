#pragma once

#include "account/httpresponse.h"
#include "account/monitorsnapshot.h"
#include "data/printerappearance.h"
#include "monitor/printerpanelrules.h"

#include <QColor>
#include <QFuture>
#include <QObject>

#include <functional>

// The state of one open printer panel: the printer as last handed in, the
// display settings being edited, the start command's file and plate, the
// result line and the busy flag. One operation runs at a time; `busy` is set
// in the same call that starts it, so a second press finds it set.
class PrinterPanelModel : public QObject {
    Q_OBJECT
public:
    using Save = std::function<QFuture<void>(const PrinterAppearance&)>;
    using Send = std::function<QFuture<void>(const RequestBody&)>;

    PrinterPanelModel(MonitoredPrinter printer, bool available, PrinterAppearance appearance, Save save,
                      Send send, QObject* parent = nullptr);

    const MonitoredPrinter& printer() const { return m_printer; }
    bool available() const { return m_available; }
    const PrinterAppearance& draft() const { return m_draft; }
    const QString& file() const { return m_file; }
    int plate() const { return m_plate; }
    const QString& message() const { return m_message; }
    bool busy() const { return m_busy; }
    // A command confirmation is open; the command row waits for it.
    bool confirming() const { return m_confirming; }

    // A newer record of the printer; what is being edited stays.
    void update(const MonitoredPrinter& printer, bool available);

    void setName(const QString& name);
    void setModel(const QString& model);
    void setColour(const QString& slotKey, const QColor& colour);
    void useDeviceColour(const QString& slotKey);
    void setFile(const QString& file);
    void setPlate(int plate);
    void setConfirming(bool confirming);

    // The command row; every button disabled while busy or confirming.
    std::array<PrinterPanelRules::Command, 3> commands() const;

    // "保存显示设置": saves the draft as it is now. False when busy.
    bool saveSettings();
    // "确认执行": sends the body captured at the press. False when busy.
    bool sendCommand(const RequestBody& body);

Q_SIGNALS:
    void changed();

private:
    bool perform(const std::function<QFuture<void>()>& operation, const QString& success);

    MonitoredPrinter m_printer;
    bool m_available;
    PrinterAppearance m_draft;
    Save m_save;
    Send m_send;
    QString m_file;
    int m_plate = 1;
    QString m_message;
    bool m_busy = false;
    bool m_confirming = false;
};
