#pragma once

#include <QFutureWatcher>
#include <QTimer>
#include <QWidget>

#include <optional>

class AppSession;
class GateSubmitButton;
class QAbstractAnimation;
class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QVariantAnimation;
class TextLinkButton;

// The sign-in form the window shows while no account is signed in: a purple
// gradient, the maker's logo and a white card that slides in with the form.
// The form signs in, or recovers the account with its one-time code (which
// resets the password). Success shows nothing here: the session's ticket
// changes and the window replaces the form with the workspace.
class AccountGate : public QWidget {
    Q_OBJECT
public:
    explicit AccountGate(AppSession& account, QWidget* parent = nullptr);
    ~AccountGate() override;

    // Whether the operator asked for less motion: the setting
    // "appearance/reduceMotion", or ZARVO_REDUCE_MOTION=1 in the environment.
    static bool reduceMotionSetting();

    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);

    bool revealed() const { return m_revealed; }
    bool formReady() const { return m_formReady; }
    bool recovering() const { return m_recovering; }
    bool working() const { return m_working; }
    const std::optional<QString>& error() const { return m_error; }
    bool canSubmit() const;
    // False when the logo resource could not be drawn and the brand name
    // stands in for it.
    bool showsLogoImage() const;

    // Sends the form, when it is ready and complete.
    void submit();
    void setRecovering(bool recovering);

    QSize sizeHint() const override { return QSize(1100, 720); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildCard();
    void restartEntrance();
    void setRevealed(bool revealed);
    void setFormReady(bool ready);
    void refreshForm();
    void placeLayers();
    void finishRequest();

    AppSession& m_account;
    bool m_reduceMotion = false;
    bool m_revealed = false;
    bool m_formReady = false;
    bool m_recovering = false;
    bool m_working = false;
    std::optional<QString> m_error;

    // Entrance progress: card opacity 0..1, card shift 12..0, logo move 0..1.
    qreal m_cardOpacity = 0;
    qreal m_cardShift = 12;
    qreal m_logoMove = 0;
    QAbstractAnimation* m_entrance = nullptr;
    QTimer m_revealTimer;
    QTimer m_readyTimer;

    QWidget* m_logo = nullptr;
    QWidget* m_card = nullptr;
    QWidget* m_blocker = nullptr;
    QGraphicsOpacityEffect* m_cardEffect = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_inputs = nullptr;
    QLabel* m_passwordName = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    QWidget* m_codeField = nullptr;
    QLineEdit* m_oneTimeCode = nullptr;
    QLabel* m_message = nullptr;
    GateSubmitButton* m_submit = nullptr;
    TextLinkButton* m_modeSwitch = nullptr;
    QFutureWatcher<void>* m_request = nullptr;
};
