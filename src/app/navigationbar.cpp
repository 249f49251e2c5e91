/*
 * Lays out and paints the row of page buttons and reports clicks on them. NavigationBar makes a
 * button for each page in WorkspacePages::all() and emits pageClicked(), while its owner settles
 * the current page through setCurrent(). A PageButton paints itself from its checked state and
 * badge count. Its sizeHint() must add up the same paddings and fonts that paintEvent() uses, or
 * the drawn content no longer fits.
 */
#include "app/navigationbar.h"

#include "look/fonts.h"
#include "look/icons.h"
#include "look/palette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// There is no default case, so compilers that check enum switches can warn here when a page is
// added. A value outside the cases gives an empty name.
QString symbol(WorkspacePage page) {
    switch (page) {
    case WorkspacePage::Monitor:
        return QStringLiteral("waveform.path");
    case WorkspacePage::Queue:
        return QStringLiteral("cart");
    case WorkspacePage::Library:
        return QStringLiteral("square.grid.2x2");
    case WorkspacePage::Products:
    case WorkspacePage::Operations:
        return QStringLiteral("shippingbox");
    case WorkspacePage::Planning:
        return QStringLiteral("calendar");
    case WorkspacePage::History:
        return QStringLiteral("clock.arrow.circlepath");
    }
    return {};
}

// Logical pixels shared by sizeHint() and paintEvent(); a change to the layout in one has to be
// made in the other.
constexpr int symbolSize = 15;
constexpr int spacing = 6;
constexpr int padX = 10;
constexpr int padY = 7;
constexpr int badgePadX = 5;
constexpr int badgePadY = 2;

} // namespace

PageButton::PageButton(WorkspacePage page, QWidget* parent)
    : QAbstractButton(parent)
    , m_page(page) {
    setCheckable(true);
    // Buttons do not uncheck each other; NavigationBar::setCurrent() sets the checked state of the
    // whole row.
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    // The Tab key reaches the button but a click does not focus it, so clicking does not bring up
    // the dotted focus outline.
    setFocusPolicy(Qt::TabFocus);
    setText(WorkspacePages::rawValue(page));
    setAccessibleName(text());
    // The checked label is drawn in a heavier weight and can be wider, so the layout has to ask
    // for the size again.
    connect(this, &QAbstractButton::toggled, this, [this] { updateGeometry(); });
}

void PageButton::setBadge(int count) {
    if (m_badge == count)
        return;
    m_badge = count;
    // More digits, or a badge that comes or goes, change the width, so the layout needs telling as
    // well as the painting.
    updateGeometry();
    update();
}

QString PageButton::badgeText() const {
    return m_badge >= 1 ? QString::number(m_badge) : QString();
}

QFont PageButton::labelFont() const {
    return Fonts::system(14, isChecked() ? QFont::DemiBold : QFont::Medium);
}

QSize PageButton::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    // The right padding is added on return. A label 40 wide without a badge gives 10 + 15 + 6 + 40
    // + 10 = 81; a badge with digits 8 wide adds 6 + 5 * 2 + 8 = 24.
    int width = padX + symbolSize + spacing + metrics.horizontalAdvance(text());
    if (!badgeText().isEmpty()) {
        const QFontMetrics digits(Fonts::monospacedDigits(labelFont()));
        width += spacing + badgePadX * 2 + digits.horizontalAdvance(badgeText());
    }
    // Every button keeps room for a badge's height, so the row does not grow
    // when the first plate is queued and the pages below do not move.
    int height = symbolSize;
    // Both weights are measured whatever the present state, so checking a button does not change
    // its height.
    for (QFont::Weight weight : {QFont::Medium, QFont::DemiBold}) {
        const QFont font = Fonts::system(14, weight);
        height = std::max({height, QFontMetrics(font).height(),
                           QFontMetrics(Fonts::monospacedDigits(font)).height() + badgePadY * 2});
    }
    return QSize(width + padX, height + padY * 2);
}

void PageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool current = isChecked();
    if (current) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, Palette::tint());
    }
    if (hasFocus()) {
        painter.setPen(QPen(Palette::accent(), 1, Qt::DotLine));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
    const QColor colour = current ? Palette::accent() : Palette::secondary();
    int x = padX;
    // The device pixel ratio lets the icon be made for a scaled screen, while the positions here
    // stay in logical pixels.
    const QPixmap icon = Icons::pixmap(symbol(m_page), symbolSize, colour, devicePixelRatioF());
    painter.drawPixmap(x, (height() - symbolSize) / 2, icon);
    x += symbolSize + spacing;

    painter.setFont(labelFont());
    painter.setPen(colour);
    const QFontMetrics metrics(labelFont());
    const int textWidth = metrics.horizontalAdvance(text());
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    x += textWidth + spacing;

    const QString badge = badgeText();
    if (!badge.isEmpty()) {
        const QFont digitsFont = Fonts::monospacedDigits(labelFont());
        const QFontMetrics digits(digitsFont);
        // Centred vertically: digits 16 high in a button 34 high give a top of (34 - 16 - 4) / 2 =
        // 7 and a height of 20, leaving 7 below.
        const QRectF capsule(x, (height() - digits.height() - badgePadY * 2) / 2.0,
                             digits.horizontalAdvance(badge) + badgePadX * 2,
                             digits.height() + badgePadY * 2);
        QPainterPath shape;
        shape.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.fillPath(shape, Palette::surface());
        painter.setFont(digitsFont);
        // fillPath() leaves the pen alone, so the digits take the label's colour.
        painter.drawText(capsule, Qt::AlignCenter, badge);
    }
}

NavigationBar::NavigationBar(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("navigation"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(28, 0, 28, 13);
    layout->setSpacing(4);
    for (WorkspacePage page : WorkspacePages::all()) {
        auto* button = new PageButton(page, this);
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            // Clicking the current page keeps it checked.
            button->setChecked(true);
            // The bar does not move the current page itself. After a click on another page, the
            // old button stays checked too until setCurrent() is called.
            Q_EMIT pageClicked(button->page());
        });
        layout->addWidget(button);
        m_buttons.append(button);
    }
    layout->addStretch(1);
}

void NavigationBar::setCurrent(WorkspacePage page) {
    // Goes through the whole row, so the previous page's button is unchecked in the same pass.
    for (PageButton* button : std::as_const(m_buttons))
        button->setChecked(button->page() == page);
}

void NavigationBar::setQueueCount(int plates) {
    // Needs the queue page to be in WorkspacePages::all(), since button() returns null for a page
    // without a button.
    button(WorkspacePage::Queue)->setBadge(plates);
}

PageButton* NavigationBar::button(WorkspacePage page) const {
    for (PageButton* button : m_buttons) {
        if (button->page() == page)
            return button;
    }
    return nullptr;
}

#include "moc_navigationbar.cpp"
