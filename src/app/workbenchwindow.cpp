/*
 * Shows either the sign-in gate or one signed-in user's workspace in a stacked layout, switching
 * whenever the session's ticket changes. The ticket decides which: followTicket deletes the
 * workspace of a user who has left before it builds the next. The upkeep gets its user through
 * heldUser, so it follows the same switch. Quitting goes through finishStoreWork, which relies on
 * the list of users gathered at each switch.
 */
#include "app/workbenchwindow.h"

#include "account/appsession.h"
#include "account/views/accountgate.h"
#include "app/accountworkspace.h"
#include "app/leasekeeper.h"
#include "app/printlogupkeep.h"
#include "app/recoverycodesheet.h"
#include "app/workspace.h"
#include "data/printhistorystore.h"
#include "data/productionstore.h"
#include "data/slicecatalogstore.h"

#include <QStackedLayout>

#include <utility>

WorkbenchWindow::WorkbenchWindow(AppSession& account, AccountServices services, const PageRegistry& pages,
                                 QWidget* parent)
    : QWidget(parent)
    , m_account(account)
    , m_services(std::move(services))
    , m_pages(pages) {
    setObjectName(QStringLiteral("workbench"));
    setWindowTitle(QStringLiteral("打印工作台"));
    setMinimumSize(900, 660);
    resize(1080, 745);
    QFont base = font();
    base.setPixelSize(15);
    setFont(base);

    m_keeper = new LeaseKeeper(this);
    m_upkeep = new PrintLogUpkeep(
        *m_services.history, [this] { return heldUser(); }, m_services.now, this);

    m_stack = new QStackedLayout(this);
    m_gate = new AccountGate(m_account, this);
    m_stack->addWidget(m_gate);
    // Queued: a sign-out may come from a button or menu inside the account's
    // window, which must not be deleted while it is still handling the click.
    connect(&m_account, &AppSession::ticketChanged, this, &WorkbenchWindow::followTicket,
            Qt::QueuedConnection);
    // The signal reports only later changes, so a ticket the session already has is taken up here.
    followTicket();

    // The code issued at sign-in shows above whatever the account shows, its
    // lock error included: signing out from there would drop it unseen.
    connect(&m_account, &AppSession::recoveryCodeChanged, this, &WorkbenchWindow::showRecoveryCode);
    showRecoveryCode();
}

void WorkbenchWindow::showRecoveryCode() {
    // The pointer clears itself when the closed sheet is deleted, so a later code can open a new
    // one.
    if (!m_account.recoveryCode() || m_recoverySheet)
        return;
    auto* sheet = new RecoveryCodeSheet(m_account, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_recoverySheet = sheet;
    sheet->open();
}

WorkbenchWindow::~WorkbenchWindow() {
    // Left to QWidget, the workspace would go only after this class's members, and after the
    // keeper it refers to, which is an older child.
    delete m_workspace.data();
}

void WorkbenchWindow::start() {
    m_account.restore().then(this, [this] { m_upkeep->start(); });
}

std::optional<QString> WorkbenchWindow::heldUser() const {
    if (!m_workspace || !m_workspace->holdsLease())
        return std::nullopt;
    if (Workspace* workspace = m_workspace->workspace(); workspace && workspace->transferring())
        return std::nullopt;
    return m_workspace->user();
}

void WorkbenchWindow::raiseWindow() {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void WorkbenchWindow::finishStoreWork() {
    // The workspace goes first, so that it cannot begin new store calls during the waits below.
    delete m_workspace.data();
    m_services.production->waitForDone();
    m_services.history->waitForDone();
    for (const QString& user : std::as_const(m_openedUsers))
        m_services.library(user).waitForDone();
}

void WorkbenchWindow::followTicket() {
    const std::optional<DesktopSession>& ticket = m_account.ticket();
    // A new ticket for the same user leaves the workspace, and whatever it is doing, untouched.
    if (m_workspace && ticket && m_workspace->user() == ticket->user)
        return;
    // Another user, or nobody: the open account goes, its lock with it.
    delete m_workspace.data();
    if (!ticket) {
        m_stack->setCurrentWidget(m_gate);
        return;
    }
    // Signing in as A, B, then A again leaves two entries, so quitting waits on both libraries,
    // once each.
    if (!m_openedUsers.contains(ticket->user))
        m_openedUsers.append(ticket->user);
    auto* workspace =
        new AccountWorkspace(m_account, ticket->user, ticket->legacy, m_services, m_pages, *m_keeper, this);
    m_workspace = workspace;
    m_stack->addWidget(workspace);
    m_stack->setCurrentWidget(workspace);
}

#include "moc_workbenchwindow.cpp"
