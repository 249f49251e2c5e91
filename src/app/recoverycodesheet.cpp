/*
 * Builds a dialog whose code label mirrors the session: refresh() copies the session's code into
 * it once during construction and again on each change signal. The button merely accepts the
 * dialog; clearing the code hangs on finished(), which accepting and rejecting both emit.
 */
#include "app/recoverycodesheet.h"

#include "account/appsession.h"
#include "look/fonts.h"
#include "look/primarybutton.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>

RecoveryCodeSheet::RecoveryCodeSheet(AppSession& account, QWidget* parent)
    : QDialog(parent)
    , m_account(account) {
    setObjectName(QStringLiteral("recoveryCodeSheet"));
    setWindowTitle(QStringLiteral("保存一次性账号恢复码"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* title = new QLabel(QStringLiteral("保存一次性账号恢复码"), this);
    title->setFont(Fonts::system(15, QFont::DemiBold));
    layout->addWidget(title);
    auto* explanation = new QLabel(QStringLiteral("可凭此码重设密码。请保存在自己的密码管理器中。"), this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    m_code = new QLabel(this);
    m_code->setObjectName(QStringLiteral("code"));
    // Left to itself a label guesses whether its text is markup; plain text shows the code
    // character for character.
    m_code->setTextFormat(Qt::PlainText);
    // Lets the operator select and copy the code instead of typing it off.
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(15);
    m_code->setFont(mono);
    layout->addWidget(m_code);

    auto* saved = new PrimaryButton(QStringLiteral("已保存"), this);
    saved->setObjectName(QStringLiteral("saved"));
    layout->addWidget(saved, 0, Qt::AlignRight);
    connect(saved, &QAbstractButton::clicked, this, &QDialog::accept);

    // Saved, Escape or the window's close button: the code is gone either way.
    connect(this, &QDialog::finished, &m_account, [this] { m_account.clearRecoveryCode(); });
    connect(&m_account, &AppSession::recoveryCodeChanged, this, &RecoveryCodeSheet::refresh);
    refresh();
}

// Reads the label, not the session, so it tells what is really on screen.
QString RecoveryCodeSheet::shownCode() const {
    return m_code->text();
}

void RecoveryCodeSheet::refresh() {
    // A session without a code empties the label, so an old code does not stay visible.
    m_code->setText(m_account.recoveryCode().value_or(QString()));
}

#include "moc_recoverycodesheet.cpp"
