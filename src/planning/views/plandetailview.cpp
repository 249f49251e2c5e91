/*
 * Turns one plan, its product and a wished batch into two cards. A new plan or time zone leads to
 * rebuild(), which asks PlanningQueries for a fresh PlanDetail and makes both cards anew; a new
 * batch passes only through updateBatch(), which adjusts the stepper and the transfer button in
 * place. The cards read the shared m_detail, so it has to be filled before they are built. Clicks
 * leave as signals carrying a plan or a batch number, for the owner to act on.
 */
#include "planning/views/plandetailview.h"

#include "data/productionmodel.h"
#include "look/card.h"
#include "look/finishmarker.h"
#include "look/fonts.h"
#include "look/iconbutton.h"
#include "look/kit.h"
#include "look/menubutton.h"
#include "look/palette.h"
#include "look/primarybutton.h"
#include "look/printtotal.h"
#include "look/quietbutton.h"
#include "planning/planformat.h"
#include "planning/views/planningstyle.h"
#include "planning/views/productionreportview.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
// Building the layout with `card` as parent installs it there, and a widget accepts only one
// layout, so call this once for each card.
QVBoxLayout* cardStack(Card* card) {
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(10);
    return stack;
}
} // namespace

PlanDetailView::PlanDetailView(ProductionModel& production, QWidget* parent)
    : QWidget(parent)
    , m_production(production) {
    setObjectName(QStringLiteral("planDetail"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
}

// Dates and times are turned into text while the cards are built, so a new zone needs a full
// rebuild. Before the first showPlan() there is no content, and the zone is merely kept for it.
void PlanDetailView::setTimeZone(const QTimeZone& zone) {
    m_zone = zone;
    if (m_content)
        rebuild();
}

// Keeps copies, since later rebuilds and button clicks read the plan and product after this call
// has ended. Nothing here listens to the model; after a change in the book or library the owner
// has to call this again.
void PlanDetailView::showPlan(const ProductionPlan& plan, const Product& product, qint64 chosenBatch) {
    m_plan = plan;
    m_product = product;
    m_chosenBatch = chosenBatch;
    rebuild();
}

void PlanDetailView::setChosenBatch(qint64 chosenBatch) {
    m_chosenBatch = chosenBatch;
    // The wish is kept as given, while the batch on show is brought into 1 to total. With 3
    // batches a wish of 5 gives min(5, 3) = 3; with none, a wish of 0 gives min(1, 1) = 1.
    m_detail.current = std::min(std::max<qint64>(chosenBatch, 1), std::max<qint64>(m_detail.total, 1));
    updateBatch();
}

void PlanDetailView::rebuild() {
    m_detail = PlanningQueries::detail(m_production.book(), m_production.library(), m_plan, m_product,
                                       m_chosenBatch);
    // The old content may hold the button whose click led here.
    if (m_content) {
        // Detaching takes the old content out of the layout and out of child lookups at once,
        // while its deletion waits for the event loop, when the click handler has returned.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(13);
    stack->addWidget(planCard());
    stack->addWidget(batchCard());
    stack->addStretch(1);
    // Has to follow batchCard(), which replaces m_stepper and m_transfer; before it they would
    // still point into the old content.
    updateBatch();
    layout()->addWidget(m_content);
    m_content->show();
}

QWidget* PlanDetailView::planCard() {
    const QLocale here = locale();
    auto* card = new Card(m_content);
    card->setObjectName(QStringLiteral("planCard"));
    QVBoxLayout* stack = cardStack(card);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    QLabel* title =
        PlanningStyle::name(m_product.name, Fonts::system(24, QFont::DemiBold), Palette::ink(), card);
    title->setObjectName(QStringLiteral("planTitle"));
    titles->addWidget(title);
    ElidedLabel* facts = PlanningStyle::name(
        PlanFormat::day(m_plan.date, m_zone, here) + QStringLiteral(" · ") + m_plan.printer +
            QStringLiteral(" · 目标 ") + PlanFormat::integer(m_plan.target, here) + QStringLiteral(" 件"),
        Fonts::system(14), Palette::secondary(), card);
    facts->setObjectName(QStringLiteral("planFacts"));
    // The printer's name gives way; the day and the target stay readable.
    facts->setElideMode(Qt::ElideMiddle);
    titles->addWidget(facts);
    top->addLayout(titles, 1);
    top->addWidget(new PrintTotal(m_detail.timeline, card), 0, Qt::AlignTop);

    auto* edit = new QuietButton(QStringLiteral("编辑计划"), false, card);
    edit->setObjectName(QStringLiteral("editPlan"));
    edit->setEnabled(!m_detail.locked);
    connect(edit, &QAbstractButton::clicked, this, [this] { Q_EMIT editRequested(m_plan); });
    top->addWidget(edit, 0, Qt::AlignTop);

    auto* actions = new IconButton(QStringLiteral("ellipsis.circle"), 18, card);
    actions->setObjectName(QStringLiteral("planActions"));
    actions->setAccessibleName(QStringLiteral("计划操作"));
    actions->setToolTip(QStringLiteral("计划操作"));
    auto* menu = new QMenu(actions);
    menu->setAccessibleName(QStringLiteral("计划操作"));
    QAction* remove = menu->addAction(QStringLiteral("删除计划…"));
    remove->setObjectName(QStringLiteral("deletePlanAction"));
    remove->setEnabled(!m_detail.locked);
    connect(remove, &QAction::triggered, this, [this] { Q_EMIT deleteRequested(m_plan); });
    MenuButton::setMenu(actions, menu);
    top->addWidget(actions, 0, Qt::AlignTop);
    stack->addLayout(top);

    if (m_detail.interval) {
        QLabel* interval = makeLabel(PlanFormat::interval(*m_detail.interval, m_zone, here),
                                     Fonts::system(12), Palette::ink(), card);
        interval->setObjectName(QStringLiteral("planInterval"));
        stack->addWidget(interval);
    }
    if (!m_detail.conflicts.empty()) {
        QLabel* conflicts =
            makeWrappingLabel(QStringLiteral("设备时间冲突：") +
                                  m_detail.conflictNames(m_production.book()).join(QStringLiteral("、")),
                              Fonts::system(13), PlanningStyle::orange(), card);
        conflicts->setObjectName(QStringLiteral("planConflicts"));
        stack->addWidget(conflicts);
    }
    // Only the presence of the count is tested, so a plan finished with 0 pieces still gets its
    // line.
    if (m_plan.finishedUnits) {
        QLabel* finished = makeLabel(QStringLiteral("已完成 ") + QString::number(*m_plan.finishedUnits) +
                                         QStringLiteral(" 件"),
                                     Fonts::system(13), Palette::positive(), card);
        finished->setObjectName(QStringLiteral("planFinished"));
        stack->addWidget(finished);
    }
    auto* report = new ProductionReportView(card);
    report->setReport(m_detail.report, m_plan.target);
    stack->addWidget(report);
    return card;
}

QWidget* PlanDetailView::batchCard() {
    const QLocale here = locale();
    auto* card = new Card(m_content);
    card->setObjectName(QStringLiteral("batchCard"));
    QVBoxLayout* stack = cardStack(card);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    QLabel* heading =
        makeLabel(QStringLiteral("打印批次"), Fonts::system(17, QFont::DemiBold), Palette::ink(), card);
    header->addWidget(heading);
    header->addStretch(1);
    m_stepper = new QSpinBox(card);
    m_stepper->setObjectName(QStringLiteral("batchStepper"));
    // The heading names the stepper for assistive technology.
    heading->setBuddy(m_stepper);
    m_stepper->setPrefix(QStringLiteral("第 "));
    // Without tracking, a typed number is reported when it is committed by Enter or by leaving the
    // field. Typing 12 would otherwise first choose batch 1.
    m_stepper->setKeyboardTracking(false);
    // The choice is stored and announced, but m_detail.current stays where it was until the owner
    // calls setChosenBatch().
    connect(m_stepper, &QSpinBox::valueChanged, this, [this](int value) {
        m_chosenBatch = value;
        Q_EMIT chosenBatchChanged(value);
    });
    header->addWidget(m_stepper);
    m_transfer = new PrimaryButton(QStringLiteral("转入此批"), card);
    m_transfer->setObjectName(QStringLiteral("transferBatch"));
    connect(m_transfer, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<ProductionPlan> copy = m_detail.handOver(m_plan))
            Q_EMIT queueRequested(*copy);
    });
    header->addWidget(m_transfer);
    stack->addLayout(header);

    // A plan without runs gets the hint below instead of an error, so the two never appear
    // together.
    if (m_detail.groupingError && !m_plan.runs.empty()) {
        QLabel* error = makeLabel(*m_detail.groupingError, Fonts::system(13), PlanningStyle::orange(), card);
        error->setObjectName(QStringLiteral("groupingError"));
        error->setWordWrap(true);
        stack->addWidget(error);
    }
    if (m_plan.runs.empty()) {
        QLabel* hint = makeLabel(QStringLiteral("编辑计划可推荐盘数，也可逐盘填写次数。"), Fonts::system(14),
                                 Palette::secondary(), card);
        hint->setObjectName(QStringLiteral("noRunsHint"));
        stack->addWidget(hint);
    }
    const QFont rowFont = Fonts::monospacedDigits(Fonts::system(14));
    for (const ProductionRun& run : m_plan.runs) {
        stack->addWidget(PlanningStyle::divider(card));
        // A run with no entry in the names is still listed with its count, in red and under a
        // substitute title, so it does not silently drop out of the plan.
        const auto name = m_detail.names.find(run.id);
        const bool known = name != m_detail.names.end();
        const QColor colour = known ? Palette::ink() : PlanningStyle::red();
        auto* row = new QHBoxLayout;
        QLabel* title = PlanningStyle::plateTitle(known ? name->second : QStringLiteral("切片或打印盘不可用"),
                                                  run.id.plate, rowFont, colour, card);
        title->setObjectName(QStringLiteral("runTitle"));
        row->addWidget(title, 1);
        row->addWidget(
            makeLabel(PlanFormat::integer(run.copies, here) + QStringLiteral(" 次"), rowFont, colour, card));
        stack->addLayout(row);
        auto* marker = new FinishMarker(m_detail.timeline, run.id.timingID(), card);
        marker->setTimeZone(m_zone);
        stack->addWidget(marker);
    }
    return card;
}

void PlanDetailView::updateBatch() {
    if (!m_stepper)
        return;
    // setRange() and setValue() can both emit valueChanged; unblocked, a refresh would pass for
    // the user's choice, overwrite m_chosenBatch and be announced to the owner.
    const QSignalBlocker blocker(m_stepper);
    m_stepper->setVisible(m_detail.total >= 2);
    // The range goes before the value, because setValue() clamps to the range in force: batch 120
    // set against a spin box's initial maximum of 99 would end as 99.
    m_stepper->setRange(1, int(std::max<qint64>(m_detail.total, 1)));
    m_stepper->setSuffix(QStringLiteral(" / ") + QString::number(m_detail.total) + QStringLiteral(" 批"));
    m_stepper->setValue(int(m_detail.current));
    // The suffix changes with the plan; the box is as wide as its longest label.
    const QString longest = m_stepper->prefix() + QString::number(m_stepper->maximum()) + m_stepper->suffix();
    m_stepper->setMinimumWidth(m_stepper->fontMetrics().horizontalAdvance(longest) + 56);
    m_transfer->setEnabled(m_detail.transferable);
}

#include "moc_plandetailview.cpp"
