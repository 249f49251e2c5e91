/*
 * Shows the queue's printer, plate count, time and weight in labels over a painted band. The
 * changes of the queue and of the production book connected here all lead to refresh(), which
 * reads every value again and formats it, partly through the static text functions. The public
 * getters read the labels back, so they give what is shown and not a fresh calculation. Painting
 * covers only the band and its rings; the texts are child widgets above them.
 */
#include "queue/views/queuebanner.h"

#include "data/productionmodel.h"
#include "look/elidedlabel.h"
#include "look/fonts.h"
#include "look/kit.h"
#include "look/palette.h"
#include "look/printtimeline.h"
#include "look/shapes.h"
#include "queue/printqueue.h"
#include "queue/queuehost.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {

QColor white(qreal opacity) {
    QColor colour(Qt::white);
    colour.setAlphaF(opacity);
    return colour;
}

// The box of the three totals: a faint white fill with a faint border.
class StatisticsBox : public QWidget {
public:
    explicit StatisticsBox(QWidget* parent)
        : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards puts the one-pixel border on whole pixels: at a width of 100 the
        // line runs from 0.5 to 99.5 and covers the pixels 0 to 1 and 99 to 100, with nothing cut
        // off at the edge.
        const QRectF inner = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(white(0.12), 1));
        painter.setBrush(white(0.075));
        painter.drawPath(Shapes::continuousRect(inner, 14.5));
    }
};

class BannerDivider : public QWidget {
public:
    explicit BannerDivider(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(1, 30);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), white(0.16)); }
};

// One statistic: a title over its value; the value is never cut.
QLabel* addCell(QHBoxLayout* row, const QString& title, int minimumWidth, QWidget* parent) {
    auto* cell = new QWidget(parent);
    auto* layout = new QVBoxLayout(cell);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(5);
    QLabel* caption = makeLabel(Fonts::system(11, QFont::Medium), Palette::mutedLilac(), cell);
    caption->setText(title);
    layout->addWidget(caption);
    QLabel* value = makeLabel(Fonts::monospacedDigits(Fonts::system(23, QFont::DemiBold)), Qt::white, cell);
    // The Minimum policy makes the size hint the least width, so a tight layout cannot squeeze the
    // number.
    value->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    layout->addWidget(value);
    // The 20 stands for the two side margins of 10: a minimum of 190 makes a cell of 210 and
    // leaves the value its 190.
    cell->setMinimumWidth(minimumWidth + 20);
    // The name sits on the cell, not on the value. refresh() puts the description on the value's
    // parent, so the value label must stay a direct child of the cell.
    cell->setAccessibleName(title);
    row->addWidget(cell);
    return value;
}

} // namespace

QueueBanner::QueueBanner(QueueHost& host, QWidget* parent)
    : QWidget(parent)
    , m_host(host) {
    setObjectName(QStringLiteral("queueBanner"));
    setFixedHeight(bannerHeight);
    // The corners outside the rounded shape are left unpainted, so the widget must not claim to
    // fill its whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent, false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(26, 0, 26, 0);
    layout->setSpacing(22);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(10);
    titles->addStretch(1);
    QFont titleFont = Fonts::system(42, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -1.4);
    QLabel* title = makeLabel(titleFont, Qt::white, this);
    title->setText(QStringLiteral("连续打印"));
    titles->addWidget(title);
    // One line; a long printer name is elided rather than pushing the totals.
    m_subtitle = ElidedLabel::create(QString(), Fonts::system(15), Palette::mutedLilac(), this);
    titles->addWidget(m_subtitle);
    // While plates cannot be read, that the totals leave them out.
    m_note = ElidedLabel::create(QString(), Fonts::system(12), Palette::mutedLilac(), this);
    m_note->setObjectName(QStringLiteral("totalsNote"));
    // The negative gap brings the note closer to the subtitle than the column's spacing of 10
    // would.
    titles->addSpacing(-6);
    titles->addWidget(m_note);
    titles->addStretch(1);
    layout->addLayout(titles, 1);

    auto* box = new StatisticsBox(this);
    box->setObjectName(QStringLiteral("statistics"));
    auto* cells = new QHBoxLayout(box);
    cells->setContentsMargins(0, 14, 0, 14);
    cells->setSpacing(0);
    m_plates = addCell(cells, QStringLiteral("打印盘数"), 60, box);
    cells->addWidget(new BannerDivider(box), 0, Qt::AlignVCenter);
    m_duration = addCell(cells, QStringLiteral("打印总时长"), 190, box);
    cells->addWidget(new BannerDivider(box), 0, Qt::AlignVCenter);
    m_weight = addCell(cells, QStringLiteral("总克数"), 60, box);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(box, 0, Qt::AlignVCenter);

    PrintQueue& queue = m_host.queue();
    connect(&queue, &PrintQueue::platesChanged, this, &QueueBanner::refresh);
    connect(&queue, &PrintQueue::optionsChanged, this, &QueueBanner::refresh);
    connect(&queue, &PrintQueue::planIDChanged, this, &QueueBanner::refresh);
    connect(&queue, &PrintQueue::queuePrinterChanged, this, &QueueBanner::refresh);
    connect(&queue, &PrintQueue::unreadRowsChanged, this, &QueueBanner::refresh);
    connect(&m_host.production(), &ProductionModel::bookChanged, this, &QueueBanner::refresh);
    refresh();
}

QString QueueBanner::subtitle() const {
    return m_subtitle->text();
}

// isHidden() tells of the label's own state, not of whether it is on screen, so the note is also
// returned while the whole page is out of sight.
QString QueueBanner::totalsNote() const {
    return m_note->isHidden() ? QString() : m_note->text();
}

QString QueueBanner::plateCount() const {
    return m_plates->text();
}

QString QueueBanner::duration() const {
    return m_duration->text();
}

QString QueueBanner::weight() const {
    return m_weight->text();
}

QString QueueBanner::subtitleText(const std::optional<QString>& printer) {
    // A missing value picks the general line; a printer name that is present is used as it is,
    // even an empty one.
    if (printer)
        return QStringLiteral("排产指定打印机 · ") + *printer;
    return QStringLiteral("排序已切片的打印盘，导出一个自动换盘任务。");
}

QString QueueBanner::durationText(bool empty, const PrintTimeline& timing) {
    return empty ? QStringLiteral("0 分钟") : timing.duration();
}

QString QueueBanner::weightText(double grams, const QLocale& locale) {
    // Rounded before the test for a whole number, so the test sees the value as shown: 11.96
    // becomes 12 and reads "12 g", 12.04 also reads "12 g", and 12.06 reads "12.1 g".
    const double tenths = std::round(grams * 10) / 10;
    // The exact comparison holds because a multiple of ten divided by ten is a whole number
    // without rounding error; abs() lets negative values go the same way.
    const bool whole = std::fmod(std::abs(tenths), 1.0) == 0.0;
    return locale.toString(tenths, 'f', whole ? 0 : 1) + QStringLiteral(" g");
}

void QueueBanner::refresh() {
    const PrintQueue& queue = m_host.queue();
    m_subtitle->setText(subtitleText(queue.queuePrinter()));
    m_plates->setText(QString::number(queue.totalPlates()));
    m_duration->setText(durationText(queue.plates().empty(), queue.queueTiming()));
    m_weight->setText(weightText(queue.totalGrams(), locale()));
    const QString note = queue.totalsNote();
    m_note->setText(note);
    // Hidden when empty, so the label takes no line of its own and the title and subtitle stay
    // centred; totalsNote() relies on this state too.
    m_note->setVisible(!note.isEmpty());
    // Each cell carries its title as accessible name; the description adds the value and the note,
    // so someone who hears a single total also hears that it is incomplete.
    for (QLabel* value : {m_plates, m_duration, m_weight})
        value->parentWidget()->setAccessibleDescription(
            note.isEmpty() ? value->text() : value->text() + QLatin1Char(' ') + note);
}

void QueueBanner::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The weight's separators come from the widget's locale, so its text has to be made again.
    if (event->type() == QEvent::LocaleChange)
        refresh();
}

void QueueBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    // Cuts all that follows to the rounded band, including the rings that are pushed over its
    // edge.
    painter.setClipPath(Shapes::continuousRect(area, 20));

    QLinearGradient gradient(QPointF(area.left(), area.center().y()), area.bottomRight());
    gradient.setColorAt(0, Palette::dark());
    gradient.setColorAt(1, QColor::fromRgbF(0.28f, 0.16f, 0.49f));
    painter.fillRect(area, gradient);

    // Five rings around one centre, the group flush with the trailing edge,
    // turned and pushed partly out of the band.
    const QSizeF group(180 + 47 * 4, 78 + 22 * 4);
    // The largest ring is 180 + 4 * 47 = 368 wide, so the centre lies 184 to the left of the
    // trailing edge before the shift of 25 right and 17 down.
    const QPointF centre(area.right() - group.width() / 2, area.center().y());
    // Shifting before turning keeps the shift along the band's own axes; the other way round it
    // would be turned by the 27 degrees as well.
    painter.translate(centre + QPointF(25, 17));
    painter.rotate(-27);
    painter.setPen(QPen(white(0.085), 1));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 5; ++i) {
        // Grows by 47 by 22 from ring to ring, from 180 by 78 up to 368 by 166, the size of the
        // group above.
        const QSizeF size(180 + 47 * i, 78 + 22 * i);
        // Drawn around the shifted origin and half a pixel smaller on each side, so the pen stays
        // within the ring's size: the first spans -89.5 to 89.5 across.
        painter.drawEllipse(
            QRectF(QPointF(-size.width() / 2 + 0.5, -size.height() / 2 + 0.5), size - QSizeF(1, 1)));
    }
}

#include "moc_queuebanner.cpp"
