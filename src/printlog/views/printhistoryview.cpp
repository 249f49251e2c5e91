/*
 * Shows the stored export receipts as one page: a stack holds either a centred notice or a lazily
 * built strip of rows, with an error line beneath. The model drives what is seen: a reset recounts
 * the rows, while its other signals lead only to refresh(), which updates texts and visibility.
 * Buttons in a row are passed back to the model. Showing the page starts a reload, the end of that
 * reload arms a one-shot timer if the page is still visible, and hiding the page stops the timer.
 */
#include "printlog/views/printhistoryview.h"

#include "look/card.h"
#include "look/followcontent.h"
#include "look/fonts.h"
#include "look/icons.h"
#include "look/kit.h"
#include "look/palette.h"
#include "look/productionheading.h"
#include "printlog/printhistorymodel.h"
#include "printlog/views/lazystrip.h"
#include "printlog/views/receiptrow.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

PrintHistoryView::PrintHistoryView(PrintHistoryModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_body(new QStackedWidget)
    , m_emptyText(new QLabel)
    , m_error(new QLabel)
    , m_timer(new QTimer(this)) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(28, 13, 28, 18);
    page->setSpacing(15);
    page->addWidget(new ProductionHeading(QStringLiteral("切片日志"),
                                          QStringLiteral("保留最近 3 天在导出提示中选择打开的连环切片")));

    auto* empty = new Card;
    empty->setObjectName(QStringLiteral("empty"));
    auto* emptyStack = new QVBoxLayout(empty);
    emptyStack->setSpacing(9);
    emptyStack->addStretch(1);
    auto* symbol = new QLabel;
    symbol->setPixmap(
        Icons::pixmap(QStringLiteral("clock.arrow.circlepath"), 31, Palette::accent(), devicePixelRatioF()));
    emptyStack->addWidget(symbol, 0, Qt::AlignHCenter);
    m_emptyText->setObjectName(QStringLiteral("emptyText"));
    m_emptyText->setTextFormat(Qt::PlainText);
    m_emptyText->setFont(Fonts::system(16, QFont::DemiBold));
    emptyStack->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    m_emptyError = makeWrappingLabel(QString(), Fonts::system(14), QColor(Qt::red), empty);
    m_emptyError->setObjectName(QStringLiteral("emptyError"));
    m_emptyError->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_emptyError->setContentsMargins(20, 0, 20, 0);
    emptyStack->addWidget(m_emptyError);
    emptyStack->addStretch(1);
    // Added first, so it is index 0 of the stack; the rows added below become index 1. refresh()
    // picks pages by these numbers.
    m_body->addWidget(empty);

    // Runs when a row is built, not here, and indexes the model's records at that moment, so the
    // strip's count must match the records.
    m_rows = new LazyStrip(Qt::Vertical, ReceiptRow::rowHeight(), 10, [this](int index, QWidget* parent) {
        auto* row = new ReceiptRow(
            m_model.records()[std::size_t(index)],
            [this](const QByteArray& data) { return m_model.preview(data); }, parent);
        connect(row, &ReceiptRow::markPrintedRequested, this,
                [this](const QUuid& id) { m_model.markPrinted(id); });
        connect(row, &ReceiptRow::openRequested, this,
                [this](const ExportReceipt& receipt) { m_model.open(receipt); });
        return row;
    });
    m_rows->setObjectName(QStringLiteral("rows"));
    followTabFocus(m_rows);
    m_body->addWidget(m_rows);
    page->addWidget(m_body, 1);

    m_error->setObjectName(QStringLiteral("error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(Fonts::system(12));
    QPalette errorColours = m_error->palette();
    errorColours.setColor(QPalette::WindowText, QColor(Qt::red));
    m_error->setPalette(errorColours);
    page->addWidget(m_error);

    // One shot, so the 60 × 1000 = 60000 ms count from the end of a reload and a slow one cannot
    // overlap the next.
    m_timer->setSingleShot(true);
    m_timer->setInterval(reloadInterval * 1000);
    connect(m_timer, &QTimer::timeout, this, &PrintHistoryView::reload);

    // Setting the count drops the built rows, which hold copies of old receipts, so they are built
    // again from the new records.
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_rows->setCount(m_model.rowCount());
        refresh();
    });
    connect(&m_model, &PrintHistoryModel::loadingChanged, this, &PrintHistoryView::refresh);
    connect(&m_model, &PrintHistoryModel::errorChanged, this, &PrintHistoryView::refresh);
    connect(&m_model, &PrintHistoryModel::unreadChanged, this, &PrintHistoryView::refresh);
    // The model may have been filled before the connections above existed, so its present state is
    // taken over once by hand.
    m_rows->setCount(m_model.rowCount());
    refresh();
}

void PrintHistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A reload still running from before keeps the cadence: its end
    // schedules the next one.
    if (!m_model.reloading() && !m_timer->isActive())
        reload();
}

// A reload already running is not cancelled; when it ends, the visibility check in reload() keeps
// it from arming the timer again.
void PrintHistoryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer->stop();
}

void PrintHistoryView::reload() {
    m_model.reload().then(this, [this] {
        if (isVisible())
            m_timer->start();
    });
}

// Safe to repeat, as it derives everything from the model. Within the empty page the error
// replaces the ordinary text, so just one of the two shows.
void PrintHistoryView::refresh() {
    const std::optional<QString> emptyError = m_model.emptyError();
    m_emptyText->setText(m_model.emptyText());
    m_emptyText->setVisible(!emptyError);
    m_emptyError->setText(emptyError.value_or(QString()));
    m_emptyError->setVisible(emptyError.has_value());
    m_body->setCurrentIndex(m_model.records().empty() ? 0 : 1);
    const std::optional<QString> errorLine = m_model.errorLine();
    m_error->setText(errorLine.value_or(QString()));
    m_error->setVisible(errorLine.has_value());
}

#include "moc_printhistoryview.cpp"
