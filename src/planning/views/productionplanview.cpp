/*
 * Builds the planning page and keeps it in step with the production and monitor models. The
 * production model's signals all lead to refresh(), which sets the header and the empty state and
 * ends in refreshDetail(), where the selection is resolved to a plan and either the detail or the
 * empty page comes up. The selection is kept as an id, so it is looked up again in the current
 * book after a change. Showing the page starts a load. The editor and the delete confirmation open
 * without blocking, and their saves and deletions report back through futures.
 */
#include "planning/views/productionplanview.h"

#include "account/monitormodel.h"
#include "composer/platerror.h"
#include "data/productionmodel.h"
#include "look/card.h"
#include "look/followcontent.h"
#include "look/fonts.h"
#include "look/icons.h"
#include "look/kit.h"
#include "look/palette.h"
#include "look/primarybutton.h"
#include "look/productionheading.h"
#include "look/quietbutton.h"
#include "look/rowlistview.h"
#include "planning/plandetail.h"
#include "planning/planlistmodel.h"
#include "planning/planprinter.h"
#include "planning/views/plandetailview.h"
#include "planning/views/planeditor.h"
#include "planning/views/planningstyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
// The padding lies inside the accent fill on all four sides. The gap belongs to the row's height
// but stays unpainted, which is what separates one row from the next.
constexpr int rowPadding = 8;
constexpr int rowGap = 7;

// One plan of the list: product name over date and printer, on the light
// accent fill when it is the plan shown.
class PlanRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Must add up the same parts that paint() lays out. With line heights of 18 and 15 the text
    // takes 18 + 5 + 15 = 38, and the row 16 + 38 + 7 = 61 pixels.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const int height = QFontMetrics(titleFont()).height() + 5 + QFontMetrics(subtitleFont()).height();
        return QSize(option.rect.width(), rowPadding * 2 + height + rowGap);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The view uses one painter for its rows, so the font, pen and antialiasing set here are
        // put back at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The gap is cut off the bottom first, so neither the fill nor the text reaches into it.
        const QRect row = option.rect.adjusted(0, 0, 0, -rowGap);
        // The highlight is read from the model, not from the option's selected state: the list
        // runs without selection and that state would not be set.
        if (index.data(PlanListModel::HighlightedRole).toBool()) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(row), 8, 8);
            painter->fillPath(shape, Palette::tint());
        }
        const QRect text = row.adjusted(rowPadding, rowPadding, -rowPadding, -rowPadding);
        const QFontMetrics titleMetrics(titleFont());
        painter->setFont(titleFont());
        painter->setPen(Palette::ink());
        painter->drawText(QRect(text.left(), text.top(), text.width(), titleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(index.data(PlanListModel::TitleRole).toString(),
                                                  Qt::ElideRight, text.width()));
        const QFontMetrics subtitleMetrics(subtitleFont());
        painter->setFont(subtitleFont());
        painter->setPen(Palette::secondary());
        painter->drawText(QRect(text.left(), text.top() + titleMetrics.height() + 5, text.width(),
                                subtitleMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          subtitleMetrics.elidedText(index.data(PlanListModel::SubtitleRole).toString(),
                                                     Qt::ElideRight, text.width()));
        painter->restore();
    }

private:
    static QFont titleFont() { return Fonts::system(15, QFont::DemiBold); }
    static QFont subtitleFont() { return Fonts::system(12); }
};
} // namespace

// The models and the account are held by reference and must outlive the page. The widgets are made
// before the signals are connected, and refresh() comes last because it touches nearly all of
// them.
ProductionPlanView::ProductionPlanView(ProductionModel& production, MonitorModel& monitor,
                                       AppSession& account, QString user, QWidget* parent)
    : QWidget(parent)
    , m_production(production)
    , m_monitor(monitor)
    , m_account(account)
    , m_user(std::move(user))
    , m_plans(new PlanListModel(production, this)) {
    setObjectName(QStringLiteral("productionPlanView"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(28, 13, 28, 18);
    stack->setSpacing(15);

    auto* header = new QHBoxLayout;
    header->addWidget(new ProductionHeading(
        QStringLiteral("排产规划"),
        QStringLiteral("指定生产日期、打印机和目标数量，按每盘产出核对是否齐套。"), this));
    header->addStretch(1);
    m_newPlan = new PrimaryButton(QStringLiteral("新建排产"), this);
    m_newPlan->setObjectName(QStringLiteral("newPlan"));
    m_newPlan->setSymbol(QStringLiteral("plus"));
    // Neither a plan nor a product is passed, so the editor starts on a new plan with no product
    // asked for.
    connect(m_newPlan, &QAbstractButton::clicked, this, [this] { openEditor(std::nullopt, std::nullopt); });
    header->addWidget(m_newPlan, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    m_loadErrorRow = new QWidget(this);
    auto* errorRow = new QHBoxLayout(m_loadErrorRow);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->addWidget(PlanningStyle::icon(QStringLiteral("exclamationmark.circle"), 14,
                                            PlanningStyle::red(), m_loadErrorRow),
                        0, Qt::AlignTop);
    // The error names the file by its whole path in the account's folder:
    // it wraps, inside the folder's name too, so the reason is always read.
    m_loadError = makeWrappingLabel(QString(), Fonts::system(13), PlanningStyle::red(), m_loadErrorRow);
    m_loadError->setObjectName(QStringLiteral("loadError"));
    errorRow->addWidget(m_loadError, 1);
    m_reload = new QPushButton(QStringLiteral("重新读取"), m_loadErrorRow);
    m_reload->setObjectName(QStringLiteral("reload"));
    // The returned future is not used here; the outcome reaches the page through the model's
    // signals connected below.
    connect(m_reload, &QPushButton::clicked, this, [this] { m_production.load(m_user); });
    errorRow->addWidget(m_reload, 0, Qt::AlignTop);
    stack->addWidget(m_loadErrorRow);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(14);

    auto* listCard = new Card(this);
    listCard->setObjectName(QStringLiteral("planListCard"));
    listCard->setFixedWidth(218);
    auto* listStack = new QVBoxLayout(listCard);
    listStack->setContentsMargins(11, 11, 11, 11);
    listStack->setSpacing(7);
    m_listHeading = makeLabel(QString(), Fonts::system(14, QFont::DemiBold), Palette::secondary(), listCard);
    m_listHeading->setObjectName(QStringLiteral("planCount"));
    m_listHeading->setContentsMargins(8, 0, 8, 3);
    listStack->addWidget(m_listHeading);
    // Its rows show and announce the keyboard focus only while the list has
    // it, as the other pages' lists do.
    auto* rows = new RowListView(listCard);
    rows->setRowsPressable(true);
    rows->setSelectedRole(PlanListModel::HighlightedRole);
    m_list = rows;
    m_list->setObjectName(QStringLiteral("planList"));
    m_list->setAccessibleName(QStringLiteral("全部计划"));
    m_list->setModel(m_plans);
    m_list->setItemDelegate(new PlanRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view keeps no selection of its own. refreshDetail() tells the model which plan is shown,
    // so the highlight and the detail come from the same lookup.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Row height depends on two fixed fonts and not on the plan, so the view may measure one row
    // for all of them.
    m_list->setUniformItemSizes(true);
    m_list->viewport()->setAutoFillBackground(false);
    // One press can raise both clicked and activated, depending on the platform. The second call
    // stores the same id again and changes nothing.
    const auto choose = [this](const QModelIndex& index) {
        m_selected = index.data(PlanListModel::IdRole).toUuid();
        refreshDetail();
    };
    connect(m_list, &QListView::clicked, this, choose);
    connect(m_list, &QListView::activated, this, choose);
    listStack->addWidget(m_list, 1);
    columns->addWidget(listCard);

    auto* detailCard = new Card(this);
    detailCard->setObjectName(QStringLiteral("detailCard"));
    auto* detailStack = new QVBoxLayout(detailCard);
    detailStack->setContentsMargins(0, 0, 0, 0);
    m_detailArea = new QStackedWidget(detailCard);
    detailStack->addWidget(m_detailArea);

    auto* empty = new QWidget(m_detailArea);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* emptyStack = new QVBoxLayout(empty);
    emptyStack->setSpacing(10);
    emptyStack->addStretch(1);
    emptyStack->addWidget(PlanningStyle::icon(QStringLiteral("calendar"), 27, Palette::accent(), empty), 0,
                          Qt::AlignHCenter);
    m_emptyTitle = makeLabel(QString(), Fonts::system(15, QFont::DemiBold), Palette::ink(), empty);
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    emptyStack->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    m_emptyHint = makeLabel(QStringLiteral("新建计划，选择产品、目标数量和打印机。"), Fonts::system(14),
                            Palette::secondary(), empty);
    m_emptyHint->setObjectName(QStringLiteral("emptyHint"));
    emptyStack->addWidget(m_emptyHint, 0, Qt::AlignHCenter);
    m_toProducts = new QuietButton(QStringLiteral("前往产品名录"), true, empty);
    m_toProducts->setObjectName(QStringLiteral("toProducts"));
    // Both hand-offs to the window may switch pages, which deletes this view:
    // they run once the click that asked for them has returned.
    connect(m_toProducts, &QAbstractButton::clicked, this, &ProductionPlanView::productsRequested,
            Qt::QueuedConnection);
    emptyStack->addWidget(m_toProducts, 0, Qt::AlignHCenter);
    m_emptyError = makeWrappingLabel(QString(), Fonts::system(14), PlanningStyle::red(), empty);
    m_emptyError->setObjectName(QStringLiteral("emptyError"));
    m_emptyError->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_emptyError->setContentsMargins(20, 0, 20, 0);
    emptyStack->addWidget(m_emptyError);
    m_emptyReload = new QPushButton(QStringLiteral("重新读取"), empty);
    m_emptyReload->setObjectName(QStringLiteral("emptyReload"));
    connect(m_emptyReload, &QPushButton::clicked, this, [this] { m_production.load(m_user); });
    emptyStack->addWidget(m_emptyReload, 0, Qt::AlignHCenter);
    emptyStack->addStretch(1);
    // Added first, so this page has index 0. refreshDetail() relies on that number to switch to it
    // and to tell whether it is showing.
    m_detailArea->addWidget(empty);

    m_detailScroll = new QScrollArea(m_detailArea);
    m_detailScroll->setObjectName(QStringLiteral("detailScroll"));
    m_detailScroll->setWidgetResizable(true);
    m_detailScroll->setFrameShape(QFrame::NoFrame);
    m_detailScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_detailScroll->setAccessibleName(QStringLiteral("计划详情"));
    // Tab goes from the list straight to the detail's controls; the area,
    // which shows no focus, scrolls to each of them.
    followTabFocus(m_detailScroll);
    m_detail = new PlanDetailView(production, m_detailScroll);
    m_detailScroll->setWidget(m_detail);
    PlanningStyle::followContentSize(m_detailScroll);
    m_detailScroll->viewport()->setAutoFillBackground(false);
    m_detail->setContentsMargins(0, 0, 0, 0);
    m_detailArea->addWidget(m_detailScroll);
    columns->addWidget(detailCard, 1);
    stack->addLayout(columns, 1);

    connect(m_detail, &PlanDetailView::editRequested, this,
            [this](const ProductionPlan& plan) { openEditor(plan, std::nullopt); });
    connect(m_detail, &PlanDetailView::deleteRequested, this, &ProductionPlanView::confirmDelete);
    // The page owns the chosen batch: it stores the number and hands it back to the detail.
    // refreshDetail() passes the stored number again, so a refresh keeps the choice.
    connect(m_detail, &PlanDetailView::chosenBatchChanged, this, [this](qint64 batch) {
        m_chosenBatch = batch;
        m_detail->setChosenBatch(batch);
    });
    connect(m_detail, &PlanDetailView::queueRequested, this, [this](const ProductionPlan& plan) {
        // The plan is captured by value because the signal's reference may be gone when the queued
        // call runs. With the page as context, the call is dropped if the page is deleted first.
        QMetaObject::invokeMethod(
            this, [this, plan] { Q_EMIT queueRequested(plan); }, Qt::QueuedConnection);
    });

    // One action may raise several of these signals. refresh() reads the model's present state and
    // not the signal, so neither their order nor a repeated call matters.
    connect(&production, &ProductionModel::bookChanged, this, &ProductionPlanView::refresh);
    connect(&production, &ProductionModel::libraryChanged, this, &ProductionPlanView::refresh);
    connect(&production, &ProductionModel::readyChanged, this, &ProductionPlanView::refresh);
    connect(&production, &ProductionModel::savingChanged, this, &ProductionPlanView::refresh);
    connect(&production, &ProductionModel::loadErrorChanged, this, &ProductionPlanView::refresh);
    // The pointer clears itself when the editor is deleted, so monitor updates that arrive with no
    // editor open are skipped. The next editor reads the current snapshot when it is created.
    connect(&monitor, &MonitorModel::snapshotChanged, this, [this] {
        if (m_editor)
            m_editor->setPrinters(printers(m_monitor.snapshot()));
    });
    connect(&monitor, &MonitorModel::busyChanged, this, [this] {
        if (m_editor)
            m_editor->setPrinterLoading(m_monitor.busy());
    });
    // Fills the texts and picks the page once from the model's current state, before a signal has
    // arrived.
    refresh();
}

ProductionPlanView::~ProductionPlanView() = default;

PlanEditor* ProductionPlanView::editor() const {
    return m_editor;
}

// Only stores the request, and an empty value withdraws it. showEvent() reads it when its load
// ends, so a request set while that load is still running is taken too.
void ProductionPlanView::setRequestedProduct(const std::optional<QUuid>& product) {
    m_requestedProduct = product;
}

void ProductionPlanView::setTimeZone(const QTimeZone& zone) {
    // Kept as well as passed on, because openEditor() gives the zone to the editor when it creates
    // it.
    m_zone = zone;
    m_plans->setTimeZone(zone);
    m_detail->setTimeZone(zone);
}

// The stored id may be empty or belong to a plan that is gone. The query gets the id as it is and
// decides which plan, if any, stands for it.
std::optional<ProductionPlan> ProductionPlanView::selectedPlan() const {
    return PlanningQueries::selectedPlan(m_production.book(), m_selected);
}

void ProductionPlanView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They do not start another load.
    if (event->spontaneous())
        return;
    // The continuation runs in the page's thread and is dropped if the page is deleted meanwhile.
    // When the data is not ready after the load, the request stays stored for a later show.
    m_production.load(m_user).then(this, [this] {
        if (!m_requestedProduct || !m_production.ready())
            return;
        // Copied and cleared before the signal goes out, so a receiver already finds no request
        // and a second load ending later does not open the same product again.
        const QUuid product = *m_requestedProduct;
        m_requestedProduct.reset();
        Q_EMIT requestedProductUsed();
        openEditor(std::nullopt, product);
    });
    // Runs beside the load and does not wait for it. Its results reach an open editor through the
    // monitor's signals.
    m_monitor.refresh(m_account, false);
}

void ProductionPlanView::refresh() {
    const ProductionBook& book = m_production.book();
    const bool ready = m_production.ready();
    // A new plan needs loaded data, at least one product to choose and no save in progress. A
    // ready book with no products therefore leaves the button disabled.
    m_newPlan->setEnabled(ready && !book.products.empty() && !m_production.saving());
    // Only the text is set here. Whether the row shows depends on the page in view, which
    // refreshDetail() settles afterwards.
    m_loadError->setText(m_production.loadError().value_or(QString()));
    m_listHeading->setText(QStringLiteral("全部计划 · ") + QString::number(book.plans.size()));
    const PlanningQueries::EmptyState empty = PlanningQueries::emptyState(m_production);
    m_emptyTitle->setText(empty.title);
    // The title and the error take each other's place: an error hides the title and brings up its
    // own text with the reload button.
    m_emptyTitle->setVisible(!empty.error);
    m_emptyHint->setVisible(empty.hint);
    m_toProducts->setVisible(empty.toProducts);
    m_emptyError->setText(empty.error.value_or(QString()));
    m_emptyError->setVisible(empty.error.has_value());
    m_emptyReload->setVisible(empty.error.has_value());
    refreshDetail();
}

void ProductionPlanView::refreshDetail() {
    const std::optional<ProductionPlan> plan = selectedPlan();
    // The highlight takes the id of the plan that was found, not the stored one, so the list marks
    // the plan the detail is about even when the two differ.
    m_plans->setHighlighted(plan ? std::optional<QUuid>(plan->id) : std::nullopt);
    const std::optional<Product> product = plan ? m_production.book().product(*plan) : std::nullopt;
    // The detail needs both the plan and its product. If either lookup comes back empty, the empty
    // page is shown instead.
    if (plan && product) {
        m_detail->showPlan(*plan, *product, m_chosenBatch);
        m_detailArea->setCurrentWidget(m_detailScroll);
    } else {
        m_detailArea->setCurrentIndex(0);
    }
    // The empty state says the load error in its own place.
    const bool saidInPlace =
        m_detailArea->currentIndex() == 0 && PlanningQueries::emptyState(m_production).error.has_value();
    // Decided after the page switch above, since it asks which page is showing. With a plan in
    // view a load error shows this row; on the empty page with its own error the row stays hidden.
    m_loadErrorRow->setVisible(m_production.loadError().has_value() && !saidInPlace);
}

void ProductionPlanView::openEditor(const std::optional<ProductionPlan>& plan,
                                    const std::optional<QUuid>& product) {
    // A second request while an editor is open is ignored, so edits in progress are not replaced.
    if (m_editor)
        return;
    const QString user = m_user;
    auto* editor = new PlanEditor(
        m_production, plan, product, printers(m_monitor.snapshot()), m_monitor.busy(),
        [this, user](const ProductionPlan& saved) {
            // The id is copied because the saved plan is only a reference here and the
            // continuation runs later.
            const QUuid id = saved.id;
            // The editor receives the future of the whole chain, so the saved plan is already
            // selected when the editor learns of the success. If the save fails, the continuation
            // is skipped, the selection stays and the failure passes on to the editor.
            return PlanningQueries::savePlan(m_production, user, saved).then(this, [this, id] {
                m_selected = id;
                refreshDetail();
            });
        },
        m_zone, this);
    // Closing the dialog deletes it, which empties m_editor and lets openEditor() work again.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &PlanEditor::refreshRequested, this, [this] { m_monitor.refresh(m_account, false); });
    // Stored before the dialog opens, so monitor updates reach it from the start. open() returns
    // at once and the page keeps running behind it.
    m_editor = editor;
    editor->open();
}

void ProductionPlanView::confirmDelete(const ProductionPlan& plan) {
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteConfirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("删除这条排产计划？"));
    box->setText(QStringLiteral("删除这条排产计划？"));
    box->setTextFormat(Qt::PlainText);
    QPushButton* remove = box->addButton(QStringLiteral("删除计划"), QMessageBox::DestructiveRole);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Enter and Escape both mean cancel, so deleting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The plan is captured by value since the box stays open after this function returns. Being
    // finished does not mean yes: closing by Escape arrives here too, so the clicked button is
    // compared.
    connect(box, &QMessageBox::finished, this, [this, box, remove, plan] {
        if (box->clickedButton() == remove)
            deletePlan(plan);
    });
    box->open();
}

void ProductionPlanView::deletePlan(const ProductionPlan& plan) {
    // The continuation takes the future itself and not its result, so it also runs when the
    // deletion failed. On success it does nothing, and the page follows the model's signals.
    PlanningQueries::deletePlan(m_production, m_user, plan.id).then(this, [this](QFuture<void> done) {
        try {
            // The future has already finished, so this does not block; it rethrows the stored
            // exception for the handler below.
            done.waitForFinished();
        } catch (const std::exception& failure) {
            PlanningStyle::showFailure(this, errorText(failure));
        }
    });
}

#include "moc_productionplanview.cpp"
