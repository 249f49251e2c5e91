/*
 * Keeps the state the window shares with the queue and signals each change. Setters return early
 * when the value is unchanged, so a signal means a real change. The alert's text is a list of
 * lines that reportError extends and withdrawError cuts, while openingApp is read from QSettings
 * on each call and has no member.
 */
#include "queue/queuehost.h"

#include <QSettings>

namespace {
const QString openingAppKey = QStringLiteral("zarvoOpeningApp");
}

QueueHost::QueueHost(QObject* parent)
    : QObject(parent) {}

QueueHost::~QueueHost() = default;

QString QueueHost::openingApp() const {
    return QSettings().value(openingAppKey, QString()).toString();
}

void QueueHost::setOpeningApp(const QString& application) {
    if (openingApp() == application)
        return;
    QSettings().setValue(openingAppKey, application);
    Q_EMIT openingAppChanged();
}

// The text goes first, so a listener to busyChanged already reads the new operation. Ending with
// setBusy(false) also clears the text through the default argument, and the text can change while
// busy stays true.
void QueueHost::setBusy(bool busy, const QString& operation) {
    if (m_operation != operation) {
        m_operation = operation;
        Q_EMIT operationChanged();
    }
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void QueueHost::setShowError(bool show) {
    if (m_showError == show)
        return;
    m_showError = show;
    Q_EMIT showErrorChanged();
}

void QueueHost::setLatestExport(const std::optional<QUrl>& file) {
    if (m_latestExport == file)
        return;
    m_latestExport = file;
    Q_EMIT latestExportChanged();
}

void QueueHost::setReceipt(const std::optional<ExportReceipt>& receipt) {
    if (m_receipt == receipt)
        return;
    m_receipt = receipt;
    Q_EMIT receiptChanged();
}

void QueueHost::setShowExportPrompt(bool show) {
    if (m_showExportPrompt == show)
        return;
    m_showExportPrompt = show;
    Q_EMIT showExportPromptChanged();
}

void QueueHost::reportError(const QString& message) {
    // While the alert shows, what it says stays: each message goes on lines
    // of its own below it, and a line said already is not said twice.
    const QString shown = m_showError ? m_errorText.value_or(QString()) : QString();
    QStringList lines = shown.isEmpty() ? QStringList() : shown.split(QLatin1Char('\n'));
    // Fixes the comparison to the lines shown before this message, so repeats within the message
    // survive: "A" shown and "B, A, B" reported give "A, B, B".
    const qsizetype said = lines.size();
    for (const QString& line : message.split(QLatin1Char('\n'))) {
        if (!lines.mid(0, said).contains(line))
            lines << line;
    }
    const QString text = lines.join(QLatin1Char('\n'));
    if (m_errorText != text) {
        m_errorText = text;
        Q_EMIT errorTextChanged();
    }
    setShowError(true);
}

void QueueHost::withdrawError(const QString& message) {
    if (!m_showError || !m_errorText || message.isEmpty())
        return;
    // Each message stands on lines of its own (see reportError).
    QStringList lines = m_errorText->split(QLatin1Char('\n'));
    const QStringList gone = message.split(QLatin1Char('\n'));
    // Looks for the message as one unbroken block and removes its first occurrence: from lines A,
    // B, C the message B, C matches at 1 and leaves A.
    for (qsizetype at = 0; at + gone.size() <= lines.size(); ++at) {
        if (lines.mid(at, gone.size()) != gone)
            continue;
        lines.remove(at, gone.size());
        if (lines.isEmpty()) {
            // The old text stays stored, but reportError starts afresh while the alert is hidden.
            setShowError(false);
            return;
        }
        m_errorText = lines.join(QLatin1Char('\n'));
        Q_EMIT errorTextChanged();
        return;
    }
}

#include "moc_queuehost.cpp"
