/*
 * Runs a window-modal form for creating or changing a production plan, with PlanEditorModel
 * holding the state and the widgets showing it. Input travels in a circle: a widget's signal calls
 * a setter of the model, the model's `changed` leads to sync(), and sync() writes the state back
 * with the widgets' signals blocked, so nothing echoes. Rows for plates and reservations are made
 * on demand and replaced only when their source differs, which spares the field being typed in.
 * The date is apart: showDate() fills it once and sync() leaves it alone. The model's `saved`
 * closes the dialog.
 */
#include "planning/views/planeditor.h"

#include "data/productionmodel.h"
#include "data/referencedate.h"
#include "look/finishmarker.h"
#include "look/followcontent.h"
#include "look/fonts.h"
#include "look/iconbutton.h"
#include "look/kit.h"
#include "look/namechooser.h"
#include "look/palette.h"
#include "look/printtotal.h"
#include "look/quietbutton.h"
#include "planning/planformat.h"
#include "planning/plannumber.h"
#include "planning/views/planningstyle.h"
#include "planning/views/productionreportview.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace {
constexpr int manualEntry = -1;
constexpr int unlistedEntry = -2;

// Runs on every sync(), also for the field being typed in. setText() would send the cursor to the
// end, so equal text is left alone: a digit typed into the middle of "120" keeps its cursor when
// the model hands the same text back. When the text does differ, the blocker keeps textChanged
// from calling the model's setter again.
void setTextKeepingCursor(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) {
        const QSignalBlocker blocker(edit);
        edit->setText(text);
    }
}

// A caption is the label of its `field` for assistive technology: the name
// of a field, and the label relation of a drop-down, whose name is its
// chosen entry.
QLabel* caption(const QString& text, QWidget* parent, QWidget* field = nullptr) {
    QLabel* label = makeLabel(text, Fonts::system(13), Palette::ink(), parent);
    label->setBuddy(field);
    return label;
}

QSpinBox* secondsField(QWidget* parent) {
    auto* field = new QSpinBox(parent);
    // A spin box starts with 0 to 99 and clamps what it is given. The full range of int lets the
    // field show whatever number the model holds, such as 3600, instead of 99.
    field->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    field->setGroupSeparatorShown(true);
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field->setFixedWidth(60);
    field->setToolTip(QStringLiteral("秒"));
    return field;
}
} // namespace

PlanEditor::PlanEditor(ProductionModel& production, const std::optional<ProductionPlan>& plan,
                       const std::optional<QUuid>& product, std::vector<PlanPrinter> printers,
                       bool printerLoading, PlanEditorModel::Saver save, const QTimeZone& zone,
                       QWidget* parent)
    : BusySheet(parent)
    , m_model(new PlanEditorModel(production, plan, product, std::move(printers), std::move(save), this))
    , m_zone(zone) {
    // The sheet asks the model through this callback instead of keeping its own flag, so the busy
    // state has one source, the one sync() uses for the buttons as well.
    setBusyCheck([this] { return m_model->working(); });
    setObjectName(QStringLiteral("planEditor"));
    setWindowTitle(QStringLiteral("排产计划"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(700, 625);
    m_model->setPrinterLoading(printerLoading);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(
        makeLabel(QStringLiteral("排产计划"), Fonts::system(20, QFont::DemiBold), Palette::ink(), this));
    header->addStretch(1);
    m_total = new PrintTotal(PrintTimeline(), this);
    header->addWidget(m_total);
    stack->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("editorScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    followTabFocus(scroll);
    auto* body = new QWidget(scroll);
    auto* bodyStack = new QVBoxLayout(body);
    bodyStack->setContentsMargins(1, 1, 1, 1);
    bodyStack->setSpacing(12);
    // The three section builders create the widgets and set the members that sync() uses, so they
    // have to run before `changed` is connected and before the first sync().
    bodyStack->addWidget(settingsForm());
    bodyStack->addWidget(platesSection());
    bodyStack->addWidget(reservationSection());
    m_report = new ProductionReportView(body);
    bodyStack->addWidget(m_report);
    bodyStack->addStretch(1);
    scroll->setWidget(body);
    PlanningStyle::followContentSize(scroll);
    stack->addWidget(scroll, 1);

    // A refusal may name a stock key or a product of any length.
    m_error = makeWrappingLabel(QString(), Fonts::system(14), PlanningStyle::red(), this);
    m_error->setObjectName(QStringLiteral("editorError"));
    stack->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(QStringLiteral("cancelPlan"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &PlanEditor::reject);
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(QStringLiteral("保存计划"), this);
    m_save->setObjectName(QStringLiteral("savePlan"));
    m_save->setDefault(true);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // save() marks the form busy before this handler returns, so a
        // second click finds the button disabled.
        m_model->save();
        sync();
    });
    buttons->addWidget(m_save);
    stack->addLayout(buttons);

    connect(m_model, &PlanEditorModel::changed, this, &PlanEditor::sync);
    // The qualified call runs QDialog's own accept(), past any override in this class or its base,
    // and closes the sheet with the accepted result.
    connect(m_model, &PlanEditorModel::saved, this, [this] { QDialog::accept(); });
    // The book may bring new products or names, so the product list is refilled before sync()
    // picks an index in it. With `this` as context the connection ends with the editor, even if
    // the production model lives on.
    connect(&production, &ProductionModel::bookChanged, this, [this] {
        rebuildProducts();
        sync();
    });
    connect(&production, &ProductionModel::libraryChanged, this, &PlanEditor::sync);

    // sync() only selects among existing products and never touches the date, so both need their
    // own first fill, the products ahead of sync().
    rebuildProducts();
    showDate();
    sync();
}

// Builds and connects the fields but leaves them without the plan's values, which arrive with
// showDate() and the first sync(). Combo boxes use `activated`, which only the user's choice sets
// off; line edits, spin boxes and check boxes also signal when code changes them, so whoever
// writes to them has to block their signals.
QWidget* PlanEditor::settingsForm() {
    auto* form = new QWidget(this);
    auto* stack = new QVBoxLayout(form);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto* productRow = new QHBoxLayout;
    m_product = new NameChooser(form, 24);
    m_product->setObjectName(QStringLiteral("productPicker"));
    productRow->addWidget(caption(QStringLiteral("生产产品"), form, m_product));
    connect(m_product, &QComboBox::activated, this, [this](int index) {
        const QVariant id = m_product->itemData(index);
        // The placeholder carries a null variant, which turns into no product at all rather than a
        // null ID.
        m_model->setProductID(id.isNull() ? std::nullopt : std::optional<QUuid>(id.toUuid()));
    });
    productRow->addWidget(m_product);
    productRow->addStretch(1);
    stack->addLayout(productRow);

    auto* dateRow = new QHBoxLayout;
    m_date = new QDateTimeEdit(form);
    m_date->setObjectName(QStringLiteral("planDate"));
    dateRow->addWidget(caption(QStringLiteral("预计生产日期"), form, m_date));
    // The edit shows the wall-clock time of the page's zone; it keeps that
    // time as a UTC value so that no zone of the machine shifts it.
    m_date->setTimeSpec(Qt::UTC);
    m_date->setDisplayFormat(PlanFormat::momentFormat(locale()));
    m_date->setCalendarPopup(true);
    connect(m_date, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& shown) {
        // Only date and time are taken from the shown value; its UTC label is dropped and the same
        // clock reading is placed in m_zone. 09:00 shown for a UTC+8 zone thus goes to the model
        // as 01:00 UTC.
        m_model->setDate(ReferenceDate::fromDateTime(QDateTime(shown.date(), shown.time(), m_zone)));
    });
    dateRow->addWidget(m_date);
    dateRow->addStretch(1);
    dateRow->addWidget(caption(QStringLiteral("目标成品"), form));
    m_target = new QLineEdit(form);
    m_target->setObjectName(QStringLiteral("planTarget"));
    m_target->setPlaceholderText(QStringLiteral("件数"));
    m_target->setAccessibleName(QStringLiteral("目标成品件数"));
    m_target->setFixedWidth(79);
    connect(m_target, &QLineEdit::textChanged, m_model, &PlanEditorModel::setTarget);
    dateRow->addWidget(m_target);
    dateRow->addWidget(caption(QStringLiteral("件"), form));
    stack->addLayout(dateRow);

    auto* printerRow = new QHBoxLayout;
    m_printer = new NameChooser(form, 24);
    m_printer->setObjectName(QStringLiteral("printerPicker"));
    printerRow->addWidget(caption(QStringLiteral("指定打印机"), form, m_printer));
    connect(m_printer, &QComboBox::activated, this, [this](int index) {
        // The entry at the chosen index decides, so the chooser and m_printerEntries have to keep
        // the same order. Entry 0 has no printer and hands the model an empty choice, which brings
        // up the field for a typed name.
        if (index < 0 || size_t(index) >= m_printerEntries.size())
            return;
        m_model->choosePrinter(m_printerEntries[size_t(index)].printer);
    });
    printerRow->addWidget(m_printer);
    m_refresh = new IconButton(QStringLiteral("arrow.clockwise"), 16, form);
    m_refresh->setObjectName(QStringLiteral("refreshPrinters"));
    m_refresh->setAccessibleName(QStringLiteral("刷新监控打印机"));
    m_refresh->setToolTip(QStringLiteral("刷新监控打印机"));
    connect(m_refresh, &QAbstractButton::clicked, this, &PlanEditor::refreshRequested);
    printerRow->addWidget(m_refresh);
    printerRow->addStretch(1);
    stack->addLayout(printerRow);

    m_localID = new QLineEdit(form);
    m_localID->setObjectName(QStringLiteral("localID"));
    m_localID->setPlaceholderText(QStringLiteral("机身编号或设备资产编号"));
    m_localID->setAccessibleName(m_localID->placeholderText());
    connect(m_localID, &QLineEdit::textChanged, m_model, &PlanEditorModel::setLocalID);
    stack->addWidget(m_localID);

    auto* profileRow = new QHBoxLayout;
    m_profile = new QComboBox(form);
    m_profile->setObjectName(QStringLiteral("profilePicker"));
    profileRow->addWidget(caption(QStringLiteral("换盘套件"), form, m_profile));
    // Each entry carries its profile as an int, and sync() finds it by that value, so the order of
    // the entries is free to change.
    for (const Profile profile : Profiles::allCases)
        m_profile->addItem(Profiles::title(profile), int(profile));
    connect(m_profile, &QComboBox::activated, this,
            [this](int index) { m_model->setProfile(Profile(m_profile->itemData(index).toInt())); });
    profileRow->addWidget(m_profile);
    profileRow->addStretch(1);
    stack->addLayout(profileRow);

    auto* capacityRow = new QHBoxLayout;
    m_capacity = new QSpinBox(form);
    m_capacity->setObjectName(QStringLiteral("capacity"));
    // The range comes before the connection. A new spin box stands at 0, and the minimum of 1
    // moves it to 1 with a valueChanged that would otherwise overwrite the model's capacity.
    m_capacity->setRange(1, 99);
    m_capacity->setPrefix(QStringLiteral("可装 "));
    m_capacity->setSuffix(QStringLiteral(" 盘"));
    m_capacity->setAccessibleName(QStringLiteral("可装盘数"));
    connect(m_capacity, &QSpinBox::valueChanged, m_model, &PlanEditorModel::setCapacity);
    capacityRow->addWidget(m_capacity);
    m_finalSwap = new QCheckBox(QStringLiteral("末盘换盘"), form);
    m_finalSwap->setObjectName(QStringLiteral("finalSwap"));
    connect(m_finalSwap, &QCheckBox::toggled, m_model, &PlanEditorModel::setFinalSwap);
    capacityRow->addWidget(m_finalSwap);
    capacityRow->addStretch(1);
    stack->addLayout(capacityRow);

    auto* secondsRow = new QHBoxLayout;
    m_changeSeconds = secondsField(form);
    m_changeSeconds->setObjectName(QStringLiteral("changeSeconds"));
    secondsRow->addWidget(caption(QStringLiteral("单次换盘估时（秒）"), form, m_changeSeconds));
    connect(m_changeSeconds, &QSpinBox::valueChanged, m_model, &PlanEditorModel::setChangeSeconds);
    secondsRow->addWidget(m_changeSeconds);
    m_wait = secondsField(form);
    m_wait->setObjectName(QStringLiteral("waitSeconds"));
    secondsRow->addWidget(caption(QStringLiteral("额外等待（秒）"), form, m_wait));
    connect(m_wait, &QSpinBox::valueChanged, m_model, &PlanEditorModel::setWait);
    secondsRow->addWidget(m_wait);
    secondsRow->addStretch(1);
    stack->addLayout(secondsRow);

    m_confirmed = new QCheckBox(QStringLiteral("已确认这台机器的套件与容量"), form);
    m_confirmed->setObjectName(QStringLiteral("confirmed"));
    connect(m_confirmed, &QCheckBox::toggled, m_model, &PlanEditorModel::setConfirmed);
    stack->addWidget(m_confirmed);

    m_manualPrinter = new QLineEdit(form);
    m_manualPrinter->setObjectName(QStringLiteral("manualPrinter"));
    m_manualPrinter->setPlaceholderText(QStringLiteral("输入唯一设备名称或机身编号（同名设备请用编号）"));
    m_manualPrinter->setAccessibleName(QStringLiteral("打印机名称"));
    connect(m_manualPrinter, &QLineEdit::textChanged, m_model, &PlanEditorModel::setManualPrinter);
    stack->addWidget(m_manualPrinter);
    return form;
}

// Lays out the fixed part only. Candidate rows go into m_candidateRows, a container of their own,
// so that rebuildCandidateRows() can empty its layout without disturbing the neighbours.
QWidget* PlanEditor::platesSection() {
    auto* section = new QWidget(this);
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("打印盘和次数"), Fonts::system(15, QFont::DemiBold),
                                Palette::ink(), section));
    header->addStretch(1);
    m_strategy = new QComboBox(section);
    m_strategy->setObjectName(QStringLiteral("strategyPicker"));
    header->addWidget(caption(QStringLiteral("方案"), section, m_strategy));
    // sync() selects these two by position, 0 for the fastest and 1 for the other, so their order
    // is bound to it, whereas the handler goes by the attached bool.
    m_strategy->addItem(QStringLiteral("优先机时"), true);
    m_strategy->addItem(QStringLiteral("优先少换盘"), false);
    connect(m_strategy, &QComboBox::activated, this,
            [this](int index) { m_model->setFastest(m_strategy->itemData(index).toBool()); });
    header->addWidget(m_strategy);
    m_suggest = new QuietButton(QStringLiteral("按需求推荐盘数"), true, section);
    m_suggest->setObjectName(QStringLiteral("suggestCopies"));
    connect(m_suggest, &QAbstractButton::clicked, m_model, &PlanEditorModel::suggest);
    header->addWidget(m_suggest);
    stack->addLayout(header);

    for (QLabel*& line : m_strategyLines) {
        line = makeLabel(QString(), Fonts::system(12), Palette::ink(), section);
        line->setObjectName(QStringLiteral("strategyLine"));
        stack->addWidget(line);
    }
    m_noCandidates = makeLabel(QStringLiteral("先在产品名录关联切片并标明逐盘产出。"), Fonts::system(14),
                               Palette::secondary(), section);
    m_noCandidates->setObjectName(QStringLiteral("noCandidates"));
    stack->addWidget(m_noCandidates);

    m_candidateRows = new QWidget(section);
    auto* rows = new QVBoxLayout(m_candidateRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    stack->addWidget(m_candidateRows);

    m_removeUnavailable = new QuietButton(QStringLiteral("移除已不可用的打印盘"), false, section);
    m_removeUnavailable->setObjectName(QStringLiteral("removeUnavailable"));
    connect(m_removeUnavailable, &QAbstractButton::clicked, m_model, &PlanEditorModel::removeUnavailable);
    stack->addWidget(m_removeUnavailable, 0, Qt::AlignLeft);
    return section;
}

QWidget* PlanEditor::reservationSection() {
    m_reservations = new QWidget(this);
    auto* stack = new QVBoxLayout(m_reservations);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(7);
    stack->addWidget(makeLabel(QStringLiteral("从现有库存预留"), Fonts::system(15, QFont::DemiBold),
                               Palette::ink(), m_reservations));
    m_reservationRows = new QWidget(m_reservations);
    auto* rows = new QVBoxLayout(m_reservationRows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(7);
    stack->addWidget(m_reservationRows);
    return m_reservations;
}

// Clearing drops the selection, so it is looked up again from the model's product ID. A product no
// longer in the book gives findData() = -1, which max() turns into 0, the placeholder. The model's
// ID is not changed by that.
void PlanEditor::rebuildProducts() {
    const QSignalBlocker blocker(m_product);
    m_product->clear();
    m_product->addItem(QStringLiteral("请选择"), QVariant());
    for (const Product& product : m_model->production().book().products)
        m_product->addItem(product.name, product.id);
    const int current = m_model->productID() ? m_product->findData(*m_model->productID()) : 0;
    m_product->setCurrentIndex(std::max(current, 0));
}

// Entry 0 is manual entry, followed by the chosen printer if the monitored list lacks it, then the
// list itself. With an unlisted choice and two monitored printers that makes four entries, and the
// choice sits at index 1. Without that extra entry the chooser would fall back to manual entry
// although the model still holds a printer.
void PlanEditor::rebuildPrinters() {
    std::vector<PrinterEntry> entries{{QStringLiteral("手动填写"), std::nullopt}};
    if (m_model->chosenPrinterUnlisted())
        entries.push_back({m_model->chosenPrinter()->name + QStringLiteral("（未在当前监控列表）"),
                           m_model->chosenPrinter()});
    for (const PlanPrinter& printer : m_model->printers())
        entries.push_back({printer.name + QStringLiteral(" · ") + printer.model, printer});
    // Refilling only on a difference leaves the chooser undisturbed during the many calls from
    // sync(). Widget and m_printerEntries are replaced together, because the handler uses the
    // widget's index in the vector.
    if (entries != m_printerEntries) {
        const QSignalBlocker blocker(m_printer);
        m_printer->clear();
        for (const PrinterEntry& entry : entries)
            m_printer->addItem(entry.label);
        m_printerEntries = entries;
    }
    // With no printer chosen the empty optional equals that of entry 0, so manual entry needs no
    // case of its own.
    const auto chosen =
        std::find_if(m_printerEntries.begin(), m_printerEntries.end(),
                     [&](const PrinterEntry& entry) { return entry.printer == m_model->chosenPrinter(); });
    const QSignalBlocker blocker(m_printer);
    m_printer->setCurrentIndex(chosen == m_printerEntries.end() ? 0 : int(chosen - m_printerEntries.begin()));
}

void PlanEditor::rebuildCandidateRows() {
    const std::vector<ProductionCandidate> candidates = m_model->candidates();
    // Equal candidates keep their row widgets, and with them focus, cursor and selection, while
    // copies are typed. The second test compares the emptiness of both lists, so rows are also
    // made when candidates exist but no edits do.
    if (candidates == m_shownCandidates && !m_candidateEdits.empty() == !candidates.empty())
        return;
    m_shownCandidates = candidates;
    m_candidateEdits.clear();
    QLayout* rows = m_candidateRows->layout();
    // takeAt() hands over the layout item but not its widget, so the two are released separately.
    // The widget goes through deleteLater() because a rebuild can start from a signal of one of
    // these very edits, which has to survive until its handler returns.
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    const PrintTimeline timeline = m_model->timeline();
    for (const ProductionCandidate& candidate : candidates) {
        auto* row = new QWidget(m_candidateRows);
        auto* rowStack = new QVBoxLayout(row);
        rowStack->setContentsMargins(0, 0, 0, 0);
        rowStack->setSpacing(3);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* names = new QVBoxLayout;
        names->setSpacing(3);
        ElidedLabel* title = PlanningStyle::plateTitle(candidate.title(), candidate.plate.number,
                                                       Fonts::system(14, QFont::Medium), Palette::ink(), row);
        title->setObjectName(QStringLiteral("candidateTitle"));
        names->addWidget(title);
        QStringList outputs;
        for (const ComponentAmount& output : candidate.plate.output)
            outputs << output.label();
        names->addWidget(PlanningStyle::name(outputs.join(QStringLiteral("、")), Fonts::system(12),
                                             Palette::secondary(), row));
        line->addLayout(names, 1);
        auto* copies = new QLineEdit(row);
        copies->setObjectName(QStringLiteral("copies"));
        copies->setPlaceholderText(QStringLiteral("0"));
        copies->setFixedWidth(80);
        copies->setAccessibleName(candidate.title() + QStringLiteral(" 打印次数"));
        // The handler outlives the local list of candidates, so it captures a copy of the key.
        const SlicePlateKey key = candidate.id;
        connect(copies, &QLineEdit::textChanged, this,
                [this, key](const QString& text) { m_model->setCopies(key, text); });
        line->addWidget(copies);
        line->addWidget(makeLabel(QStringLiteral("次"), Fonts::system(13), Palette::secondary(), row));
        rowStack->addLayout(line);
        auto* marker = new FinishMarker(timeline, key.timingID(), row);
        marker->setTimeZone(m_zone);
        rowStack->addWidget(marker);
        rows->addWidget(row);
        m_candidateEdits.push_back({key, copies, marker});
    }
    chainRows();
}

void PlanEditor::rebuildReservationRows() {
    const std::optional<Product> product = m_model->product();
    // Rows depend on the product's ID and assembly alone, so a mere change of its name keeps them.
    // With no product `same` is false, and the rows are cleared.
    const bool same = product && m_shownProduct && product->id == m_shownProduct->id &&
                      product->assembly == m_shownProduct->assembly;
    if (!same) {
        m_shownProduct = product;
        m_reservationEdits.clear();
        QLayout* rows = m_reservationRows->layout();
        while (QLayoutItem* item = rows->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                widget->hide();
                widget->setParent(nullptr);
                widget->deleteLater();
            }
            delete item;
        }
        if (product)
            for (const ComponentAmount& component : product->assembly) {
                auto* row = new QWidget(m_reservationRows);
                auto* line = new QHBoxLayout(row);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(8);
                line->addWidget(
                    PlanningStyle::name(component.displayName(), Fonts::system(14), Palette::ink(), row), 1);
                QLabel* available = makeLabel(QString(), Fonts::system(12), Palette::secondary(), row);
                available->setObjectName(QStringLiteral("available"));
                line->addWidget(available);
                line->addStretch(1);
                auto* count = new QLineEdit(row);
                count->setObjectName(QStringLiteral("reserved"));
                count->setPlaceholderText(QStringLiteral("0"));
                count->setFixedWidth(80);
                count->setAccessibleName(component.displayName() + QStringLiteral(" 到位数量"));
                const QString code = component.code;
                connect(count, &QLineEdit::textChanged, this,
                        [this, code](const QString& text) { m_model->setExternal(code, text); });
                line->addWidget(count);
                line->addWidget(
                    makeLabel(QStringLiteral("件"), Fonts::system(13), Palette::secondary(), row));
                rows->addWidget(row);
                m_reservationEdits.push_back({component, available, count});
            }
        chainRows();
    }
    // Runs on each call, even with unchanged rows, because the available number and the reserved
    // text may differ while the assembly does not. A code without an entry shows an empty field,
    // so the placeholder 0 appears.
    for (const ReservationRow& row : m_reservationEdits) {
        row.available->setText(QStringLiteral("可用 ") + QString::number(m_model->available(row.component)));
        const auto text = m_model->external().find(row.component.code);
        setTextKeepingCursor(row.count, text == m_model->external().end() ? QString() : text->second);
    }
}

// Rows made after the sheet would join the end of its Tab order, behind
// "保存计划"; they go where they stand in the form instead.
void PlanEditor::chainRows() {
    // setTabOrder(a, b) moves b right behind a, so the chain is built front to back. With two
    // plates and one component it runs: suggest button, plate 1, plate 2, remove button, component
    // 1. Both row builders call this, as new rows of either kind start at the end; a hidden remove
    // button stays in the chain and Tab passes over it.
    QWidget* before = m_suggest;
    for (const CandidateRow& row : m_candidateEdits) {
        setTabOrder(before, row.copies);
        before = row.copies;
    }
    setTabOrder(before, m_removeUnavailable);
    before = m_removeUnavailable;
    for (const ReservationRow& row : m_reservationEdits) {
        setTabOrder(before, row.count);
        before = row.count;
    }
}

// The reverse of the date handler: the model's instant is converted to m_zone and its clock
// reading is relabelled as UTC. 01:00 UTC in a UTC+8 zone becomes 09:00 and is shown as that. The
// blocker keeps this first fill from being written back to the model.
void PlanEditor::showDate() {
    const QDateTime wall = ReferenceDate::toDateTime(m_model->date()).toTimeZone(m_zone);
    const QSignalBlocker blocker(m_date);
    m_date->setDateTime(QDateTime(wall.date(), wall.time(), Qt::UTC));
}

void PlanEditor::setPrinters(std::vector<PlanPrinter> printers) {
    m_model->setPrinters(std::move(printers));
}

void PlanEditor::setPrinterLoading(bool loading) {
    m_model->setPrinterLoading(loading);
}

// Brings the widgets, apart from the date and the list of products, in line with the model; a
// further run with an unchanged model alters nothing visible. Each widget connected back to the
// model is written under a blocker, here or in a helper. An unblocked write would call a setter,
// which can raise `changed` and lead straight back here.
void PlanEditor::sync() {
    const PlanEditorModel& model = *m_model;
    const PrintTimeline timeline = model.timeline();
    m_total->setTimeline(timeline);

    {
        const QSignalBlocker blocker(m_product);
        const int index = model.productID() ? m_product->findData(*model.productID()) : 0;
        m_product->setCurrentIndex(std::max(index, 0));
    }
    setTextKeepingCursor(m_target, model.target());
    rebuildPrinters();
    m_refresh->setEnabled(!model.printerLoading());
    m_localID->setVisible(model.showsDeviceField());
    setTextKeepingCursor(m_localID, model.localID());
    {
        const QSignalBlocker a(m_profile), b(m_capacity), c(m_finalSwap), d(m_changeSeconds), e(m_wait),
            f(m_confirmed);
        m_profile->setCurrentIndex(m_profile->findData(int(model.setup().profile)));
        m_capacity->setValue(model.setup().capacity);
        m_finalSwap->setChecked(model.setup().finalSwap);
        // setValue() can rewrite the text, for example by adding a group separator to a half-typed
        // number, so it is skipped when the value already agrees.
        if (m_changeSeconds->value() != model.setup().changeSeconds)
            m_changeSeconds->setValue(model.setup().changeSeconds);
        if (m_wait->value() != model.setup().wait)
            m_wait->setValue(model.setup().wait);
        m_confirmed->setChecked(model.confirmed());
    }
    m_manualPrinter->setVisible(!model.chosenPrinter());
    setTextKeepingCursor(m_manualPrinter, model.manualPrinter());

    {
        const QSignalBlocker blocker(m_strategy);
        m_strategy->setCurrentIndex(model.fastest() ? 0 : 1);
    }
    m_suggest->setEnabled(model.canSuggest());
    const QStringList lines = model.strategyLines();
    // The form has room for two lines. A list with one entry hides the second label and clears its
    // old text; entries past the second are not shown.
    for (int i = 0; i < 2; ++i) {
        m_strategyLines[i]->setVisible(i < lines.size());
        m_strategyLines[i]->setText(i < lines.size() ? lines[i] : QString());
    }
    rebuildCandidateRows();
    m_noCandidates->setVisible(m_shownCandidates.empty());
    // Comes after rebuildCandidateRows(), as that may have replaced the edits and markers. Kept
    // markers still hold the timeline of an earlier run, so each gets the current one.
    for (const CandidateRow& row : m_candidateEdits) {
        const auto text = model.copies().find(row.key);
        setTextKeepingCursor(row.copies, text == model.copies().end() ? QString() : text->second);
        row.marker->setTimeline(timeline);
    }
    m_removeUnavailable->setVisible(model.showsRemoveUnavailable());

    rebuildReservationRows();
    m_reservations->setVisible(model.product().has_value());
    const std::optional<ProductionReport> report = model.report();
    m_report->setVisible(report.has_value());
    if (report)
        m_report->setReport(*report, *model.targetValue());

    m_error->setVisible(model.error().has_value());
    m_error->setText(model.error().value_or(QString()));
    // Both buttons are off while the model is working, and the next sync() after working() turns
    // false enables them again and restores the save button's text.
    m_cancel->setEnabled(!model.working());
    m_save->setEnabled(!model.working());
    m_save->setText(model.working() ? QStringLiteral("正在保存…") : QStringLiteral("保存计划"));
}

#include "moc_planeditor.cpp"
