#pragma once

#include <QDialog>
#include <QFutureWatcher>
#include <QTimer>

#include <functional>
#include <optional>

class AppSession;
class PrimaryButton;
class QLabel;
class QLineEdit;
class QProgressBar;
class QuietButton;

// The sheet that binds a Bambu account (a mainland-China phone number) to the
// signed-in workbench account: ask the service for an SMS code, then hand the
// code over. After a code request the resend button counts down 60 seconds.
class BambuBindingView : public QDialog {
    Q_OBJECT
public:
    // `onBound` runs once after the service confirmed the binding, just
    // before the sheet closes.
    BambuBindingView(AppSession& account, std::function<void()> onBound, QWidget* parent = nullptr);
    ~BambuBindingView() override;

    // A monotonic clock in milliseconds (wall-clock changes never shorten or
    // stretch the countdown); tests pin it.
    void setClock(std::function<qint64()> now);

    bool working() const { return m_working; }
    const std::optional<QString>& message() const { return m_message; }
    bool failed() const { return m_failed; }
    // Whole seconds until a code may be requested again; 0 when it may.
    qint64 remainingSeconds() const;

    // Requests a code (sendOnly) or binds with the typed code.
    void run(bool sendOnly);

private:
    void refresh();
    void finishRequest(bool sendOnly);

    AppSession& m_account;
    std::function<void()> m_onBound;
    std::function<qint64()> m_now;
    std::optional<qint64> m_resendAt; // absent: the distant past
    bool m_working = false;
    std::optional<QString> m_message;
    bool m_failed = false;

    QLineEdit* m_identifier = nullptr;
    QLineEdit* m_credential = nullptr;
    QuietButton* m_resend = nullptr;
    QLabel* m_messageLabel = nullptr;
    QProgressBar* m_progress = nullptr;
    QuietButton* m_later = nullptr;
    PrimaryButton* m_bind = nullptr;
    QTimer m_tick;
    QFutureWatcher<void>* m_request = nullptr;
};
