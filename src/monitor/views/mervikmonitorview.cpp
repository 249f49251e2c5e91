/*
 * Shows the printer monitor as one of three pages, loading, failed or dashboard, and opens a panel
 * for a picked card. Changes in the monitor, the production book, the sign-in, the time zone or
 * the unbinding flag all end in redraw(), which works out the page facts and pushes them to
 * widgets built once in the constructor. The grid makes cards on demand and asks fillCard() for
 * their contents by position, so its count must match the snapshot. An open panel gets the newer
 * printer record from the same redraw().
 */
#include "monitor/views/mervikmonitorview.h"

#include "account/appsession.h"
#include "account/monitormodel.h"
#include "data/productionmodel.h"
#include "look/card.h"
#include "look/followcontent.h"
#include "look/fonts.h"
#include "look/icons.h"
#include "look/kit.h"
#include "look/monitorlogo.h"
#include "look/palette.h"
#include "look/quietbutton.h"
#include "monitor/monitorrefreshloop.h"
#include "monitor/printercardfacts.h"
#include "monitor/printercontrol.h"
#include "monitor/views/printercardview.h"
#include "monitor/views/printerpanel.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The maker's logo fitted into its frame with a margin of 3; an empty frame
// when the logo is missing.
class BrandMark : public QWidget {
public:
    explicit BrandMark(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(78, 44);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const std::optional<QImage>& logo = MonitorLogo::image();
        if (!logo)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The margins leave 72 by 38: a 200 by 100 logo is scaled to 72 by 36 and drawn from x 3,
        // y 4. Fractions are kept so that the centring isn't rounded.
        const QRectF frame = QRectF(rect()).adjusted(3, 3, -3, -3);
        const QSizeF fitted = QSizeF(logo->size()).scaled(frame.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRectF(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted),
                          *logo);
    }
};
} // namespace

// A filled circle of the connection's colour.
class MonitorStatusDot : public QWidget {
public:
    explicit MonitorStatusDot(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(7, 7);
    }
    void setColour(const QColor& colour) {
        m_colour = colour;
        update();
    }
    const QColor& colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    // Invalid until the first setColour(); the view's constructor ends in redraw(), which sets it
    // before the dot can be painted.
    QColor m_colour;
};

// The icon, title and detail of the failed and the empty state, centred in
// the space left.
class MonitorEmptyBlock : public QWidget {
public:
    // The symbol "printer" selects the logo mark; any other name is drawn as an icon. The title is
    // fixed here, while the detail changes through setDetail().
    MonitorEmptyBlock(const QString& title, const QString& symbol, QWidget* parent)
        : QWidget(parent) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(22, 22, 22, 22);
        outer->addStretch(1);
        auto* stack = new QVBoxLayout;
        stack->setSpacing(8);
        if (symbol == QLatin1String("printer")) {
            auto* mark = new BrandMark(this);
            mark->setObjectName(QStringLiteral("brandMark"));
            stack->addWidget(mark, 0, Qt::AlignHCenter);
        } else {
            auto* icon = new QLabel(this);
            icon->setPixmap(Icons::pixmap(symbol, 31, Palette::accent(), devicePixelRatioF()));
            stack->addWidget(icon, 0, Qt::AlignHCenter);
        }
        auto* heading = makeLabel(Fonts::system(17, QFont::DemiBold), Palette::ink(), this);
        heading->setText(title);
        stack->addWidget(heading, 0, Qt::AlignHCenter);
        m_detail = makeLabel(Fonts::system(14, QFont::Normal), Palette::secondary(), this);
        m_detail->setAlignment(Qt::AlignHCenter);
        m_detail->setWordWrap(true);
        stack->addWidget(m_detail);
        outer->addLayout(stack);
        outer->addStretch(1);
    }
    void setDetail(const QString& detail) { m_detail->setText(detail); }
    QString detail() const { return m_detail->text(); }

private:
    QLabel* m_detail;
};

// The cards in columns at least 273 wide and 12 apart, rows 12 apart, as
// many columns as the width allows. Cards are made only for the rows that
// have come into view and are then kept by position: a refresh fills them
// again in place.
class PrinterGrid : public QWidget {
public:
    static constexpr int minimumColumn = 273;
    static constexpr int gap = 12;

    // `fill` gives the card at a position its printer.
    PrinterGrid(QScrollArea* scroll, std::function<void(PrinterCardView*, int)> fill,
                std::function<void(int)> select)
        : QWidget(scroll)
        , m_scroll(scroll)
        , m_fill(std::move(fill))
        , m_select(std::move(select)) {
        // Cards are made on demand, so each scroll step must look for rows that have just come
        // into view.
        connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { arrange(); });
    }

    // Cards past the new end go; the others are refilled where they stand, so a card's position
    // and focus outlast a refresh even when its printer changes. Places without a card stay null
    // for arrange() to fill. The snapshot behind m_fill must already hold `count` printers.
    void setCount(int count) {
        while (int(m_cards.size()) > count) {
            delete m_cards.back();
            m_cards.pop_back();
        }
        m_cards.resize(size_t(count), nullptr);
        for (size_t i = 0; i < m_cards.size(); ++i) {
            if (m_cards[i])
                m_fill(m_cards[i], int(i));
        }
        // Comes after the refill, since arrange() fills the cards it makes and they would
        // otherwise be filled twice.
        arrange();
    }

    // The cards made so far, in grid order.
    std::vector<PrinterCardView*> built() const {
        std::vector<PrinterCardView*> cards;
        for (PrinterCardView* card : m_cards) {
            if (card)
                cards.push_back(card);
        }
        return cards;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        arrange();
    }
    // A focused card leaves the arrow keys to the grid: they move the focus
    // to the neighbouring card, made first when it has not been yet.
    void keyPressEvent(QKeyEvent* event) override {
        const auto focused = std::find(m_cards.begin(), m_cards.end(), focusWidget());
        int step = 0;
        switch (event->key()) {
        case Qt::Key_Left:
            step = -1;
            break;
        case Qt::Key_Right:
            step = 1;
            break;
        // Up and down keep the column by moving a whole row, using the column count from the last
        // arrange().
        case Qt::Key_Up:
            step = -m_columns;
            break;
        case Qt::Key_Down:
            step = m_columns;
            break;
        default:
            break;
        }
        // Keys the grid doesn't use go to the base class, which leaves them for the parent widget.
        if (step == 0 || focused == m_cards.end() || event->modifiers() != Qt::NoModifier) {
            QWidget::keyPressEvent(event);
            return;
        }
        // Left and right run on across row ends. With 3 columns and 7 cards, down from position 5
        // gives 8, which is outside, so the focus stays.
        const int target = int(focused - m_cards.begin()) + step;
        if (target >= 0 && target < int(m_cards.size())) {
            const int row = target / m_columns;
            const int rowHeight = PrinterCardView::cardHeight + gap;
            // The point is the middle of the target row and the margin half a card, so the row's
            // full height scrolls into view.
            m_scroll->ensureVisible(0, row * rowHeight + PrinterCardView::cardHeight / 2, 0,
                                    PrinterCardView::cardHeight / 2);
            arrange();
            if (PrinterCardView* card = m_cards[size_t(target)])
                card->setFocus(Qt::OtherFocusReason);
        }
        // Accepted even when the target lies outside, so the scroll area doesn't scroll on the
        // same key.
        event->accept();
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        arrange();
    }

private:
    // Places the cards and makes the missing ones down to one row past the view. It runs on each
    // resize, scroll, show and change of count; calling it again with nothing changed gives the
    // same layout.
    void arrange() {
        const int available = std::max(width(), minimumColumn);
        // n columns take n * 273 + (n - 1) * 12, so adding one gap to the width and dividing by
        // 285 gives the largest n that fits. A width of 1001 gives 1013 / 285 = 3 columns, each
        // (1001 - 24) / 3 = 325 wide.
        const int columns = std::max(1, (available + gap) / (minimumColumn + gap));
        m_columns = columns;
        const int cardWidth = (available - gap * (columns - 1)) / columns;
        // Spare pixels go to both sides, keeping the grid centred.
        const int used = cardWidth * columns + gap * (columns - 1);
        // At a width of 1001 the columns use 999, so the grid starts at 1.
        const int left = (available - used) / 2;
        const int rowHeight = PrinterCardView::cardHeight + gap;
        // The rows in view, and one more below, so scrolling meets ready cards.
        const int top = m_scroll->verticalScrollBar()->value();
        const int lastVisibleRow = (top + m_scroll->viewport()->height()) / rowHeight + 1;
        for (size_t i = 0; i < m_cards.size(); ++i) {
            const int row = int(i) / columns;
            const int column = int(i) % columns;
            // Row numbers never fall as i grows, so the cards made form an unbroken run from
            // position 0, and the one before a new card is there for the Tab order. Rows already
            // scrolled past are made as well.
            if (!m_cards[i]) {
                if (row > lastVisibleRow)
                    continue;
                auto* card = new PrinterCardView(this);
                // Captured by value: the card keeps its position for life, so the index stays
                // right even when a refresh gives it another printer.
                const int index = int(i);
                connect(card, &PrinterCardView::selected, this, [this, index] { m_select(index); });
                m_fill(card, index);
                // A child added to a widget that is already visible stays hidden until it is
                // shown.
                card->show();
                // Cards made later still take their place in the Tab order.
                if (i > 0 && m_cards[i - 1])
                    setTabOrder(m_cards[i - 1], card);
                m_cards[i] = card;
            }
            m_cards[i]->setGeometry(left + column * (cardWidth + gap), row * rowHeight, cardWidth,
                                    PrinterCardView::cardHeight);
        }
        // Rounded up: 7 cards in 3 columns take 3 rows, with 2 gaps between them.
        const int rows = (int(m_cards.size()) + columns - 1) / columns;
        const int height = rows > 0 ? rows * PrinterCardView::cardHeight + (rows - 1) * gap : 0;
        // The minimum height covers rows not yet made, so the scroll bar has its full range from
        // the start.
        if (minimumHeight() != height)
            setMinimumHeight(height);
    }

    QScrollArea* m_scroll;
    std::function<void(PrinterCardView*, int)> m_fill;
    std::function<void(int)> m_select;
    std::vector<PrinterCardView*> m_cards;
    // Set by arrange() and read by the arrow keys; at least 1, so dividing by it is defined.
    int m_columns = 1;
};

// Builds all pages once; redraw() later switches between them and fills them. The model,
// production and account objects are held by reference and must outlive the view.
MervikMonitorView::MervikMonitorView(MonitorModel& model, ProductionModel& production, AppSession& account,
                                     QString owner, bool unbinding, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_production(production)
    , m_account(account)
    , m_owner(std::move(owner))
    , m_unbinding(unbinding)
    , m_zone(MonitorPageFacts::shanghai())
    , m_loop(new MonitorRefreshLoop(model, account, this)) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(28, 13, 28, 18);
    page->setSpacing(15);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(2, 0, 2, 0);
    header->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    auto* title = makeLabel(Fonts::system(31, QFont::DemiBold), Palette::ink(), this);
    title->setText(QStringLiteral("打印机监控"));
    titles->addWidget(title);
    auto* brand = makeLabel(Fonts::system(14, QFont::Normal), Palette::secondary(), this);
    brand->setText(QStringLiteral("Mervik Quessa · 3D 打印中台"));
    titles->addWidget(brand);
    header->addLayout(titles);
    header->addStretch(1);
    m_web = new QuietButton(QStringLiteral("打开网页版"), false, this);
    m_web->setSymbol(QStringLiteral("arrow.up.right"));
    connect(m_web, &QAbstractButton::clicked, this,
            [this] { QDesktopServices::openUrl(m_account.origin()); });
    header->addWidget(m_web);
    m_bind = new QuietButton(QString(), false, this);
    connect(m_bind, &QAbstractButton::clicked, this, &MervikMonitorView::onBind);
    header->addWidget(m_bind);
    m_refresh = new QuietButton(QStringLiteral("刷新状态"), true, this);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_model.refresh(m_account, false); });
    header->addWidget(m_refresh);
    page->addLayout(header);

    m_pages = new QStackedWidget(this);
    page->addWidget(m_pages, 1);

    // Loading.
    m_loading = new QWidget(m_pages);
    auto* loading = new QVBoxLayout(m_loading);
    loading->addStretch(1);
    auto* spinner = new QProgressBar(m_loading);
    // An empty range turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loading->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* loadingText = makeLabel(Fonts::system(14, QFont::Normal), Palette::secondary(), m_loading);
    loadingText->setText(QStringLiteral("正在读取 Mervik 监控…"));
    loading->addWidget(loadingText, 0, Qt::AlignHCenter);
    loading->addStretch(1);
    m_pages->addWidget(m_loading);

    // Failed.
    m_failed = new MonitorEmptyBlock(QStringLiteral("无法读取打印机状态"),
                                     QStringLiteral("wifi.exclamationmark"), m_pages);
    m_pages->addWidget(m_failed);

    // Dashboard.
    m_dashboard = new QWidget(m_pages);
    auto* dashboard = new QVBoxLayout(m_dashboard);
    dashboard->setContentsMargins(0, 0, 0, 0);
    dashboard->setSpacing(12);
    auto* status = new Card(m_dashboard);
    auto* statusLine = new QHBoxLayout(status);
    statusLine->setContentsMargins(12, 12, 12, 12);
    statusLine->setSpacing(7);
    m_dot = new MonitorStatusDot(status);
    statusLine->addWidget(m_dot);
    m_connection = makeLabel(Fonts::system(14, QFont::DemiBold), Palette::secondary(), status);
    statusLine->addWidget(m_connection);
    statusLine->addStretch(1);
    m_updated = makeLabel(Fonts::system(14, QFont::Normal), Palette::secondary(), status);
    statusLine->addWidget(m_updated);
    m_count = makeLabel(Fonts::system(14, QFont::Normal), Palette::secondary(), status);
    statusLine->addWidget(m_count);
    dashboard->addWidget(status);
    m_notice = makeLabel(Fonts::system(12, QFont::Normal), Palette::secondary(), m_dashboard);
    m_notice->setWordWrap(true);
    dashboard->addWidget(m_notice);
    m_scroll = new QScrollArea(m_dashboard);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Lets the grid take the viewport's width, from which it works out its columns.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    followTabFocus(m_scroll);
    m_grid = new PrinterGrid(
        m_scroll, [this](PrinterCardView* card, int index) { fillCard(card, index); },
        [this](int index) { select(index); });
    m_scroll->setWidget(m_grid);
    // Set after setWidget, which turns the fill on.
    m_grid->setAutoFillBackground(false);
    dashboard->addWidget(m_scroll, 1);
    m_empty = new MonitorEmptyBlock(QStringLiteral("暂无打印机数据"), QStringLiteral("printer"), m_dashboard);
    // Has the same stretch as the scroll area; redraw() shows at most one of the two, and that one
    // gets the space.
    dashboard->addWidget(m_empty, 1);
    m_pages->addWidget(m_dashboard);

    connect(&m_model, &MonitorModel::snapshotChanged, this, &MervikMonitorView::redraw);
    connect(&m_model, &MonitorModel::failureChanged, this, &MervikMonitorView::redraw);
    connect(&m_model, &MonitorModel::busyChanged, this, &MervikMonitorView::redraw);
    connect(&m_production, &ProductionModel::bookChanged, this, &MervikMonitorView::redraw);
    connect(&m_account, &AppSession::ticketChanged, this, &MervikMonitorView::redraw);
    // The signals only report later changes, so the present state is drawn here.
    redraw();
}

MervikMonitorView::~MervikMonitorView() = default;

void MervikMonitorView::setUnbinding(bool unbinding) {
    if (m_unbinding == unbinding)
        return;
    m_unbinding = unbinding;
    redraw();
}

void MervikMonitorView::setTimeZone(const QTimeZone& zone) {
    m_zone = zone;
    redraw();
}

void MervikMonitorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The refresh loop runs while the page is shown; hideEvent() stops it.
    m_loop->start();
}

void MervikMonitorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_loop->stop();
}

void MervikMonitorView::redraw() {
    // The facts are taken from all inputs at once, so buttons, page and texts describe the same
    // moment.
    m_facts = MonitorPageFacts::from(
        {m_model.snapshot(), m_model.failure(), m_model.busy(), m_account.ticket().has_value(), m_unbinding},
        m_zone);
    const MonitorPageFacts& facts = m_facts;

    m_web->setVisible(facts.webPlatformShown);
    m_bind->setVisible(facts.bindButton != MonitorPageFacts::BindButton::None);
    const bool rebind = facts.bindButton == MonitorPageFacts::BindButton::Rebind;
    m_bind->setText(rebind ? QStringLiteral("换绑拓竹账号") : QStringLiteral("绑定拓竹账号"));
    m_bind->setSymbol(rebind ? QStringLiteral("arrow.triangle.2.circlepath") : QStringLiteral("link"));
    m_bind->setProminent(!rebind);
    m_bind->setEnabled(facts.bindEnabled);
    m_refresh->setEnabled(facts.refreshEnabled);

    switch (facts.content) {
    case MonitorPageFacts::Content::Loading:
        m_pages->setCurrentWidget(m_loading);
        break;
    case MonitorPageFacts::Content::Failed:
        m_failed->setDetail(m_model.failure().value_or(QString()));
        m_pages->setCurrentWidget(m_failed);
        break;
    case MonitorPageFacts::Content::Dashboard:
        m_pages->setCurrentWidget(m_dashboard);
        break;
    }
    m_dot->setColour(facts.dotColour());
    m_connection->setText(facts.connectionText);
    m_updated->setVisible(facts.updateText.has_value());
    m_updated->setText(facts.updateText.value_or(QString()));
    m_count->setText(facts.countText);
    m_notice->setVisible(facts.noticeText.has_value());
    m_notice->setText(facts.noticeText.value_or(QString()));
    m_scroll->setVisible(facts.hasPrinters);
    // The snapshot test keeps this block from reporting an empty list before there is a list at
    // all.
    m_empty->setVisible(m_model.snapshot() && !facts.hasPrinters);
    m_empty->setDetail(facts.emptyDetail);
    updateCards();
    updatePanel();
}

void MervikMonitorView::updateCards() {
    // Without a snapshot the count is 0, which deletes the cards; otherwise it keeps the positions
    // that fillCard() gets within the printer list.
    m_grid->setCount(m_model.snapshot() ? int(m_model.snapshot()->printers.size()) : 0);
}

// Needs a snapshot with a printer at `index`. The card's facts also depend on whether a failure is
// present and on the book's printer preferences, which is why a change in either has to refill the
// cards.
void MervikMonitorView::fillCard(PrinterCardView* card, int index) {
    const MonitoredPrinter& printer = m_model.snapshot()->printers.at(size_t(index));
    card->setPrinter(printer, PrinterCardFacts::from(printer, m_model.failure().has_value(),
                                                     m_production.book().printerPreferences));
}

std::vector<PrinterCardView*> MervikMonitorView::cards() const {
    return m_grid->built();
}

// One panel at a time: a press is ignored while m_panel is set, and so is a position the current
// snapshot doesn't have.
void MervikMonitorView::select(int index) {
    if (m_panel || !m_model.snapshot() || index < 0 || size_t(index) >= m_model.snapshot()->printers.size())
        return;
    // A copy, since the snapshot can be replaced while the panel is open and updatePanel() needs
    // the chosen printer to build the next sheet.
    m_selected = m_model.snapshot()->printers[size_t(index)];
    const PrinterControl::Sheet sheet =
        PrinterControl::sheet(*m_selected, m_model.snapshot(), m_model.failure(), m_production.book());
    // Made before the panel because the panel's callbacks capture it, and so without a parent at
    // first.
    auto* control = new PrinterControl(m_account, m_model, m_production, m_selected->id(), m_owner);
    auto* panel = new PrinterPanel(
        sheet.printer, sheet.available, sheet.appearance,
        [control](const PrinterAppearance& appearance) { return control->save(appearance); },
        [control](const RequestBody& body) { return control->send(body); }, this);
    // The requests live and die with their sheet.
    control->setParent(panel);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Forgetting the selection makes updatePanel() skip a panel that has finished but isn't
    // deleted yet.
    connect(panel, &QDialog::finished, this, [this] { m_selected.reset(); });
    m_panel = panel;
    // open() returns at once, so redraw() goes on behind the panel and keeps it up to date.
    panel->open();
}

void MervikMonitorView::updatePanel() {
    if (!m_panel || !m_selected)
        return;
    const PrinterControl::Sheet sheet =
        PrinterControl::sheet(*m_selected, m_model.snapshot(), m_model.failure(), m_production.book());
    // The sheet's appearance isn't handed on, so a refresh leaves unsaved edits in the panel
    // alone.
    m_panel->setPrinter(sheet.printer, sheet.available);
}

#include "moc_mervikmonitorview.cpp"
