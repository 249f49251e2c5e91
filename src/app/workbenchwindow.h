#pragma once

#include "app/accountservices.h"
#include "app/accountworkspace.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AccountGate;
class AppSession;
class LeaseKeeper;
class PageRegistry;
class PrintLogUpkeep;
class QStackedLayout;

// The one window of the program, "打印工作台": the sign-in form while nobody
// is signed in, else the signed-in account behind its lock. A new user name
// gets a new account workspace; the same name keeps the one it has.
class WorkbenchWindow : public QWidget {
    Q_OBJECT
public:
    WorkbenchWindow(AppSession& account, AccountServices services, const PageRegistry& pages,
                    QWidget* parent = nullptr);
    ~WorkbenchWindow() override;

    AppSession& account() const { return m_account; }
    AccountGate* gate() const { return m_gate; }
    AccountWorkspace* accountWorkspace() const { return m_workspace; }
    LeaseKeeper& keeper() const { return *m_keeper; }
    PrintLogUpkeep& upkeep() const { return *m_upkeep; }

    // Restores the stored session, then starts the print-log upkeep.
    void start();
    // The account the upkeep may tidy: the one whose lock this window holds,
    // unless its data is being replaced by a restore.
    std::optional<QString> heldUser() const;
    // Brings the window to the front (a second start of the program).
    void raiseWindow();
    // Blocks until every store call of the accounts opened here has ended;
    // for quitting.
    void finishStoreWork();

    // The sheet showing a new recovery code, while one shows.
    QDialog* recoverySheet() const { return m_recoverySheet; }

private:
    void followTicket();
    void showRecoveryCode();

    AppSession& m_account;
    AccountServices m_services;
    const PageRegistry& m_pages;
    LeaseKeeper* m_keeper;
    PrintLogUpkeep* m_upkeep;
    QStackedLayout* m_stack;
    AccountGate* m_gate;
    QPointer<AccountWorkspace> m_workspace;
    QStringList m_openedUsers;
    QPointer<QDialog> m_recoverySheet;
};
