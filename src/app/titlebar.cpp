/*
 * Lays out the strip at the top of the window and keeps its account button in step with the
 * session. updateAccount() sets the button's name and visibility during construction and whenever
 * the ticket changes. The menu is handled apart from that: rebuildMenu() fills it anew just before
 * it opens, so its entries reflect the workspace at that moment and need no change signals. The
 * entries hold no logic of their own; each one calls into the workspace or its session.
 */
#include "app/titlebar.h"

#include "account/appsession.h"
#include "account/monitormodel.h"
#include "app/accountmenu.h"
#include "app/workspace.h"
#include "look/fonts.h"
#include "look/icons.h"
#include "look/menubutton.h"
#include "look/palette.h"
#include "queue/printqueue.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace {

// The logo as a template: its shape filled in black, whatever its colours.
// The logo's marks are cut out of its badge, so they stay visible.
QPixmap templateLogo(const QImage& image, const QSizeF& frame, qreal ratio) {
    // Fits the image into the frame without distorting it, then scales to device pixels. An image
    // of 200 x 100 in a frame of 42.75 x 19.95 becomes 39.9 x 19.95, and at a ratio of 2 it is
    // drawn with 80 x 40 pixels. The conversion gives every image an alpha channel, which the step
    // below works on.
    const QSizeF size = QSizeF(image.size()).scaled(frame, Qt::KeepAspectRatio);
    QImage shape = image.scaled((size * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&shape);
    // SourceIn keeps the alpha of what is already there and replaces its colour: a clear pixel
    // stays clear and a half transparent one becomes half transparent black.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shape.rect(), Qt::black);
    // The painter has to let go of the image before it is turned into a pixmap.
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(shape);
    // Without the ratio, a pixmap of 80 x 40 pixels would show at twice its intended size on a
    // screen with a ratio of 2.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

// "Bambu Lab A1" on a capsule: a label, not a control.
class ModelChip : public QWidget {
public:
    explicit ModelChip(QWidget* parent)
        : QWidget(parent) {
        setObjectName(QStringLiteral("modelChip"));
        setAccessibleName(text());
    }
    static QString text() { return QStringLiteral("Bambu Lab A1"); }
    QSize sizeHint() const override {
        // Has to be the font paintEvent() draws with, or the text may not fit the capsule.
        const QFontMetrics metrics(Fonts::system(12, QFont::DemiBold));
        // Leaves 10 pixels on either side of the text and 5 above and below it.
        return QSize(metrics.horizontalAdvance(text()) + 20, metrics.height() + 10);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen one pixel wide is centred on its path. The inset of half a pixel keeps the whole
        // line inside the widget: at a height of 24 the path runs from 0.5 to 23.5, with a radius
        // of 11.5.
        const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(Palette::line(), 1));
        painter.setBrush(Palette::surface());
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.setFont(Fonts::system(12, QFont::DemiBold));
        painter.setPen(Palette::secondary());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

TitleBar::TitleBar(Workspace& workspace, std::optional<QImage> logo, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace) {
    setObjectName(QStringLiteral("titleBar"));
    // The 7 is the layout's top margin, which leaves 36 for the contents; change both together.
    setFixedHeight(36 + 7);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(38, 7, 29, 0);
    layout->setSpacing(10);

    // Without a usable image no label is made, and the title takes the first place.
    if (logo && !logo->isNull()) {
        m_logo = new QLabel(this);
        m_logo->setObjectName(QStringLiteral("logo"));
        m_logo->setPixmap(templateLogo(*logo, QSizeF(42.75, 19.95), devicePixelRatioF()));
        m_logo->setAccessibleName(QString());
        layout->addWidget(m_logo);
    }
    auto* title = new QLabel(QStringLiteral("打印工作台"), this);
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = Fonts::system(20, QFont::DemiBold);
    // Fixes the size in pixels, whatever unit the font came with.
    titleFont.setPixelSize(20);
    title->setFont(titleFont);
    layout->addWidget(title);
    // Takes up the spare width and so pushes the account button and the model label to the right.
    layout->addStretch(1);

    m_account = new QToolButton(this);
    m_account->setObjectName(QStringLiteral("accountMenu"));
    // Borderless in every state: a raised or pressed frame would stay behind
    // after the menu closes, since the menu takes the mouse while it is open.
    m_account->setAutoRaise(true);
    m_account->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_account->setPopupMode(QToolButton::InstantPopup);
    m_account->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_account->setFont(Fonts::system(14, QFont::Medium));
    m_account->setIcon(Icons::icon(QStringLiteral("person.crop.circle"), Palette::ink(), 16));
    m_menu = new QMenu(m_account);
    MenuButton::setMenu(m_account, m_menu);
    // The menu starts out empty and is filled here each time, before it is shown.
    connect(m_menu, &QMenu::aboutToShow, this, &TitleBar::rebuildMenu);
    layout->addWidget(m_account);
    layout->addWidget(new ModelChip(this));

    connect(&m_workspace.account(), &AppSession::ticketChanged, this, &TitleBar::updateAccount);
    // The session may already have a ticket, for which no signal will come.
    updateAccount();
}

void TitleBar::updateAccount() {
    const auto& ticket = m_workspace.account().ticket();
    // Without a ticket the button is hidden and keeps its old text; the next ticket overwrites
    // text, tooltip and accessible names before anything else can rely on them.
    m_account->setVisible(ticket.has_value());
    if (!ticket)
        return;
    // User names have no length rule: a long one is elided, whole in the tooltip.
    const QString shown = m_account->fontMetrics().elidedText(ticket->user, Qt::ElideMiddle, 220);
    // A button takes a single "&" as the mark of a shortcut key, so "R&D" is set as "R&&D" to read
    // correctly. The doubling works on a copy and comes after eliding, so that the width and the
    // tooltip comparison below use the name as it is shown.
    m_account->setText(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_account->setToolTip(shown == ticket->user ? QString() : ticket->user);
    m_account->setAccessibleName(ticket->user);
    m_menu->setAccessibleName(ticket->user);
}

void TitleBar::rebuildMenu() {
    // Also deletes the actions the menu made last time, and their connections with them.
    m_menu->clear();
    AccountMenu::Inputs inputs;
    // Before the first snapshot the field keeps the default that Inputs gives it.
    if (const auto& snapshot = m_workspace.monitor().snapshot())
        inputs.authenticated = snapshot->authenticated;
    const auto& ticket = m_workspace.account().ticket();
    // False without a ticket, which is tested first because there is nothing to read otherwise.
    inputs.legacy = ticket && ticket->legacy;
    inputs.busy = m_workspace.busy();
    inputs.draftReady = m_workspace.queue().draftReady();
    inputs.unbinding = m_workspace.unbinding();
    inputs.renewing = m_workspace.renewingRecovery();
    Workspace& workspace = m_workspace;
    for (const AccountMenu::Item& item : AccountMenu::items(inputs)) {
        // Dividers are finished here and never reach the switch; their case at its end only keeps
        // the switch complete.
        if (item.action == AccountMenu::Action::Divider) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(item.text);
        // Whether an entry can be used was decided by AccountMenu::items() from the inputs above;
        // a disabled one stays visible.
        action->setEnabled(item.enabled);
        switch (item.action) {
        case AccountMenu::Action::Bind:
            connect(action, &QAction::triggered, &workspace,
                    [&workspace] { workspace.setShowBinding(true); });
            break;
        case AccountMenu::Action::Unbind:
            connect(action, &QAction::triggered, &workspace,
                    [&workspace] { workspace.setShowUnbinding(true); });
            break;
        case AccountMenu::Action::RenewRecovery:
            connect(action, &QAction::triggered, &workspace, [&workspace] { workspace.renewRecovery(); });
            break;
        case AccountMenu::Action::ExportAll:
            // Export and restore share one call; the flag is false here and true for the restore
            // entry.
            connect(action, &QAction::triggered, &workspace, [&workspace] { workspace.transfer(false); });
            break;
        case AccountMenu::Action::ChoosePreRestoreCopy:
            connect(action, &QAction::triggered, &workspace,
                    [&workspace] { workspace.choosePreRestoreCopy(); });
            break;
        case AccountMenu::Action::Restore:
            connect(action, &QAction::triggered, &workspace, [&workspace] { workspace.transfer(true); });
            break;
        case AccountMenu::Action::SignOut:
            // Goes to the session directly; the button then follows through ticketChanged.
            connect(action, &QAction::triggered, &workspace, [&workspace] { workspace.account().signOut(); });
            break;
        case AccountMenu::Action::Divider:
            break;
        }
    }
}

#include "moc_titlebar.cpp"
