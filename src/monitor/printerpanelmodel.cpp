/*
 * Keeps what is being edited in one printer panel and runs its save and send callbacks one at a
 * time. Setters change a field and emit changed(), while commands() works the button row out
 * afresh from the current fields at each call. saveSettings() and sendCommand() bind a copy of
 * their input and hand it to perform(), which alone sets and clears the busy flag and writes the
 * result line.
 */
#include "monitor/printerpanelmodel.h"

#include "account/desktopapierror.h"

#include <algorithm>

PrinterPanelModel::PrinterPanelModel(MonitoredPrinter printer, bool available, PrinterAppearance appearance,
                                     Save save, Send send, QObject* parent)
    : QObject(parent)
    , m_printer(std::move(printer))
    , m_available(available)
    , m_draft(std::move(appearance))
    , m_save(std::move(save))
    , m_send(std::move(send)) {}

void PrinterPanelModel::update(const MonitoredPrinter& printer, bool available) {
    m_printer = printer;
    m_available = available;
    Q_EMIT changed();
}

void PrinterPanelModel::setName(const QString& name) {
    if (m_draft.name == name)
        return;
    m_draft.name = name;
    Q_EMIT changed();
}

void PrinterPanelModel::setModel(const QString& model) {
    if (m_draft.model == model)
        return;
    m_draft.model = model;
    Q_EMIT changed();
}

void PrinterPanelModel::setColour(const QString& slotKey, const QColor& colour) {
    const std::optional<QString> text = PrinterPanelRules::colourText(colour);
    // An invalid colour has no text form, so the slot keeps the entry it had.
    if (!text)
        return;
    m_draft.colors[slotKey] = *text;
    Q_EMIT changed();
}

void PrinterPanelModel::useDeviceColour(const QString& slotKey) {
    m_draft.colors.erase(slotKey);
    Q_EMIT changed();
}

void PrinterPanelModel::setFile(const QString& file) {
    if (m_file == file)
        return;
    m_file = file;
    Q_EMIT changed();
}

void PrinterPanelModel::setPlate(int plate) {
    // Clamped before the comparison, so 120 entered at plate 99 changes nothing and emits nothing.
    plate = std::clamp(plate, 1, 99);
    if (m_plate == plate)
        return;
    m_plate = plate;
    Q_EMIT changed();
}

void PrinterPanelModel::setConfirming(bool confirming) {
    m_confirming = confirming;
    Q_EMIT changed();
}

std::array<PrinterPanelRules::Command, 3> PrinterPanelModel::commands() const {
    auto row = PrinterPanelRules::commands(m_printer, m_available, m_file);
    if (m_busy || m_confirming) {
        for (PrinterPanelRules::Command& command : row)
            command.enabled = false;
    }
    return row;
}

bool PrinterPanelModel::saveSettings() {
    // Copied before perform() emits changed(), so a listener that edits the draft can't alter what
    // is saved.
    const PrinterAppearance draft = m_draft;
    return perform([this, draft] { return m_save(draft); }, QStringLiteral("显示设置已保存。"));
}

bool PrinterPanelModel::sendCommand(const RequestBody& body) {
    return perform([this, body] { return m_send(body); },
                   QStringLiteral("指令已提交，请以设备上报状态为准。"));
}

bool PrinterPanelModel::perform(const std::function<QFuture<void>()>& operation, const QString& success) {
    if (m_busy)
        return false;
    // Set before changed() goes out, so a listener that calls back in is turned away.
    m_busy = true;
    Q_EMIT changed();
    QFuture<void> running;
    try {
        running = operation();
    } catch (...) {
        // A callback that throws outright leaves no future to wait for, so the flag is cleared
        // here; true still means the press was taken up.
        m_message = accountErrorText(std::current_exception());
        m_busy = false;
        Q_EMIT changed();
        return true;
    }
    // Taking the future itself rather than its result makes this run after a failure or
    // cancellation too; otherwise the busy flag would stay set.
    running.then(this, [this, success](QFuture<void> done) {
        try {
            // Rethrows the operation's stored exception into the catch below.
            done.waitForFinished();
            // Cancelled without a reason: the operation was dropped, not answered.
            if (!done.isCanceled())
                m_message = success;
        } catch (...) {
            m_message = accountErrorText(std::current_exception());
        }
        m_busy = false;
        Q_EMIT changed();
    });
    return true;
}

#include "moc_printerpanelmodel.cpp"
