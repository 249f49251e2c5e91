/*
 * Builds the bar's widgets once and afterwards only switches and refills them. A stack of three
 * pages shows the running operation, the last file written, or the kind of file an export makes.
 * The signals connected here from the host and the queue all end in refresh(), which reads the
 * state afresh, so their order does not matter. Clicks go the other way, to the road, which asks
 * for a destination or reveals the file.
 */
#include "queue/views/exportbar.h"

#include "look/fonts.h"
#include "look/icons.h"
#include "look/palette.h"
#include "look/primarybutton.h"
#include "look/quietbutton.h"
#include "queue/exportroad.h"
#include "queue/printqueue.h"
#include "queue/queuehost.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStackedWidget>

namespace {

constexpr int fontSize = 12;

// One line of outside text, cut in the middle when the bar is narrow, so
// both the batch tag at the start and the extension at the end stay visible.
class MiddleElidedText : public QWidget {
public:
    explicit MiddleElidedText(QWidget* parent = nullptr)
        : QWidget(parent) {
        // The height stays at the hint's one line, while the width may shrink below the text down
        // to minimumSizeHint().
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    const QString& text() const { return m_text; }
    void setText(const QString& text) {
        m_text = text;
        // Painted, not a label: assistive technology reads the whole text.
        setAccessibleName(text);
        // The size hint follows the text, so the layout has to ask again; update() repaints even
        // when the new text leaves the size unchanged.
        updateGeometry();
        update();
    }

    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_text) + 2, fontMetrics().height()};
    }
    QSize minimumSizeHint() const override {
        // The room of six ellipsis characters, whatever the text: a minimum that grew with the
        // file name would keep the window from getting narrower.
        return {fontMetrics().horizontalAdvance(QStringLiteral("……")) * 3, fontMetrics().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // Elided at each paint for the width of the moment, so m_text stays whole for text() and
        // for a later, wider bar.
        painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(m_text, Qt::ElideMiddle, width()));
    }

private:
    QString m_text;
};

QLabel* symbolLabel(const QString& symbol, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Icons::pixmap(symbol, 16, colour, parent->devicePixelRatioF()));
    return label;
}

QLabel* textLabel(const QString& text, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // QLabel would otherwise guess the format, and a text that looks like markup would be rendered
    // as markup.
    label->setTextFormat(Qt::PlainText);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, colour);
    label->setPalette(colours);
    return label;
}

QHBoxLayout* row(QWidget* page) {
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(11);
    return layout;
}

} // namespace

ExportBar::ExportBar(ExportRoad& road, QWidget* parent)
    : QWidget(parent)
    , m_road(road) {
    setFixedHeight(62);
    setFont(Fonts::system(fontSize));
    setAutoFillBackground(false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(28, 0, 28, 0);
    layout->setSpacing(11);

    m_status = new QStackedWidget(this);
    m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* busy = new QWidget(m_status);
    auto* busyRow = row(busy);
    m_progress = new QProgressBar(busy);
    // An equal minimum and maximum make Qt show a running indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(64, 6);
    m_operation = textLabel(QString(), Palette::secondary(), busy);
    busyRow->addWidget(m_progress);
    busyRow->addWidget(m_operation, 1);

    auto* exported = new QWidget(m_status);
    auto* exportedRow = row(exported);
    exportedRow->addWidget(
        symbolLabel(QStringLiteral("checkmark.circle.fill"), Palette::positive(), exported));
    auto* name = new MiddleElidedText(exported);
    // Kept as a plain QWidget because its class is local to this source; refresh() and
    // statusText() cast it back, so nothing of another type may be stored here.
    m_exportedName = name;
    exportedRow->addWidget(name, 1);
    m_revealButton = new QuietButton(QStringLiteral("在访达中显示"), false, exported);
    exportedRow->addWidget(m_revealButton);

    auto* idle = new QWidget(m_status);
    auto* idleRow = row(idle);
    idleRow->addWidget(symbolLabel(QStringLiteral("doc.zipper"), Palette::accent(), idle));
    idleRow->addWidget(textLabel(QStringLiteral("输出  .gcode.3mf"), Palette::secondary(), idle), 1);

    // The order of adding fixes the indices refresh() uses: 0 running, 1 exported, 2 idle.
    m_status->addWidget(busy);
    m_status->addWidget(exported);
    m_status->addWidget(idle);
    layout->addWidget(m_status, 1);
    layout->addSpacing(10);

    auto* button = new PrimaryButton(QStringLiteral("导出连续打印"), this);
    button->setSymbol(QStringLiteral("arrow.down.to.line"));
    // A button's shortcut works only while the button is enabled, so refresh() switches the keys
    // off together with it.
    button->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    m_exportButton = button;
    layout->addWidget(button);

    connect(m_exportButton, &QAbstractButton::clicked, this, [this] { m_road.chooseDestination(); });
    connect(m_revealButton, &QAbstractButton::clicked, this, [this] {
        // Looked up at the click, not when connecting, so the button reveals the newest export;
        // with none it does nothing.
        if (const std::optional<QUrl>& file = m_road.host().latestExport())
            m_road.reveal(*file);
    });

    QueueHost& host = m_road.host();
    for (auto signal :
         {&QueueHost::busyChanged, &QueueHost::operationChanged, &QueueHost::latestExportChanged})
        connect(&host, signal, this, &ExportBar::refresh);
    PrintQueue& queue = host.queue();
    connect(&queue, &PrintQueue::platesChanged, this, &ExportBar::refresh);
    connect(&queue, &QAbstractItemModel::rowsInserted, this, &ExportBar::refresh);
    connect(&queue, &QAbstractItemModel::rowsRemoved, this, &ExportBar::refresh);
    connect(&queue, &QAbstractItemModel::modelReset, this, &ExportBar::refresh);
    refresh();
}

// Tests the cases in the same order as refresh(), so both must be changed together. The exported
// name is read from its widget, as refresh() last set it.
QString ExportBar::statusText() const {
    const QueueHost& host = m_road.host();
    if (host.busy())
        return host.operation();
    if (host.latestExport())
        return static_cast<MiddleElidedText*>(m_exportedName)->text();
    return QStringLiteral("输出  .gcode.3mf");
}

// A running operation comes before a written file: during a second export the first one's name
// gives way to the operation.
void ExportBar::refresh() {
    const QueueHost& host = m_road.host();
    if (host.busy()) {
        m_operation->setText(host.operation());
        m_status->setCurrentIndex(0);
    } else if (const std::optional<QUrl>& file = host.latestExport()) {
        // A URL ending in "/a.gcode.3mf" is shown as "已导出 a.gcode.3mf", without its folder.
        static_cast<MiddleElidedText*>(m_exportedName)->setText(QStringLiteral("已导出 ") + file->fileName());
        m_status->setCurrentIndex(1);
    } else {
        m_status->setCurrentIndex(2);
    }
    // Asked again whichever page is shown, since the queue's changes also come through here.
    m_exportButton->setEnabled(m_road.canExport());
}

void ExportBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Palette::surface());
    // Painted after the surface, which would otherwise cover this one-pixel line along the top
    // edge.
    painter.fillRect(QRect(0, 0, width(), 1), Palette::line());
}

#include "moc_exportbar.cpp"
