/*
 * Drives the binding dialog from a few fields: typing, the one-second tick and request results all
 * lead to refresh(), which derives the widgets' state from m_working, m_message, m_failed and
 * m_resendAt. run() checks the input, marks the sheet as working and starts a request;
 * finishRequest() reads the outcome, updates those fields and refreshes again. A sent code starts
 * the resend pause, while a finished binding calls the caller's callback and then accepts the
 * dialog. m_working admits one request at a time, so a single m_request pointer is enough.
 */
#include "account/views/bambubindingview.h"

#include "account/appsession.h"
#include "account/bambusmsinput.h"
#include "look/fonts.h"
#include "look/palette.h"
#include "look/primarybutton.h"
#include "look/quietbutton.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr qint64 resendPause = 60 * 1000;

// Counts from its own first call, when the static clock starts, so a value means something only
// against another reading of the same clock.
qint64 monotonicNow() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}
} // namespace

BambuBindingView::BambuBindingView(AppSession& account, std::function<void()> onBound, QWidget* parent)
    : QDialog(parent)
    , m_account(account)
    , m_onBound(std::move(onBound))
    , m_now(monotonicNow) {
    setWindowTitle(QStringLiteral("绑定拓竹账号"));
    setFixedWidth(455);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Palette::surface());
    palette.setColor(QPalette::WindowText, Palette::ink());
    setPalette(palette);

    // Rounded-border inputs in the colours of the shared look.
    setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid %1; border-radius: 6px; "
                                 "padding: 5px 8px; color: %2; } QLineEdit:focus { border-color: %3; } "
                                 "QLineEdit:disabled { color: %4; }")
                      .arg(Palette::line().darker(115).name(), Palette::ink().name(),
                           Palette::accent().name(), Palette::secondary().name()));

    // The widgets below are made without a parent; adding them to this layout, or to a row nested
    // in it, makes the dialog their owner.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* title = new QLabel(QStringLiteral("绑定拓竹账号"));
    title->setFont(Fonts::system(15, QFont::DemiBold));
    column->addWidget(title);
    auto* explanation =
        new QLabel(QStringLiteral("使用拓竹中国大陆账号。短信会发到你原来的拓竹账号手机号。"));
    explanation->setFont(Fonts::system(12));
    explanation->setWordWrap(true);
    QPalette muted = explanation->palette();
    muted.setColor(QPalette::WindowText, Palette::secondary());
    explanation->setPalette(muted);
    column->addWidget(explanation);

    m_identifier = new QLineEdit;
    m_identifier->setObjectName(QStringLiteral("identifier"));
    m_identifier->setPlaceholderText(QStringLiteral("中国大陆手机号"));
    m_identifier->setAccessibleName(QStringLiteral("中国大陆手机号"));
    m_identifier->setFont(Fonts::system(13));
    column->addWidget(m_identifier);

    auto* codeRow = new QHBoxLayout;
    codeRow->setSpacing(8);
    m_credential = new QLineEdit;
    m_credential->setObjectName(QStringLiteral("credential"));
    m_credential->setPlaceholderText(QStringLiteral("短信验证码"));
    m_credential->setAccessibleName(QStringLiteral("短信验证码"));
    m_credential->setFont(Fonts::system(13));
    codeRow->addWidget(m_credential, 1);
    m_resend = new QuietButton(QStringLiteral("发送验证码"), true);
    m_resend->setObjectName(QStringLiteral("resend"));
    codeRow->addWidget(m_resend);
    column->addLayout(codeRow);

    m_messageLabel = new QLabel;
    m_messageLabel->setObjectName(QStringLiteral("message"));
    // Markup characters in an error message show as typed instead of being rendered.
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setFont(Fonts::system(12));
    column->addWidget(m_messageLabel);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_progress = new QProgressBar;
    // An empty range turns the bar into a moving busy sign, as a request reports no percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(64, 6);
    actions->addWidget(m_progress);
    actions->addStretch(1);
    m_later = new QuietButton(QStringLiteral("稍后绑定"));
    m_later->setObjectName(QStringLiteral("later"));
    actions->addWidget(m_later);
    m_bind = new PrimaryButton(QStringLiteral("绑定拓竹账号"));
    m_bind->setObjectName(QStringLiteral("bind"));
    actions->addWidget(m_bind);
    column->addLayout(actions);

    // refresh() touches the widgets made above, so it may be connected and called only once they
    // all exist.
    connect(m_identifier, &QLineEdit::textChanged, this, &BambuBindingView::refresh);
    connect(m_credential, &QLineEdit::textChanged, this, &BambuBindingView::refresh);
    // Return anywhere is the bind button, which does nothing while unusable.
    connect(m_identifier, &QLineEdit::returnPressed, this, [this] { run(false); });
    connect(m_credential, &QLineEdit::returnPressed, this, [this] { run(false); });
    connect(m_resend, &QAbstractButton::clicked, this, [this] { run(true); });
    connect(m_bind, &QAbstractButton::clicked, this, [this] { run(false); });
    // Rejecting leaves a running request alone; its reply still reaches finishRequest() as long as
    // the dialog object lives.
    connect(m_later, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(&m_tick, &QTimer::timeout, this, &BambuBindingView::refresh);
    // The tick moves the countdown on and enables the resend button after the pause without any
    // typing.
    m_tick.start(1000);
    refresh();
}

BambuBindingView::~BambuBindingView() = default;

// A deadline already set is kept and read against the new clock, so install the clock before a
// code is sent. An empty function would throw when called.
void BambuBindingView::setClock(std::function<qint64()> now) {
    m_now = std::move(now);
    refresh();
}

qint64 BambuBindingView::remainingSeconds() const {
    if (!m_resendAt)
        return 0;
    const qint64 left = *m_resendAt - m_now();
    // Rounds up, so a started second counts in full: 59001 ms left gives 60 and 1 ms gives 1.
    return left <= 0 ? 0 : (left + 999) / 1000;
}

// Both buttons need a number that accountID() accepts, and binding needs a valid code too. The
// pause holds back only the resend button, so a code can be entered and bound during it.
void BambuBindingView::refresh() {
    const qint64 remaining = remainingSeconds();
    const bool phone = BambuSMSInput::accountID(m_identifier->text()).has_value();
    m_resend->setText(remaining < 1 ? QStringLiteral("发送验证码")
                                    : QStringLiteral("%1 秒后重发").arg(remaining));
    // The plain label and the countdown differ in width, so the layout has to ask for the button's
    // size again.
    m_resend->updateGeometry();
    m_resend->setEnabled(remaining <= 0 && !m_working && phone);
    m_bind->setEnabled(!m_working && phone && BambuSMSInput::code(m_credential->text()).has_value());
    m_identifier->setEnabled(!m_working);
    m_credential->setEnabled(!m_working);
    m_progress->setVisible(m_working);
    m_messageLabel->setVisible(m_message.has_value());
    m_messageLabel->setText(m_message.value_or(QString()));
    QPalette palette = m_messageLabel->palette();
    palette.setColor(QPalette::WindowText, m_failed ? QColor(Qt::red) : Palette::secondary());
    m_messageLabel->setPalette(palette);
}

// Repeats the input checks behind the buttons' enabled state, because Return in an input comes
// here without passing through a button.
void BambuBindingView::run(bool sendOnly) {
    if (m_working)
        return;
    const std::optional<QString> phone = BambuSMSInput::accountID(m_identifier->text());
    if (!phone)
        return;
    std::optional<QString> code;
    if (!sendOnly) {
        code = BambuSMSInput::code(m_credential->text());
        if (!code)
            return;
    }
    // Set before the request starts, so a second Return or click turns back at the top while
    // refresh() locks both inputs.
    m_working = true;
    m_message.reset();
    refresh();
    const QFuture<void> request =
        sendOnly ? m_account.sendBambuCode(*phone) : m_account.bindBambu(*phone, *code);
    // The watcher belongs to the sheet: once the sheet is gone a late reply
    // touches nothing.
    m_request = new QFutureWatcher<void>(this);
    connect(m_request, &QFutureWatcherBase::finished, this, [this, sendOnly] { finishRequest(sendOnly); });
    // Attached after the connection, so the finished signal cannot be missed when the request is
    // already done.
    m_request->setFuture(request);
}

void BambuBindingView::finishRequest(bool sendOnly) {
    QFutureWatcher<void>* watcher = m_request;
    m_request = nullptr;
    // Deletion waits for the event loop because this runs inside the watcher's own signal.
    watcher->deleteLater();
    QFuture<void> request = watcher->future();
    try {
        // The future has finished, so this doesn't block, but it rethrows a stored exception. It
        // must precede isCanceled(), which Qt also answers with true for a failed future; the
        // error would otherwise be dropped silently.
        request.waitForFinished();
        if (request.isCanceled()) {
            m_working = false;
            refresh();
            return;
        }
        if (sendOnly) {
            // The pause counts from the reply, not the click: a reply at 5000 sets 65000, and a
            // reading of 35000 then shows 30 seconds.
            m_resendAt = m_now() + resendPause;
            m_failed = false;
            m_message = QStringLiteral("短信请求已提交，请查收验证码。");
            m_working = false;
            refresh();
            return;
        }
        m_credential->clear();
        m_working = false;
        refresh();
        // The service holds the binding now, so the caller hears of it even
        // when the operator already put the sheet away.
        // The callback may close or even delete this sheet.
        const QPointer<BambuBindingView> self(this);
        if (m_onBound)
            m_onBound();
        // self is tested first, as isVisible() must not be called on a deleted sheet; one already
        // put away is not accepted.
        if (self && isVisible())
            accept();
        return;
    } catch (const DesktopAPIError& error) {
        m_failed = true;
        // Status 429, too many requests, starts the same pause, after a binding attempt as well as
        // a code request.
        if (error.status() == 429)
            m_resendAt = m_now() + resendPause;
        m_message = error.message();
    } catch (...) {
        m_failed = true;
        m_message = accountErrorText(std::current_exception());
    }
    // Both catch branches end here, unlocking the form with the error still shown.
    m_working = false;
    refresh();
}

#include "moc_bambubindingview.cpp"
