/*
 * Mirrors the queue model in a scrolling list that makes its costly row widgets only near the
 * visible part. Each model row has a slot at the same index in m_slots and in the list's layout,
 * and the model's signals change both together. fill() runs from a zero timer and turns slots near
 * the view into rows through ensureRow(), within a time budget. Timeline changes are gathered the
 * same way and given to the rows already made. refreshState() switches between the list and the
 * empty drop area and turns the controls off while the host is busy.
 */
#include "queue/views/queuepage.h"

#include "data/productionmodel.h"
#include "look/card.h"
#include "look/elidedlabel.h"
#include "look/filedialogs.h"
#include "look/followcontent.h"
#include "look/fonts.h"
#include "look/iconbutton.h"
#include "look/icons.h"
#include "look/kit.h"
#include "look/palette.h"
#include "look/quietbutton.h"
#include "look/shapes.h"
#include "queue/printqueue.h"
#include "queue/queuehost.h"
#include "queue/views/queuebanner.h"
#include "queue/views/swapsettingscard.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// How long one event-loop turn may spend making rows: well inside a frame,
// so the window keeps painting and taking input while a long queue fills.
constexpr qint64 fillBudgetNanoseconds = 4'000'000;

// The frame and both backgrounds go, so the card behind shows through. The content is resized with
// the viewport, which lets its texts wrap to the width instead of needing the horizontal bar that
// is turned off.
void makeClear(QScrollArea* scroll) {
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
}

// The reasons of the plates not read: as tall as their lines at the area's
// width while the page has room; on a short window, with a reason for each
// of many slices, it gives way down to a few lines and scrolls, rather than
// cutting its lines or pushing the list out of the window.
class ReasonScroll : public QScrollArea {
public:
    explicit ReasonScroll(QWidget* parent)
        : QScrollArea(parent) {
        makeClear(this);
        followTabFocus(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The height belongs to the width of the moment and is out of date once that changes, which is
    // why resizeEvent() reports a new geometry. The width of 0 leaves the width to the layout.
    QSize sizeHint() const override {
        const QWidget* content = widget();
        return {0, content ? content->heightForWidth(width()) : 0};
    }
    // Three lines at most, and less when the text is shorter: at a line spacing of 15, five lines
    // may shrink from 75 to 45, while a single line keeps its 15.
    QSize minimumSizeHint() const override {
        const QWidget* content = widget();
        return {0, content ? std::min(sizeHint().height(), 3 * content->fontMetrics().lineSpacing()) : 0};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // The lines the text takes follow the width.
        if (widget() && widget()->heightForWidth(width()) != height())
            updateGeometry();
    }
};

// The tile under the last row: the whole area opens the file panel.
class AddTile : public QAbstractButton {
public:
    explicit AddTile(QWidget* parent)
        : QAbstractButton(parent) {
        setText(QStringLiteral("点击选择或拖入切片"));
        setObjectName(QStringLiteral("addTile"));
        setMinimumHeight(46);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return {200, 46}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            painter.setOpacity(0.4);
        else if (isDown())
            painter.fillRect(rect(), Palette::tint());
        const QFont font = Fonts::system(13, QFont::DemiBold);
        const QFontMetrics metrics(font);
        const int symbol = 14;
        const int textWidth = metrics.horizontalAdvance(text());
        const int total = symbol + 6 + textWidth;
        // Symbol, gap of 6 and text are centred as one group: with a text 100 wide in a tile of
        // 400, the group is 120 and starts at 140.
        const int x = (width() - total) / 2;
        // The label keeps to the top 46 pixels although the tile stretches to fill the list: y is
        // 23 in a tile 46 high and also in one 300 high.
        const int y = std::min(height(), 46) / 2;
        painter.drawPixmap(
            x, y - symbol / 2,
            Icons::pixmap(QStringLiteral("plus"), symbol, Palette::accent(), devicePixelRatioF()));
        painter.setFont(font);
        painter.setPen(Palette::accent());
        painter.drawText(QRect(x + symbol + 6, y - metrics.height() / 2, textWidth + 2, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The empty queue's drop area: one button over the whole area, its label
// centred above a free strip for the library button.
class EmptyDropArea : public QAbstractButton {
public:
    explicit EmptyDropArea(QWidget* parent)
        : QAbstractButton(parent) {
        setObjectName(QStringLiteral("emptyArea"));
        setText(QStringLiteral("点击选择或拖入 3MF 文件"));
        setCursor(Qt::PointingHandCursor);
        // 140 for the labels plus the 28 that the layout below keeps free at the foot.
        setMinimumHeight(140 + 28);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 28);
        layout->setSpacing(9);
        layout->addStretch(1);
        auto* tile = new QLabel(this);
        tile->setFixedSize(52, 52);
        tile->setAlignment(Qt::AlignCenter);
        tile->setPixmap(Icons::pixmap(QStringLiteral("square.and.arrow.down"), 27, Palette::accent(),
                                      devicePixelRatioF()));
        tile->setObjectName(QStringLiteral("emptyTile"));
        tile->setStyleSheet(QStringLiteral("#emptyTile { background: %1; border-radius: 15px; }")
                                .arg(Palette::tint().name()));
        layout->addWidget(tile, 0, Qt::AlignHCenter);
        layout->addWidget(makeLabel(text(), Fonts::system(17, QFont::DemiBold), Palette::ink(), this), 0,
                          Qt::AlignHCenter);
        layout->addWidget(
            makeLabel(QStringLiteral("支持单盘和多盘切片"), Fonts::system(12), Palette::secondary(), this), 0,
            Qt::AlignHCenter);
        layout->addStretch(1);
        // The mouse passes through the labels, so a press on the text or the symbol is a press on
        // the whole area.
        for (QLabel* label : findChildren<QLabel*>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Only remembered here. resizeEvent() places the button, outside the layout, so it has to be
    // set before the area gets its size.
    void setFootButton(QWidget* button) { m_foot = button; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Palette::canvas();
        fill.setAlphaF(0.7);
        const QRectF inner = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // One shape serves the fill, the dashed outline and the pressed tint, so the three stay
        // aligned.
        const QPainterPath shape = Shapes::continuousRect(inner, 12.5);
        painter.fillPath(shape, fill);
        QPen pen(Palette::line(), 1);
        pen.setDashPattern({5, 4});
        painter.setPen(pen);
        painter.drawPath(shape);
        if (isDown()) {
            QColor pressed = Palette::tint();
            pressed.setAlphaF(0.5);
            painter.fillPath(shape, pressed);
        }
    }
    void resizeEvent(QResizeEvent* event) override {
        QAbstractButton::resizeEvent(event);
        if (m_foot) {
            const QSize size = m_foot->sizeHint();
            // Centred, 7 above the lower edge: in an area of 600 by 300 a button of 120 by 26
            // lands at 240, 267.
            m_foot->setGeometry((width() - size.width()) / 2, height() - 7 - size.height(), size.width(),
                                size.height());
        }
    }
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QWidget* m_foot = nullptr;
};

} // namespace

// Holds one row's place in the list: a stand-in of about the row's height
// until the row is made.
class QueuePage::RowSlot : public QWidget {
public:
    explicit RowSlot(QWidget* parent)
        : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    // Guesses a height so that the scroll range is about right before the row exists. A made row
    // has its own height, so the guess no longer applies to it.
    void estimate(int copies) {
        if (row)
            return;
        const int lines = std::clamp(copies, 1, 8);
        // Up to eight lines of 15 count, and more copies add one strip of 26: 3 copies add 5 + 45
        // = 50 to the content height, 12 copies add 5 + 120 + 26 = 151. A count below 1 is taken
        // as one line.
        setFixedHeight(QueueRow::contentHeight + 5 + lines * 15 + (copies > 8 ? 26 : 0));
    }
    void take(QueueRow* made) {
        row = made;
        // Lifts the fixed height set by estimate(), which would otherwise hold the row to the
        // guess; from here on the row's own hint rules through the layout.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        layout()->addWidget(made);
    }

    // Null until ensureRow() makes the row. The slot is the row's parent, so deleting the slot
    // deletes the row with it.
    QueueRow* row = nullptr;
};

QueuePage::QueuePage(QueueHost& host, QWidget* parent)
    : QWidget(parent)
    , m_host(host) {
    setObjectName(QStringLiteral("queuePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bannerRow = new QHBoxLayout;
    bannerRow->setContentsMargins(28, 0, 28, 0);
    m_banner = new QueueBanner(host, this);
    bannerRow->addWidget(m_banner);
    layout->addLayout(bannerRow);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(28, 19, 28, 16);
    middle->setSpacing(18);
    auto* queueCard = new Card(this);
    queueCard->setObjectName(QStringLiteral("queueColumn"));
    auto* column = new QVBoxLayout(queueCard);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader(queueCard));
    column->addWidget(makeUnreadBox(queueCard));
    column->addWidget(new Divider(queueCard));
    m_stack = new QStackedWidget(queueCard);
    m_stack->addWidget(makeList(m_stack));
    m_stack->addWidget(makeEmptyArea(m_stack));
    column->addWidget(m_stack, 1);
    middle->addWidget(queueCard, 1);

    auto* settingsScroll = new QScrollArea(this);
    settingsScroll->setObjectName(QStringLiteral("settingsColumn"));
    makeClear(settingsScroll);
    followTabFocus(settingsScroll);
    settingsScroll->setFixedWidth(315);
    auto* holder = new QWidget(settingsScroll);
    holder->setAutoFillBackground(false);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_settings = new SwapSettingsCard(host, holder);
    // The column's width rules; the card's texts wrap to it.
    m_settings->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    holderLayout->addWidget(m_settings);
    holderLayout->addStretch(1);
    settingsScroll->setWidget(holder);
    middle->addWidget(settingsScroll);
    layout->addLayout(middle, 1);

    m_footLayout = new QVBoxLayout;
    m_footLayout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_footLayout);

    PrintQueue& queue = host.queue();
    // Insertions, removals and moves are each carried over to the slots. An unhandled one would
    // shift the indices, and rows would show and act on the wrong plates.
    connect(&queue, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { insertSlots(first, last); });
    connect(&queue, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { removeSlots(first, last); });
    connect(&queue, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int first, int last, const QModelIndex&, int destination) {
                moveSlots(first, last, destination);
            });
    connect(&queue, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { updateSlots(from.row(), to.row()); });
    // Neither a reset nor a layout change is followed row by row here, so all slots are built
    // anew.
    connect(&queue, &QAbstractItemModel::modelReset, this, &QueuePage::resetSlots);
    connect(&queue, &QAbstractItemModel::layoutChanged, this, &QueuePage::resetSlots);
    // One edit can send several of these signals, so they only schedule the timeline; it is
    // computed once when control returns to the event loop.
    connect(&queue, &PrintQueue::platesChanged, this, &QueuePage::scheduleTimeline);
    connect(&queue, &PrintQueue::optionsChanged, this, &QueuePage::scheduleTimeline);
    connect(&queue, &PrintQueue::planIDChanged, this, &QueuePage::scheduleTimeline);
    connect(&host.production(), &ProductionModel::bookChanged, this, &QueuePage::scheduleTimeline);
    connect(&queue, &PrintQueue::hoveredPlateChanged, this, &QueuePage::refreshHover);
    connect(&host, &QueueHost::busyChanged, this, &QueuePage::refreshState);
    connect(&queue, &PrintQueue::unreadRowsChanged, this, &QueuePage::refreshUnread);
    refreshUnread();

    // Computed before the slots exist, because each row takes m_timeline as it stands when the row
    // is made. The counter goes up at each computation, here and in applyTimeline().
    m_timeline = queue.queueTiming();
    ++m_timelineComputations;
    resetSlots();
}

QueuePage::~QueuePage() = default;

QWidget* QueuePage::makeHeader(QWidget* parent) {
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(17, 17, 17, 17);
    row->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(
        makeLabel(QStringLiteral("打印队列"), Fonts::system(20, QFont::DemiBold), Palette::ink(), header));
    m_subtitle = makeLabel(QString(), Fonts::system(12), Palette::secondary(), header);
    titles->addWidget(m_subtitle);
    row->addLayout(titles);
    row->addStretch(1);
    row->addSpacing(6);
    m_clearButton = new QuietButton(QStringLiteral("清空"), false, header);
    m_clearButton->setObjectName(QStringLiteral("clearQueue"));
    row->addWidget(m_clearButton);
    m_addButton = new QuietButton(QStringLiteral("添加文件"), true, header);
    m_addButton->setObjectName(QStringLiteral("addFiles"));
    m_addButton->setSymbol(QStringLiteral("plus"));
    // The button's own shortcut goes off with the button.
    m_addButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    row->addWidget(m_addButton);
    connect(m_clearButton, &QAbstractButton::clicked, this, [this] { m_host.queue().clearQueue(); });
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { selectFiles(); });
    return header;
}

QWidget* QueuePage::makeUnreadBox(QWidget* parent) {
    m_unreadBox = new QWidget(parent);
    m_unreadBox->setObjectName(QStringLiteral("unreadRows"));
    auto* layout = new QVBoxLayout(m_unreadBox);
    layout->setContentsMargins(17, 0, 17, 12);
    layout->setSpacing(2);
    // The list of slices gives way on a narrow window; the lead stays.
    m_unreadLine =
        ElidedLabel::create(QString(), Fonts::system(12, QFont::DemiBold), Palette::accent(), m_unreadBox);
    m_unreadLine->setElideMode(Qt::ElideMiddle);
    layout->addWidget(m_unreadLine);
    m_unreadReasons = new ReasonScroll(m_unreadBox);
    m_unreadReason = makeWrappingLabel(QString(), Fonts::system(12), Palette::secondary(), m_unreadReasons);
    m_unreadReasons->setWidget(m_unreadReason);
    // Comes after setWidget(), which turns the background fill on.
    m_unreadReason->setAutoFillBackground(false);
    // Beside the reasons, so the line above keeps the whole width.
    m_readAgain = new QuietButton(QStringLiteral("重新读取"), false, m_unreadBox);
    m_readAgain->setObjectName(QStringLiteral("readAgain"));
    connect(m_readAgain, &QAbstractButton::clicked, this, [this] { m_host.queue().readUnreadAgain(); });
    auto* reasons = new QHBoxLayout;
    reasons->setSpacing(8);
    reasons->addWidget(m_unreadReasons, 1);
    reasons->addWidget(m_readAgain, 0, Qt::AlignTop);
    layout->addLayout(reasons);
    return m_unreadBox;
}

// The notice decides whether the box is shown at all, the reasons only whether their own area is;
// a notice without reasons leaves the line and the button.
void QueuePage::refreshUnread() {
    const PrintQueue& queue = m_host.queue();
    const UserText::NamedText notice = queue.unreadNotice();
    m_unreadLine->setNamedText(notice);
    m_unreadReason->setText(queue.unreadReasons());
    m_unreadReasons->setVisible(!m_unreadReason->text().isEmpty());
    // A new text can need another height at the same width, and resizeEvent() would not notice
    // that.
    m_unreadReasons->updateGeometry();
    m_unreadBox->setVisible(!notice.text.isEmpty());
}

QWidget* QueuePage::makeList(QWidget* parent) {
    m_scroll = new QScrollArea(parent);
    m_scroll->setObjectName(QStringLiteral("queueList"));
    makeClear(m_scroll);
    followTabFocus(m_scroll);
    m_scroll->setMinimumHeight(80);
    m_listContent = new QWidget(m_scroll);
    m_listContent->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listContent);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    m_addTile = new AddTile(m_listContent);
    // The stretch gives the tile the space left below the rows. Slots are inserted at their row's
    // index, which is never beyond the tile's, so the tile stays last.
    m_listLayout->addWidget(m_addTile, 1);
    m_scroll->setWidget(m_listContent);
    connect(m_addTile, &QAbstractButton::clicked, this, [this] { selectFiles(); });
    // Scrolling brings new slots near the view, and a changed range can mean that slots have
    // moved; scheduleFill() folds a burst of these into one run.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &QueuePage::scheduleFill);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &QueuePage::scheduleFill);
    // A taller viewport shows more slots without a change of the scroll value, so its resizes are
    // watched in eventFilter().
    m_scroll->viewport()->installEventFilter(this);
    return m_scroll;
}

QWidget* QueuePage::makeEmptyArea(QWidget* parent) {
    // Below a long note of plates not read yet, on a short window, the drop
    // area keeps its size and scrolls rather than being cut or pushing the
    // page taller than the window.
    m_emptyScroll = new QScrollArea(parent);
    m_emptyScroll->setObjectName(QStringLiteral("emptyPanel"));
    makeClear(m_emptyScroll);
    followTabFocus(m_emptyScroll);
    m_emptyPanel = new QWidget(m_emptyScroll);
    auto* layout = new QVBoxLayout(m_emptyPanel);
    layout->setContentsMargins(14, 14, 14, 14);
    auto* area = new EmptyDropArea(m_emptyPanel);
    m_emptyArea = area;
    layout->addWidget(area);
    m_libraryButton = new QuietButton(QStringLiteral("从切片库添加"), true, area);
    m_libraryButton->setObjectName(QStringLiteral("addFromLibrary"));
    area->setFootButton(m_libraryButton);
    connect(m_emptyArea, &QAbstractButton::clicked, this, [this] { selectFiles(); });
    connect(m_libraryButton, &QAbstractButton::clicked, this, [this] { m_host.showLibraryPage(); });
    // The panel gets the viewport's width but never less than its minimum height, so on a short
    // window it is the panel that scrolls.
    m_emptyScroll->setWidget(m_emptyPanel);
    // The card shows through, as it does around the drop area on a tall
    // window; the scroll area would fill the panel.
    m_emptyPanel->setAutoFillBackground(false);
    return m_emptyScroll;
}

// Serves two sorts of objects: the list's viewport, for its size, and the buttons of the made
// rows, for the arrow keys. A key that moveButtonFocus() takes stops here; other events go on to
// their widget.
bool QueuePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        scheduleFill();
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() == Qt::NoModifier && moveButtonFocus(static_cast<QWidget*>(watched), key->key()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void QueuePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // fill() gives up while the list is out of sight, so what was asked for meanwhile has to be
    // asked for again.
    scheduleFill();
    // What could not be read when the queue was opened may read now, and
    // is read again after each pause while the page stays shown.
    m_host.queue().setPageShown(true);
}

void QueuePage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_host.queue().setPageShown(false);
}

bool QueuePage::showsEmptyArea() const {
    return m_stack->currentWidget() == m_emptyScroll;
}

// The bar before is deleted, which also takes it out of the layout; null leaves the foot empty.
void QueuePage::setFootBar(QWidget* bar) {
    delete m_footBar;
    m_footBar = bar;
    if (bar)
        m_footLayout->addWidget(bar);
}

// Null both for an index outside the list and for a row not made yet, so callers cannot tell the
// two apart; ensureRow() makes the row instead.
QueueRow* QueuePage::row(int index) const {
    if (index < 0 || index >= static_cast<int>(m_slots.size()))
        return nullptr;
    return m_slots[static_cast<std::size_t>(index)]->row;
}

int QueuePage::madeRows() const {
    return static_cast<int>(std::count_if(m_slots.begin(), m_slots.end(), [](RowSlot* s) { return s->row; }));
}

// Makes the row at once, without regard to the time budget, which lets the arrow keys reach a row
// that fill() has not come to. Calling it again returns the same row; an index outside the list
// gives null.
QueueRow* QueuePage::ensureRow(int index) {
    if (index < 0 || index >= static_cast<int>(m_slots.size()))
        return nullptr;
    RowSlot* slot = m_slots[static_cast<std::size_t>(index)];
    if (slot->row)
        return slot->row;
    const PrintQueue& queue = m_host.queue();
    const Plate& plate = queue.plates()[static_cast<std::size_t>(index)];
    // Reads the plate at the slot's index, so the slots must already match the model when this
    // runs.
    auto* made = new QueueRow(m_host, m_previews, plate, m_timeline, slot);
    made->setPlace(index, static_cast<int>(m_slots.size()));
    // The hover may have been set before this row existed, and refreshHover() reaches only made
    // rows.
    made->setHovered(queue.hoveredPlate() == made->plateID());
    slot->take(made);
    made->show();
    // Sends the buttons' key presses through eventFilter(), where the arrow keys are handled.
    for (IconButton* button : made->buttons())
        button->installEventFilter(this);
    chainRow(index);
    return made;
}

void QueuePage::chainRow(int index) {
    // Rows are made in any order as the list scrolls, and a new widget
    // joins the end of the window's Tab order; each row goes in after the
    // nearest made row above it (or the list itself), so Tab follows the list.
    QWidget* before = m_scroll;
    // With rows 2 and 5 made, a new row 3 goes in after the last button of row 2 and so ahead of
    // row 5. With no made row above, it follows the list itself.
    for (int above = index - 1; above >= 0; --above) {
        if (QueueRow* made = m_slots[static_cast<std::size_t>(above)]->row) {
            // Needs every made row to have at least one button, since constLast() on an empty list
            // is undefined.
            before = made->buttons().constLast();
            break;
        }
    }
    QueueRow* row = m_slots[static_cast<std::size_t>(index)]->row;
    for (IconButton* button : row->buttons()) {
        setTabOrder(before, button);
        before = button;
    }
}

// Returns whether the key is used up. That is also so when there is nowhere to go: Left on the
// first button or Down in the last row does nothing, but goes no further either.
bool QueuePage::moveButtonFocus(QWidget* button, int key) {
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down)
        return false;
    const auto found = std::find_if(m_slots.begin(), m_slots.end(), [button](RowSlot* slot) {
        return slot->row && slot->row->isAncestorOf(button);
    });
    if (found == m_slots.end())
        return false;
    const int index = static_cast<int>(found - m_slots.begin());
    const QList<IconButton*>& buttons = (*found)->row->buttons();
    // A widget inside a row that is not one of its listed buttons gives -1, and the key is left to
    // it.
    const int at = static_cast<int>(buttons.indexOf(qobject_cast<IconButton*>(button)));
    if (at < 0)
        return false;
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        // Along the row, past the buttons that are off.
        const int step = key == Qt::Key_Right ? 1 : -1;
        for (int other = at + step; other >= 0 && other < buttons.size(); other += step) {
            if (buttons[other]->isEnabled()) {
                buttons[other]->setFocus(Qt::TabFocusReason);
                break;
            }
        }
        return true;
    }
    // The same button of the row above or below, or the nearest one that is on.
    const int target = index + (key == Qt::Key_Down ? 1 : -1);
    if (target < 0 || target >= static_cast<int>(m_slots.size()))
        return true;
    // The neighbour may lie beyond the rows filled so far, so it is made here if need be.
    QueueRow* row = ensureRow(target);
    const QList<IconButton*>& others = row->buttons();
    for (int distance = 0; distance < others.size(); ++distance) {
        // Tries the same place first, then one step left and right, then two: from place 2 of five
        // buttons the order is 2, 1, 3, 0, 4. Places outside the row and buttons that are off are
        // skipped; if none is on, the focus stays where it is.
        for (const int other : {at - distance, at + distance}) {
            if (other >= 0 && other < others.size() && others[other]->isEnabled()) {
                // Scrolls to the slot rather than to the button, so that the row is brought into
                // view and not just a corner of it.
                m_scroll->ensureWidgetVisible(m_slots[static_cast<std::size_t>(target)]);
                others[other]->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
    }
    return true;
}

// Runs after the model has taken the rows in, so plates() already holds them at first to last.
// Going upwards, each slot is inserted right behind the one before, in the vector and in the
// layout alike.
void QueuePage::insertSlots(int first, int last) {
    const std::vector<Plate>& plates = m_host.queue().plates();
    for (int index = first; index <= last; ++index) {
        auto* slot = new RowSlot(m_listContent);
        slot->estimate(plates[static_cast<std::size_t>(index)].copies);
        m_slots.insert(m_slots.begin() + index, slot);
        m_listLayout->insertWidget(index, slot);
    }
    renumber();
    refreshState();
    scheduleFill();
}

void QueuePage::removeSlots(int first, int last) {
    // From the end, so an erased slot does not shift those still to go: removing 2 to 4 takes 4,
    // then 3, then 2.
    for (int index = last; index >= first; --index) {
        RowSlot* slot = m_slots[static_cast<std::size_t>(index)];
        // Out of the vector before it is deleted, so that whatever runs during the deletion meets
        // no dangling slot.
        m_slots.erase(m_slots.begin() + index);
        delete slot;
    }
    renumber();
    refreshState();
    scheduleFill();
}

// Moves the slots themselves, so rows already made keep their widgets and their state.
void QueuePage::moveSlots(int first, int last, int destination) {
    const int count = last - first + 1;
    std::vector<RowSlot*> moving(m_slots.begin() + first, m_slots.begin() + last + 1);
    m_slots.erase(m_slots.begin() + first, m_slots.begin() + last + 1);
    // The model gives the destination as an index in the list before the move. Moving rows 1 and 2
    // of five to destination 5 leaves three others after the erase, so they go in at 5 - 2 = 3. On
    // a move upwards nothing was taken out ahead of the destination, and it stands.
    const int at = destination > last ? destination - count : destination;
    m_slots.insert(m_slots.begin() + at, moving.begin(), moving.end());
    // All of them leave the layout before the first goes back in; only then do the layout's
    // indices match those of m_slots after its erase.
    for (RowSlot* slot : moving)
        m_listLayout->removeWidget(slot);
    for (int offset = 0; offset < count; ++offset)
        m_listLayout->insertWidget(at + offset, moving[static_cast<std::size_t>(offset)]);
    // The moved rows take their new Tab places from top to bottom, because chainRow() hooks each
    // row to the made row above, which must have its place by then.
    for (int offset = 0; offset < count; ++offset) {
        if (moving[static_cast<std::size_t>(offset)]->row)
            chainRow(at + offset);
    }
    // A move changes the rows' numbers but not their count, so unlike insertion and removal it
    // needs no refreshState(). It can bring slots without a row into view, hence the fill.
    renumber();
    scheduleFill();
}

void QueuePage::updateSlots(int first, int last) {
    const std::vector<Plate>& plates = m_host.queue().plates();
    // Cuts the range to the slots at hand. Invalid indices, rows -1 to -1, leave an empty range
    // and change nothing.
    last = std::min(last, static_cast<int>(m_slots.size()) - 1);
    for (int index = std::max(first, 0); index <= last; ++index) {
        RowSlot* slot = m_slots[static_cast<std::size_t>(index)];
        const Plate& plate = plates[static_cast<std::size_t>(index)];
        // A made row takes the new plate; a bare slot only needs a new guess, as the number of
        // copies may have changed.
        if (slot->row)
            slot->row->setPlate(plate);
        else
            slot->estimate(plate.copies);
    }
}

// Deletes every slot with its row and starts again from the model; fill() then makes the rows near
// the view anew. refreshState() runs on both paths, and the constructor relies on that for the
// page's first state.
void QueuePage::resetSlots() {
    for (RowSlot* slot : m_slots)
        delete slot;
    m_slots.clear();
    const int count = m_host.queue().rowCount();
    if (count > 0)
        insertSlots(0, count - 1);
    else
        refreshState();
}

// Each row is told both its index and the count, so one added or removed row concerns all the
// others. Bare slots are passed over, as ensureRow() sets the place when it makes the row.
void QueuePage::renumber() {
    const int count = static_cast<int>(m_slots.size());
    for (int index = 0; index < count; ++index) {
        if (QueueRow* made = m_slots[static_cast<std::size_t>(index)]->row)
            made->setPlace(index, count);
    }
}

// Judges emptiness by the slots and not by the model, so it has to be called after the slots have
// been changed.
void QueuePage::refreshState() {
    const bool busy = m_host.busy();
    const bool empty = m_slots.empty();
    m_stack->setCurrentWidget(empty ? m_emptyScroll : m_scroll);
    m_subtitle->setText(empty ? QStringLiteral("添加已切片的 3MF 文件")
                              : QStringLiteral("拖动切片调整打印顺序"));
    m_clearButton->setVisible(!empty);
    m_clearButton->setEnabled(!busy);
    m_addButton->setEnabled(!busy);
    // Turns off the rows' buttons and the add tile in one step, while the scroll area around them
    // stays on and the list can still be scrolled.
    m_listContent->setEnabled(!busy);
    m_emptyPanel->setEnabled(!busy);
}

void QueuePage::refreshHover() {
    const std::optional<QString>& hovered = m_host.queue().hoveredPlate();
    for (RowSlot* slot : m_slots) {
        // A missing hover equals no plate's ID, so it clears the mark on every made row.
        if (slot->row)
            slot->row->setHovered(hovered == slot->row->plateID());
    }
}

void QueuePage::scheduleTimeline() {
    if (m_timelinePending)
        return;
    m_timelinePending = true;
    // With the page as context the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, &QueuePage::applyTimeline);
}

void QueuePage::applyTimeline() {
    // Cleared before the work, so a change that comes while the rows are updated schedules another
    // run instead of being lost.
    m_timelinePending = false;
    m_timeline = m_host.queue().queueTiming();
    ++m_timelineComputations;
    for (RowSlot* slot : m_slots) {
        if (slot->row)
            slot->row->setTimeline(m_timeline);
    }
}

// Cheap to call from anywhere: requests made before the timer fires end in a single fill().
void QueuePage::scheduleFill() {
    if (m_fillPending)
        return;
    m_fillPending = true;
    QTimer::singleShot(0, this, &QueuePage::fill);
}

// Makes the missing rows near the view and stops when the time for this turn is used up, after
// scheduling the rest. The next turn starts from the scroll position of that moment, so rows the
// user has scrolled past do not hold up those now in view.
void QueuePage::fill() {
    m_fillPending = false;
    if (m_slots.empty() || !m_scroll->isVisible())
        return;
    QElapsedTimer clock;
    clock.start();
    // Slots added or resized since the last turn get their places first.
    m_listContent->layout()->activate();
    const int height = m_scroll->viewport()->height();
    const int top = m_scroll->verticalScrollBar()->value();
    // Half a screen above and a screen below, so scrolling finds rows ready.
    const int wantedTop = top - height / 2;
    // A view 600 high, scrolled to 1000, wants the slots between 700 and 2200.
    const int wantedBottom = top + height * 2;
    // The visible rows first and downwards, then the ones above.
    const auto firstBelow = std::partition_point(m_slots.begin(), m_slots.end(),
                                                 [top](RowSlot* s) { return s->geometry().bottom() < top; });
    // The binary search needs the slots' lower edges to rise with the index, which the layout
    // gives as long as it keeps the order of m_slots. If every slot ends above the view, start
    // equals the count and only the upward loop has work.
    const int start = static_cast<int>(firstBelow - m_slots.begin());
    const int count = static_cast<int>(m_slots.size());
    // Tells whether the loops may go on. The clock is read only after a row has been made, so
    // every turn that lacks a row makes at least one, even if that one takes longer than the
    // budget, and the list is filled in the end.
    const auto make = [&](int index) {
        if (m_slots[static_cast<std::size_t>(index)]->row)
            return true;
        ensureRow(index);
        if (clock.nsecsElapsed() < fillBudgetNanoseconds)
            return true;
        scheduleFill();
        return false;
    };
    for (int index = start; index < count && m_slots[static_cast<std::size_t>(index)]->y() < wantedBottom;
         ++index) {
        if (!make(index))
            return;
    }
    // Runs only once the rows in view and below are done, and goes upwards from the view, so the
    // nearest rows come first.
    for (int index = start - 1;
         index >= 0 && m_slots[static_cast<std::size_t>(index)]->geometry().bottom() >= wantedTop; --index) {
        if (!make(index))
            return;
    }
}

// Looks at the viewport alone, without the margins fill() adds, so it can be true while rows
// further off are still to come. A list out of sight counts as not ready.
bool QueuePage::visibleRowsMade() const {
    if (!m_scroll->isVisible())
        return false;
    const int top = m_scroll->verticalScrollBar()->value();
    const int bottom = top + m_scroll->viewport()->height();
    for (RowSlot* slot : m_slots) {
        // Slots lie in order from top to bottom, so the first one below the view ends the search.
        if (slot->y() >= bottom)
            break;
        if (slot->geometry().bottom() >= top && !slot->row)
            return false;
    }
    return true;
}

// Opens the panel without blocking and returns it while it is open. It deletes itself when closed,
// so the pointer must not be kept beyond that.
QFileDialog* QueuePage::selectFiles() {
    auto* dialog = FileDialogs::create(window(), QStringLiteral("添加已切片的 3MF"));
    dialog->setObjectName(QStringLiteral("addFilesDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("添加"));
    // Name filters match letter case exactly, so every spelling is listed.
    dialog->setNameFilter(QStringLiteral("3MF 切片 (*.3mf *.3mF *.3Mf *.3MF)"));
    dialog->setSupportedSchemes({QStringLiteral("file")});
    // The queue is both the target and the context of the connection, so the import does not
    // depend on the page and the connection ends with the queue.
    PrintQueue* queue = &m_host.queue();
    connect(dialog, &QFileDialog::urlsSelected, queue,
            [queue](const QList<QUrl>& urls) { queue->importFiles(urls); });
    dialog->open();
    return dialog;
}

#include "moc_queuepage.cpp"
