#pragma once

#include "data/exportreceipt.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class AppSession;
class PrintHistoryStore;
class PrintQueue;
class ProductionModel;
class SliceCatalogStore;

// What the print queue, its export road and its page know of the window
// they live in: the account and its models, where the account's files and
// stores are, and the state the window shares with them (the running
// operation, the window's alert, the last export and its receipt, the
// application that opens exported files), each with a change signal. The
// window implements it; the queue never sees the window itself.
class QueueHost : public QObject {
    Q_OBJECT
public:
    explicit QueueHost(QObject* parent = nullptr);
    ~QueueHost() override;

    virtual AppSession& account() const = 0;
    virtual const QString& user() const = 0;
    virtual ProductionModel& production() const = 0;
    virtual PrintQueue& queue() const = 0;
    // The account's live data folder, where "queue.json" and "outputs" are.
    virtual QString liveFolder() const = 0;
    virtual SliceCatalogStore& library() const = 0;
    virtual PrintHistoryStore& history() const = 0;
    virtual QDateTime now() const = 0;
    // Page switches the queue asks for: its own page after a plan batch is
    // loaded, the slice library from the queue page.
    virtual void showQueuePage() = 0;
    virtual void showLibraryPage() = 0;

    // The application that opens exported files (a desktop entry id); empty
    // for the desktop's default. Kept in the settings, so it outlives the window.
    QString openingApp() const;
    bool busy() const { return m_busy; }
    const QString& operation() const { return m_operation; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    bool showError() const { return m_showError; }
    const std::optional<QUrl>& latestExport() const { return m_latestExport; }
    const std::optional<ExportReceipt>& receipt() const { return m_receipt; }
    bool showExportPrompt() const { return m_showExportPrompt; }

    void setOpeningApp(const QString& application);
    // A long operation of the window starts (with its status text) or ends.
    void setBusy(bool busy, const QString& operation = QString());
    void setShowError(bool show);
    // The file of the last export; the queue's edits forget it.
    void setLatestExport(const std::optional<QUrl>& file);
    void setReceipt(const std::optional<ExportReceipt>& receipt);
    void setShowExportPrompt(bool show);

    // Shows `message` in the window's alert "操作未完成", below what it
    // says already while it shows.
    void reportError(const QString& message);
    // Takes `message` back out of the alert, where it still stands: what it
    // said no longer holds. The alert closes when nothing else is in it.
    void withdrawError(const QString& message);

Q_SIGNALS:
    void openingAppChanged();
    void busyChanged();
    void operationChanged();
    void errorTextChanged();
    void showErrorChanged();
    void latestExportChanged();
    void receiptChanged();
    void showExportPromptChanged();

private:
    bool m_busy = false;
    QString m_operation;
    std::optional<QString> m_errorText;
    bool m_showError = false;
    std::optional<QUrl> m_latestExport;
    std::optional<ExportReceipt> m_receipt;
    bool m_showExportPrompt = false;
};
