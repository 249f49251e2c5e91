/*
 * Shows one account's window as a stack of three views: a progress view, a failure view with retry
 * and sign-out, and the account's page view. The first paint queues prepare(), which takes the
 * account's lease and goes on to open(), or to showError() when taking it throws. While the keeper
 * still holds a lease under the same key, prepare() waits for its released signal and then runs
 * again. A set m_lease makes further calls of prepare() return at once, so the workspace and its
 * view are not built twice.
 */
#include "app/accountworkspace.h"

#include "account/appsession.h"
#include "app/leasekeeper.h"
#include "app/workspace.h"
#include "app/workspaceview.h"
#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "look/palette.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <utility>

AccountWorkspace::AccountWorkspace(AppSession& account, QString user, bool owner, AccountServices services,
                                   const PageRegistry& pages, LeaseKeeper& keeper, QWidget* parent)
    : QWidget(parent)
    , m_account(account)
    , m_user(std::move(user))
    , m_owner(owner)
    , m_services(std::move(services))
    , m_pages(pages)
    , m_keeper(keeper) {
    setObjectName(QStringLiteral("accountWorkspace"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Palette::canvas());
    colours.setColor(QPalette::WindowText, Palette::ink());
    setPalette(colours);
    m_stack = new QStackedLayout(this);

    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("opening"));
    auto* progress = new QVBoxLayout(m_progress);
    progress->addStretch(1);
    auto* bar = new QProgressBar(m_progress);
    // An equal minimum and maximum make Qt show a busy bar without a percentage; the preparation
    // reports no steps to fill it with.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(180);
    progress->addWidget(bar, 0, Qt::AlignHCenter);
    auto* label = new QLabel(QStringLiteral("正在打开账号资料…"), m_progress);
    progress->addWidget(label, 0, Qt::AlignHCenter);
    progress->addStretch(1);
    m_stack->addWidget(m_progress);

    m_failure = new QWidget(this);
    m_failure->setObjectName(QStringLiteral("failure"));
    auto* failure = new QVBoxLayout(m_failure);
    failure->setContentsMargins(80, 0, 80, 0);
    failure->setSpacing(10);
    failure->addStretch(1);
    m_errorLabel = new QLabel(m_failure);
    m_errorLabel->setObjectName(QStringLiteral("error"));
    // Plain text shows a message with markup characters as it is instead of rendering it.
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    failure->addWidget(m_errorLabel);
    m_retry = new QPushButton(QStringLiteral("重试"), m_failure);
    m_retry->setObjectName(QStringLiteral("retry"));
    failure->addWidget(m_retry, 0, Qt::AlignHCenter);
    m_signOut = new QPushButton(QStringLiteral("退出账号"), m_failure);
    m_signOut->setObjectName(QStringLiteral("signOut"));
    failure->addWidget(m_signOut, 0, Qt::AlignHCenter);
    failure->addStretch(1);
    m_stack->addWidget(m_failure);

    connect(m_retry, &QPushButton::clicked, this, &AccountWorkspace::prepare);
    connect(m_signOut, &QPushButton::clicked, this, [this] { m_account.signOut(); });
    m_stack->setCurrentWidget(m_progress);
}

AccountWorkspace::~AccountWorkspace() {
    // The window and its models go first; their store calls may still run,
    // so the lock stays taken until those have ended.
    delete m_view;
    // The view was built on a reference to the workspace, so the workspace goes second. Left to
    // QWidget, both would be destroyed only after this body, when the lease had already been
    // handed on.
    delete m_workspace;
    // Without a successful preparation there is no lease to hand over. settled() is asked after
    // the deletions, so it also covers store calls made during them.
    if (m_lease)
        m_keeper.keep(m_services.files(m_user).key(), std::move(m_lease), m_services.settled(m_user));
}

void AccountWorkspace::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    // Preparing blocks the main thread (a first opening may copy older
    // data), so it starts once the progress view is on the screen.
    if (!m_preparationScheduled) {
        m_preparationScheduled = true;
        // A zero timer fires from the event loop, after this paint event has returned; the flag
        // keeps later repaints from queuing another run.
        QTimer::singleShot(0, this, &AccountWorkspace::prepare);
    }
}

void AccountWorkspace::prepare() {
    // Set here too, so that a direct call before the first paint keeps that paint from scheduling
    // a second one.
    m_preparationScheduled = true;
    if (m_lease)
        return;
    const AccountFiles files = m_services.files(m_user);
    if (m_keeper.holds(files.key())) {
        // The previous window of this account is still finishing its store
        // calls; open once it has let the lock go.
        if (!m_waitingForKeeper) {
            // Keeps repeated calls, such as clicks on the retry button, from adding a second
            // connection.
            m_waitingForKeeper = true;
            const QString key = files.key();
            connect(&m_keeper, &LeaseKeeper::released, this, [this, key](const QString& released) {
                // The keeper may hold several leases under one key and emits released for each, so
                // the wait ends only with the last.
                if (released == key && !m_keeper.holds(key)) {
                    m_waitingForKeeper = false;
                    disconnect(&m_keeper, &LeaseKeeper::released, this, nullptr);
                    prepare();
                }
            });
        }
        // After an earlier failure its message stays on screen during the wait.
        if (!m_error)
            m_stack->setCurrentWidget(m_progress);
        return;
    }
    try {
        // If this throws, m_lease stays empty, so the retry button can run the whole method again.
        m_lease = files.prepare(m_owner);
    } catch (const PlateError& error) {
        showError(error.message());
        return;
    } catch (const std::exception& error) {
        showError(QString::fromLocal8Bit(error.what()));
        return;
    }
    open();
}

void AccountWorkspace::showError(const QString& message) {
    m_error = message;
    m_errorLabel->setText(message);
    m_stack->setCurrentWidget(m_failure);
}

// Runs with the lease held. The workspace is made first because the view takes a reference to it,
// and it is started last, when the view is already current in the stack.
void AccountWorkspace::open() {
    m_workspace = new Workspace(m_account, m_user, m_services, this);
    m_view = new WorkspaceView(*m_workspace, m_pages, this);
    m_stack->addWidget(m_view);
    m_stack->setCurrentWidget(m_view);
    m_workspace->start();
}

#include "moc_accountworkspace.cpp"
