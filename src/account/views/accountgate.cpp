/*
 * Shows the sign-in and recovery form as a card over a painted gradient, beside the logo.
 * restartEntrance() leads the entrance: a short timer calls setRevealed(), which moves the layers,
 * and a second one calls setFormReady(), after which submit() accepts input. submit() hands the
 * request to AppSession and finishRequest() takes the result. refreshForm() derives texts,
 * visibility and enabled states from the shared flags, so code that changes a flag calls it
 * afterwards. placeLayers() computes positions by hand from the window size and the animated
 * fields.
 */
#include "account/views/accountgate.h"

#include "account/appsession.h"
#include "account/views/formbuttons.h"
#include "look/fonts.h"
#include "look/kit.h"
#include "look/palette.h"
#include "look/shapes.h"

#include <QEasingCurve>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QSequentialAnimationGroup>
#include <QSettings>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

const QString logoResource = QStringLiteral(":/images/MervikStudio-White.svg");
const QString brand = QStringLiteral("Mervik Studio");

QColor rgb(int r, int g, int b, qreal alpha = 1) {
    QColor color(r, g, b);
    color.setAlphaF(float(alpha));
    return color;
}

// The curve starts at (0, 0) and the end point is fixed at (1, 1), so the two control points
// define it fully, as in CSS cubic-bezier().
QEasingCurve bezier(QPointF c1, QPointF c2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}

// The logo layer: the maker's logo when the resource can be drawn, else the
// brand name in large white letters. Takes no clicks.
class LogoLayer : public QWidget {
public:
    explicit LogoLayer(QWidget* parent)
        : QWidget(parent)
        , m_renderer(logoResource) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(brand);
    }

    // The size test also protects sizeFor(), which divides by the natural width.
    bool hasImage() const { return m_renderer.isValid() && !m_renderer.defaultSize().isEmpty(); }

    // Keeps the logo's proportions: a natural size of 200 by 50 at width 172 gives a height of 43.
    // The text fallback may come out wider than asked, so that the brand name is not cut off.
    QSize sizeFor(int width) const {
        if (hasImage()) {
            const QSizeF natural = m_renderer.defaultSize();
            return QSize(width, qRound(width * natural.height() / natural.width()));
        }
        const QFontMetrics metrics(font());
        return QSize(std::max(width, metrics.horizontalAdvance(brand) + 4), metrics.height());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (hasImage()) {
            m_renderer.render(&painter, QRectF(rect()));
            return;
        }
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, brand);
    }

private:
    mutable QSvgRenderer m_renderer;
};

// The input is returned without a parent; the layout it is later added to gives it one.
QLineEdit* makeInput(const QString& name, const QString& placeholder, const QFont& font) {
    auto* input = new QLineEdit;
    input->setPlaceholderText(placeholder);
    input->setAccessibleName(name);
    input->setFont(font);
    input->setFixedHeight(43);
    input->setFrame(false);
    input->setAttribute(Qt::WA_MacShowFocusRect, false);
    input->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgb(250, 248, 252); border: 1px solid rgb(228, 220, "
                       "237); border-radius: 10px; padding: 0 12px; color: %1; }")
            .arg(Palette::ink().name()));
    return input;
}

// Hands the label back through nameLabel so that its text can change later. buildCard() keeps the
// password's label for this and drops the other two pointers.
QWidget* makeField(QLabel*& nameLabel, const QString& name, QLineEdit* input) {
    auto* field = new QWidget;
    auto* column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    nameLabel = new QLabel(name);
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setFont(Fonts::system(14, QFont::Medium));
    column->addWidget(nameLabel);
    column->addWidget(input);
    return field;
}

} // namespace

// Only the exact value "1" in the environment forces reduced motion. Any other value, "0"
// included, leaves the choice to the setting, which is off by default.
bool AccountGate::reduceMotionSetting() {
    if (qEnvironmentVariable("ZARVO_REDUCE_MOTION") == QLatin1String("1"))
        return true;
    return QSettings().value(QStringLiteral("appearance/reduceMotion"), false).toBool();
}

AccountGate::AccountGate(AppSession& account, QWidget* parent)
    : QWidget(parent)
    , m_account(account)
    , m_reduceMotion(reduceMotionSetting()) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Palette::ink());
    palette.setColor(QPalette::Text, Palette::ink());
    palette.setColor(QPalette::Highlight, formPurple());
    palette.setColor(QPalette::PlaceholderText, Palette::secondary());
    setPalette(palette);

    m_logo = new LogoLayer(this);
    m_logo->setFont(Fonts::system(38, QFont::DemiBold));
    buildCard();
    m_blocker = new QWidget(this);
    m_blocker->hide();

    m_revealTimer.setSingleShot(true);
    m_readyTimer.setSingleShot(true);
    // 560 ms is the length of the longest track in setRevealed(), so the form becomes ready as the
    // card comes to rest. Change the two together.
    connect(&m_revealTimer, &QTimer::timeout, this, [this] {
        setRevealed(true);
        m_readyTimer.start(560);
    });
    connect(&m_readyTimer, &QTimer::timeout, this, [this] { setFormReady(true); });
    connect(&m_account, &AppSession::restoringChanged, this, &AccountGate::restartEntrance);
    connect(&m_account, &AppSession::noticeChanged, this, &AccountGate::refreshForm);

    refreshForm();
    // The widget is not visible yet, so this only puts the form into its hidden starting state;
    // showEvent() begins the real entrance.
    restartEntrance();
}

AccountGate::~AccountGate() = default;

void AccountGate::buildCard() {
    m_card = new RoundedFill(24, Qt::white, this);
    m_card->setObjectName(QStringLiteral("card"));
    // The card owns the effect. The pointer is kept because setRevealed() drives the card's
    // opacity through it.
    m_cardEffect = new QGraphicsOpacityEffect(m_card);
    m_cardEffect->setOpacity(0);
    m_card->setGraphicsEffect(m_cardEffect);
    m_card->hide();

    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(30, 28, 30, 28);
    column->setSpacing(16);

    auto* header = new QWidget;
    header->setAccessibleName(QStringLiteral("heading"));
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(6);
    m_title = new QLabel;
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(Fonts::system(26, QFont::DemiBold));
    auto* subtitle = new QLabel(QStringLiteral("管理打印机、切片和连续打印。"));
    subtitle->setFont(Fonts::system(15));
    QPalette muted = subtitle->palette();
    muted.setColor(QPalette::WindowText, Palette::secondary());
    subtitle->setPalette(muted);
    headerColumn->addWidget(m_title);
    headerColumn->addWidget(subtitle);
    column->addWidget(header);

    m_inputs = new QWidget;
    auto* inputs = new QVBoxLayout(m_inputs);
    inputs->setContentsMargins(0, 0, 0, 0);
    inputs->setSpacing(10);
    QLabel* userName = nullptr;
    m_user = makeInput(QStringLiteral("用户名"), QStringLiteral("输入用户名"), Fonts::system(15));
    m_user->setObjectName(QStringLiteral("user"));
    inputs->addWidget(makeField(userName, QStringLiteral("用户名"), m_user));
    m_password = makeInput(QStringLiteral("密码"), QStringLiteral("输入密码"), Fonts::system(15));
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    inputs->addWidget(makeField(m_passwordName, QStringLiteral("密码"), m_password));

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(14);
    m_oneTimeCode =
        makeInput(QStringLiteral("一次性恢复码"), QStringLiteral("XXXXX-XXXXX-XXXXX-XXXXX-XXXXX"), mono);
    m_oneTimeCode->setObjectName(QStringLiteral("oneTimeCode"));
    // Holds the code input and the hint together, so refreshForm() shows or hides both with one
    // call.
    m_codeField = new QWidget;
    auto* codeColumn = new QVBoxLayout(m_codeField);
    codeColumn->setContentsMargins(0, 0, 0, 0);
    codeColumn->setSpacing(5);
    QLabel* codeName = nullptr;
    codeColumn->addWidget(makeField(codeName, QStringLiteral("一次性恢复码"), m_oneTimeCode));
    auto* hint = new QLabel(QStringLiteral("用户名 3–40 位 · 密码至少 10 位"));
    hint->setFont(Fonts::system(12));
    hint->setPalette(muted);
    codeColumn->addWidget(hint);
    inputs->addWidget(m_codeField);
    column->addWidget(m_inputs);

    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(Fonts::system(14));
    // Room for five lines and 4 spare pixels, which keeps a long error from stretching the card: a
    // line spacing of 17 gives 89.
    m_message->setMaximumHeight(QFontMetrics(m_message->font()).lineSpacing() * 5 + 4);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_message);

    m_submit = new GateSubmitButton;
    m_submit->setObjectName(QStringLiteral("submit"));
    column->addWidget(m_submit);

    m_modeSwitch = new TextLinkButton(QString());
    m_modeSwitch->setObjectName(QStringLiteral("modeSwitch"));
    column->addWidget(m_modeSwitch, 0, Qt::AlignLeft);

    // Every edit runs refreshForm(), because canSubmit() depends on the texts and the submit
    // button must follow it.
    for (QLineEdit* input : {m_user, m_password, m_oneTimeCode}) {
        connect(input, &QLineEdit::textChanged, this, &AccountGate::refreshForm);
        connect(input, &QLineEdit::returnPressed, this, &AccountGate::submit);
    }
    connect(m_submit, &QAbstractButton::clicked, this, &AccountGate::submit);
    connect(m_modeSwitch, &QAbstractButton::clicked, this, [this] { setRecovering(!m_recovering); });
}

// The user name and code must hold more than spaces, while the password is taken literally, since
// spaces can be part of it. The code counts only in recovery mode, and a running request blocks
// another one.
bool AccountGate::canSubmit() const {
    return !m_working && !m_user->text().trimmed().isEmpty() && !m_password->text().isEmpty() &&
           (!m_recovering || !m_oneTimeCode->text().trimmed().isEmpty());
}

bool AccountGate::showsLogoImage() const {
    // The cast holds because the constructor creates m_logo as a LogoLayer, a type known only in
    // this file.
    return static_cast<const LogoLayer*>(m_logo)->hasImage();
}

void AccountGate::setReduceMotion(bool reduce) {
    m_reduceMotion = reduce;
    restartEntrance();
}

void AccountGate::setRecovering(bool recovering) {
    m_recovering = recovering;
    // Clearing a filled field already triggers refreshForm() through textChanged, but with the old
    // error still set. The call at the end draws the form without it. The user name and password
    // carry over between the modes.
    m_oneTimeCode->clear();
    m_error.reset();
    refreshForm();
}

// Rebuilds the form's whole visible state and then places the layers, so it needs the logo, the
// card and m_blocker to exist; the constructor calls it only after creating them.
void AccountGate::refreshForm() {
    m_title->setText(m_recovering ? QStringLiteral("恢复工作台账号") : QStringLiteral("登录 Mervik 工作台"));
    m_passwordName->setText(m_recovering ? QStringLiteral("新密码") : QStringLiteral("密码"));
    m_password->setAccessibleName(m_passwordName->text());
    m_codeField->setVisible(m_recovering);
    m_inputs->setEnabled(!m_working);

    // The form's own error takes precedence over the account's notice. Only the error is shown in
    // red.
    const std::optional<QString> message = m_error ? m_error : m_account.notice();
    m_message->setVisible(message.has_value());
    m_message->setText(message.value_or(QString()));
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, m_error ? QColor(Qt::red) : Palette::secondary());
    m_message->setPalette(palette);

    m_submit->setText(m_working      ? QStringLiteral("正在验证…")
                      : m_recovering ? QStringLiteral("重设密码并登录")
                                     : QStringLiteral("登录"));
    // The two differ during the entrance: a filled-in form is then not dimmed, yet the button
    // stays disabled until m_formReady is set.
    m_submit->setDimmed(!canSubmit());
    m_submit->setEnabled(m_formReady && canSubmit());
    m_modeSwitch->setText(m_recovering ? QStringLiteral("返回登录") : QStringLiteral("使用恢复码找回密码"));
    // The link's text changes length with the mode, so the layout has to ask for its size again.
    m_modeSwitch->updateGeometry();
    // A field shown or hidden reaches the card's size hint only once the
    // layouts below it settle; settled now, the card takes its new height
    // at once rather than a frame later.
    m_inputs->layout()->activate();
    m_card->layout()->activate();
    placeLayers();
}

void AccountGate::submit() {
    // Return can arrive before the entrance has ended or while a request runs, and it does not
    // pass through the disabled button, so both conditions are tested here again.
    if (!m_formReady || !canSubmit())
        return;
    // Set before refreshForm(), which then disables the inputs and the button and shows the
    // progress text for as long as the request runs.
    m_working = true;
    m_error.reset();
    refreshForm();
    const QFuture<void> request =
        m_recovering ? m_account.recover(m_user->text(), m_password->text(), m_oneTimeCode->text())
                     : m_account.authenticate(m_user->text(), m_password->text());
    // The watcher dies with the form, so a reply after the form has gone
    // touches nothing.
    m_request = new QFutureWatcher<void>(this);
    // Connected before setFuture(), so the signal is not missed when the future has already
    // finished.
    connect(m_request, &QFutureWatcherBase::finished, this, &AccountGate::finishRequest);
    m_request->setFuture(request);
}

void AccountGate::finishRequest() {
    QFutureWatcher<void>* watcher = m_request;
    m_request = nullptr;
    // This runs inside the watcher's own signal, so the watcher may not be deleted directly.
    watcher->deleteLater();
    QFuture<void> request = watcher->future();
    try {
        // The future has finished, so this does not block; it is here to rethrow an exception the
        // request stored. A cancelled request without one changes neither the fields nor the
        // error.
        request.waitForFinished();
        if (!request.isCanceled()) {
            // The secrets are dropped on success only. After a failure they stay, so the user can
            // correct them and try again.
            m_password->clear();
            m_oneTimeCode->clear();
        }
    } catch (...) {
        m_error = accountErrorText(std::current_exception());
    }
    // Comes last on both paths: clearing the fields above refreshes the form while it still counts
    // as working, and the refresh below unlocks it.
    m_working = false;
    refreshForm();
}

// Brings the form back to its hidden start from any state. Stopping both timers first keeps a step
// of an earlier entrance from firing into the new one.
void AccountGate::restartEntrance() {
    m_revealTimer.stop();
    m_readyTimer.stop();
    setFormReady(false);
    setRevealed(false);
    // Stays hidden while the session is being restored or the widget is not shown. The
    // restoringChanged signal or showEvent() calls this again when that changes.
    if (m_account.restoring() || !isVisible())
        return;
    // Without motion both steps happen at once and neither timer is needed.
    if (m_reduceMotion) {
        setRevealed(true);
        setFormReady(true);
        return;
    }
    m_revealTimer.start(32);
}

void AccountGate::setRevealed(bool revealed) {
    // A running entrance has to stop first, or its next tick would overwrite the values set below.
    // Deleting the group deletes its animations too.
    if (m_entrance) {
        m_entrance->stop();
        m_entrance->deleteLater();
        m_entrance = nullptr;
    }
    m_revealed = revealed;
    m_card->setVisible(revealed);
    // Jumps straight to an end state. Hidden means opacity 0, the card 12 pixels to the right and
    // the logo in the centre; revealed means opacity 1, no shift and the logo moved fully left.
    if (!revealed || m_reduceMotion) {
        m_cardOpacity = revealed ? 1 : 0;
        m_cardShift = revealed ? 0 : 12;
        m_logoMove = revealed ? 1 : 0;
        m_cardEffect->setOpacity(m_cardOpacity);
        placeLayers();
        return;
    }
    // Builds one track that writes its value into the member chosen by `field`. Each tick then
    // reapplies the opacity and the whole layout, so the three tracks need not know of each other.
    const auto animate = [this](qreal from, qreal to, int duration, int delay, const QEasingCurve& curve,
                                qreal AccountGate::*field) -> QAbstractAnimation* {
        auto* animation = new QVariantAnimation;
        animation->setStartValue(from);
        animation->setEndValue(to);
        animation->setDuration(duration);
        animation->setEasingCurve(curve);
        connect(animation, &QVariantAnimation::valueChanged, this, [this, field](const QVariant& value) {
            this->*field = value.toReal();
            m_cardEffect->setOpacity(m_cardOpacity);
            placeLayers();
        });
        if (delay == 0)
            return animation;
        // Nothing is written during the pause. The card still waits at opacity 0 and shift 12,
        // because restartEntrance() called setRevealed(false) before this entrance.
        auto* delayed = new QSequentialAnimationGroup;
        delayed->addPause(delay);
        delayed->addAnimation(animation);
        return delayed;
    };
    auto* group = new QParallelAnimationGroup(this);
    const QEasingCurve cardCurve = bezier({0.25, 0.1}, {0.25, 1});
    // The opacity ends at 160 + 320 = 480 ms, the shift at 160 + 400 = 560 ms and the logo at 550
    // ms. The group takes ownership of all three.
    group->addAnimation(animate(0, 1, 320, 160, cardCurve, &AccountGate::m_cardOpacity));
    group->addAnimation(animate(12, 0, 400, 160, cardCurve, &AccountGate::m_cardShift));
    group->addAnimation(animate(0, 1, 550, 0, bezier({0.22, 0.75}, {0.25, 1}), &AccountGate::m_logoMove));
    m_entrance = group;
    group->start();
}

void AccountGate::setFormReady(bool ready) {
    m_formReady = ready;
    m_blocker->setVisible(m_revealed && !ready);
    refreshForm();
    // The cursor goes to the user name only once the form is ready, not while the card is still
    // moving.
    if (ready)
        m_user->setFocus(Qt::OtherFocusReason);
}

// Everything scales with the window up to a cap. At a width of 1200 the card is min(528, 365) =
// 365 wide and the margin is max(84, 120) = 120, so the card's left edge rests at 715, or at 727
// with the starting shift of 12.
void AccountGate::placeLayers() {
    const qreal w = width();
    const qreal h = height();
    const int cardWidth = int(std::min(0.44 * w, 365.0));
    const qreal margin = std::max(0.07 * w, (w - 960) / 2);
    // A message that wraps makes the card's height depend on its width, so the height is asked for
    // at the width just computed.
    const int cardHeight =
        m_card->hasHeightForWidth() ? m_card->heightForWidth(cardWidth) : m_card->sizeHint().height();
    const qreal centreX = w - margin - cardWidth / 2.0 + m_cardShift;
    m_card->setGeometry(qRound(centreX - cardWidth / 2.0), qRound(h / 2 - cardHeight / 2.0), cardWidth,
                        cardHeight);
    m_blocker->setGeometry(m_card->geometry());
    m_blocker->raise();

    auto* logo = static_cast<LogoLayer*>(m_logo);
    // At a width of 1200 the logo is asked to be 0.6 * 288, rounded to 173 wide. Its centre moves
    // from 600 to 600 - 228 = 372 as m_logoMove goes from 0 to 1.
    const QSize logoSize = logo->sizeFor(qRound(0.6 * std::min(0.28 * w, 288.0)));
    const qreal logoX = w / 2 - m_logoMove * std::min(0.19 * w, 236.0);
    m_logo->setGeometry(qRound(logoX - logoSize.width() / 2.0), qRound(h / 2 - logoSize.height() / 2.0),
                        logoSize.width(), logoSize.height());
    // The shadow is painted by this widget and not by the card, so moving the card or changing its
    // opacity needs a repaint here.
    update();
}

void AccountGate::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal w = width();
    const qreal h = height();
    // The gradient line starts a little above the top edge and ends a little below the bottom one,
    // so the outermost colours lie just outside the window.
    QLinearGradient gradient(QPointF(0.19 * w, -0.07 * h), QPointF(0.81 * w, 1.07 * h));
    gradient.setColorAt(0, rgb(173, 125, 255));
    gradient.setColorAt(0.5, rgb(107, 64, 232));
    gradient.setColorAt(1, rgb(59, 28, 163));
    painter.fillRect(rect(), gradient);

    // The card's soft shadow, 24 points below it, fading with the card.
    if (m_card->isVisible() && m_cardOpacity > 0) {
        const QRectF card = QRectF(m_card->geometry()).translated(0, 24);
        constexpr int steps = 14;
        const qreal radius = 29;
        painter.setPen(Qt::NoPen);
        // Stacks 14 translucent shapes from the largest to the smallest, so the shadow grows
        // denser towards the card. At full card opacity the outermost reaches 14.5 pixels past
        // each side with an alpha of about 0.003, the innermost about 1 pixel with about 0.037.
        for (int i = steps; i >= 1; --i) {
            const qreal spread = radius * i / steps;
            const qreal alpha = 0.32 * m_cardOpacity * (1.0 / steps) * (1.0 - qreal(i - 1) / steps) * 1.6;
            painter.setBrush(rgb(36, 16, 77, std::min(alpha, 1.0)));
            // The corner radius grows with the spread, from the card's own 24 up to 38.5, which
            // keeps the outlines parallel at the corners.
            painter.drawPath(Shapes::continuousRect(
                card.adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2), 24 + spread / 2));
        }
    }
}

bool AccountGate::event(QEvent* event) {
    // The card is placed by hand, so nothing else gives it the height of
    // the form it now holds once its layout has settled (a field shown or
    // hidden, a message that wraps).
    if (event->type() == QEvent::LayoutRequest)
        placeLayers();
    return QWidget::event(event);
}

void AccountGate::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeLayers();
}

void AccountGate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a return from minimised, and must
    // not replay the entrance over a form in use.
    if (!event->spontaneous())
        restartEntrance();
}

void AccountGate::keyPressEvent(QKeyEvent* event) {
    // Submit is the form's default action: Return reaches it from anywhere
    // in the form, the buttons included, not only from the fields.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return in a field can arrive here after returnPressed has already submitted. submit()
        // then finds m_working set and does nothing.
        submit();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AccountGate::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising the window keeps what has been typed.
    if (event->spontaneous())
        return;
    // Nothing secret stays in a form that is not shown; it comes back from
    // its start each time the window brings it back.
    m_password->clear();
    // The user name stays. A request under way is not cancelled either: m_working remains set
    // until finishRequest() runs.
    m_oneTimeCode->clear();
    m_error.reset();
    m_recovering = false;
    // The form no longer counts as visible here, so this stops the timers and hides the card
    // without starting a new entrance. It also refreshes the form after the resets above.
    restartEntrance();
}

#include "moc_accountgate.cpp"
