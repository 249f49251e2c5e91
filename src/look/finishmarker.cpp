/*
 * Shows a page of finish times for one run of a timeline, with a pager below. The setters, the
 * timer and the pager buttons all end in rebuild(), which reads the timeline, key, page and
 * reference time and rewrites a pool of reused rows. The clock is read by refresh(), and by
 * rebuild() while there is no valid time yet, so turning a page or changing the key keeps counting
 * from the last refresh.
 */
#include "look/finishmarker.h"

#include "look/fonts.h"
#include "look/icons.h"
#include "look/palette.h"
#include "look/quietbutton.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int clockSymbolSize = 11;

// A quiet button in the marker's own caption type, so the pager reads as
// part of the small print above it rather than as a page action.
class PagerButton : public QuietButton {
public:
    PagerButton(const QString& text, QWidget* parent)
        : QuietButton(text, false, parent) {}

    Appearance appearance() const override {
        Appearance look = QuietButton::appearance();
        look.font = font();
        return look;
    }
};

// Changes WindowText alone; child labels without a palette of their own inherit it.
void paintSecondary(QWidget* widget) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, Palette::secondary());
    widget->setPalette(colours);
}
} // namespace

FinishMarker::FinishMarker(const PrintTimeline& timeline, const QString& key, QWidget* parent)
    : QWidget(parent)
    , m_timeline(timeline)
    , m_key(key)
    , m_now([] { return QDateTime::currentDateTime(); }) {
    setObjectName(QStringLiteral("finishMarker"));
    setFont(Fonts::monospacedDigits(Fonts::caption()));
    paintSecondary(this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);

    m_rows = new QWidget(this);
    auto* rowStack = new QVBoxLayout(m_rows);
    rowStack->setContentsMargins(0, 0, 0, 0);
    rowStack->setSpacing(3);
    stack->addWidget(m_rows);

    m_pager = new QWidget(this);
    m_pager->setObjectName(QStringLiteral("finishPager"));
    auto* pagerRow = new QHBoxLayout(m_pager);
    pagerRow->setContentsMargins(0, 0, 0, 0);
    m_previous = new PagerButton(QStringLiteral("上一组"), m_pager);
    m_previous->setObjectName(QStringLiteral("previousGroup"));
    m_position = new QLabel(m_pager);
    m_position->setObjectName(QStringLiteral("groupPosition"));
    m_position->setTextFormat(Qt::PlainText);
    m_next = new PagerButton(QStringLiteral("下一组"), m_pager);
    m_next->setObjectName(QStringLiteral("nextGroup"));
    pagerRow->addWidget(m_previous, 0, Qt::AlignVCenter);
    pagerRow->addWidget(m_position, 0, Qt::AlignVCenter);
    pagerRow->addWidget(m_next, 0, Qt::AlignVCenter);
    pagerRow->addStretch();
    stack->addWidget(m_pager);

    // The pager stores the neighbour of the group actually shown, which may
    // lie below a page left over from a longer run.
    connect(m_previous, &QAbstractButton::clicked, this, [this] { showGroup(shownGroup() - 1); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { showGroup(shownGroup() + 1); });

    m_timer.setInterval(refreshMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &FinishMarker::refresh);

    // Must come last: rebuild() writes to the pager widgets and makeRow() puts its rows into
    // m_rows.
    rebuild();
}

void FinishMarker::setTimeline(const PrintTimeline& timeline) {
    if (m_timeline == timeline)
        return;
    // m_page is kept here and in setKey(), so a page chosen in a long run returns after a shorter
    // one.
    m_timeline = timeline;
    rebuild();
}

void FinishMarker::setKey(const QString& key) {
    if (m_key == key)
        return;
    m_key = key;
    rebuild();
}

// Limits the chosen page to the run without changing m_page. With 17 copies the last group is (17
// - 1) / 8 = 2, so a stored page 5 shows group 2. Without a run the answer is 0.
qint64 FinishMarker::shownGroup() const {
    const PrintTimeline::Run* run = m_timeline.run(m_key);
    if (!run)
        return 0;
    const qint64 lastGroup = (run->copies - 1) / copiesPerPage;
    return std::min(m_page, lastGroup);
}

// The source must be callable, since refresh() calls it at once to replace times taken from the
// old clock.
void FinishMarker::setNowSource(std::function<QDateTime()> now) {
    m_now = std::move(now);
    refresh();
}

void FinishMarker::setTimeZone(const QTimeZone& zone) {
    // Only the wording of the times depends on the zone, so the reference time stays.
    m_zone = zone;
    rebuild();
}

void FinishMarker::refresh() {
    m_refreshTime = m_now();
    rebuild();
}

void FinishMarker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer stands still while the marker is hidden, so the old reference time may be long
    // past.
    refresh();
    m_timer.start();
}

void FinishMarker::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

void FinishMarker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LocaleChange)
        rebuild();
}

void FinishMarker::showGroup(qint64 group) {
    // Only the lower end is limited here; shownGroup() takes care of the upper one.
    m_page = std::max<qint64>(group, 0);
    rebuild();
}

// Builds one row inside m_rows, which owns it; the returned pointers only let rebuild() fill, show
// and hide it.
FinishMarker::Row FinishMarker::makeRow() {
    auto* widget = new QWidget(m_rows);
    auto* row = new QHBoxLayout(widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(7);

    auto* symbol = new QLabel(widget);
    // Rows are made before the marker knows its screen; the sharpest screen's
    // ratio keeps the symbol crisp wherever it ends up.
    symbol->setPixmap(Icons::pixmap(QStringLiteral("clock"), clockSymbolSize, Palette::secondary(),
                                    qApp->devicePixelRatio()));
    auto* text = new QLabel(widget);
    text->setObjectName(QStringLiteral("finishText"));
    text->setTextFormat(Qt::PlainText);

    auto* rule = new QFrame(widget);
    rule->setFixedHeight(1);
    rule->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The line is the frame's own background, one pixel high, so its colour goes into the Window
    // role.
    rule->setAutoFillBackground(true);
    QPalette ruleColours = rule->palette();
    ruleColours.setColor(QPalette::Window, Palette::line());
    rule->setPalette(ruleColours);

    row->addWidget(symbol, 0, Qt::AlignVCenter);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addWidget(rule, 1, Qt::AlignVCenter);
    m_rows->layout()->addWidget(widget);
    return {widget, text};
}

void FinishMarker::rebuild() {
    const PrintTimeline::Run* run = m_timeline.run(m_key);
    if (!run) {
        // The flag is set only when this call does the hiding, so a marker its owner had already
        // hidden is not brought back by a later run.
        if (!isHidden()) {
            m_hiddenForMissingRun = true;
            hide();
        }
        return;
    }
    if (m_hiddenForMissingRun) {
        // Cleared before show(), which can run showEvent(), refresh() and this function again
        // before it returns.
        m_hiddenForMissingRun = false;
        show();
    }

    // The constructor gets here before any refresh().
    if (!m_refreshTime.isValid())
        m_refreshTime = m_now();
    const qint64 lastGroup = (run->copies - 1) / copiesPerPage;
    const qint64 group = shownGroup();
    // Copies count from 1. With 20 copies, group 1 covers 9 to 16 and group 2 covers 17 to 20, cut
    // short by the minimum.
    const qint64 first = group * copiesPerPage + 1;
    const qint64 last = std::min(group * copiesPerPage + copiesPerPage, run->copies);

    int used = 0;
    for (qint64 copy = first; copy <= last; ++copy, ++used) {
        if (used == m_rowPool.size())
            m_rowPool.append(makeRow());
        // Taken after the append, which may move the pool's elements.
        const Row& row = m_rowPool[used];
        const QString when =
            PrintTimeline::clock(m_timeline.finish(*run, copy), m_refreshTime, m_zone, locale());
        // The number continues from the run's start: with a start of 3, copy 1 is written as 4.
        row.text->setText(QStringLiteral("第 %1 盘预计完成  ").arg(run->start + copy) + when);
        row.widget->show();
    }
    // Rows left from a fuller page are hidden and kept for reuse, so the pool never holds more
    // than eight.
    for (int spare = used; spare < m_rowPool.size(); ++spare)
        m_rowPool[spare].widget->hide();

    m_pager->setVisible(lastGroup >= 1);
    m_previous->setEnabled(group > 0);
    m_next->setEnabled(group < lastGroup);
    m_position->setText(QStringLiteral("%1 / %2").arg(group + 1).arg(lastGroup + 1));
}

#include "moc_finishmarker.cpp"
