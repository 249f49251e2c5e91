#pragma once

#include <QDialog>

class AppSession;
class QLabel;

// Shows a newly issued one-time recovery code once, for the operator to
// save. However it is closed, the session forgets the code; a newer code
// arriving while it shows replaces the one shown.
class RecoveryCodeSheet : public QDialog {
    Q_OBJECT
public:
    explicit RecoveryCodeSheet(AppSession& account, QWidget* parent = nullptr);

    QString shownCode() const;

private:
    void refresh();

    AppSession& m_account;
    QLabel* m_code = nullptr;
};
