#pragma once

#include "app/accountservices.h"

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class AccountLease;
class AppSession;
class LeaseKeeper;
class PageRegistry;
class QLabel;
class QPushButton;
class QStackedLayout;
class Workspace;
class WorkspaceView;

// Stands between a signed-in account and its main window: takes the
// account's lock and prepares its folder before any of its data is touched,
// shows the failure with "重试" and "退出账号" when that is refused, and the
// main window while the lock is held. When it goes, the lock passes to the
// keeper until the account's store calls have ended.
class AccountWorkspace : public QWidget {
    Q_OBJECT
public:
    AccountWorkspace(AppSession& account, QString user, bool owner, AccountServices services,
                     const PageRegistry& pages, LeaseKeeper& keeper, QWidget* parent = nullptr);
    ~AccountWorkspace() override;

    const QString& user() const { return m_user; }
    bool holdsLease() const { return static_cast<bool>(m_lease); }
    const std::optional<QString>& error() const { return m_error; }
    Workspace* workspace() const { return m_workspace; }
    WorkspaceView* workspaceView() const { return m_view; }

    // Takes the lock and prepares the folder; does nothing while the lock is
    // held. While the keeper still holds this account's lock from an earlier
    // window, waits for it.
    void prepare();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void open();
    void showError(const QString& message);

    AppSession& m_account;
    QString m_user;
    bool m_owner;
    AccountServices m_services;
    const PageRegistry& m_pages;
    LeaseKeeper& m_keeper;
    std::shared_ptr<AccountLease> m_lease;
    std::optional<QString> m_error;
    bool m_preparationScheduled = false;
    bool m_waitingForKeeper = false;

    QStackedLayout* m_stack = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_failure = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_retry = nullptr;
    QPushButton* m_signOut = nullptr;
    Workspace* m_workspace = nullptr;
    WorkspaceView* m_view = nullptr;
};
