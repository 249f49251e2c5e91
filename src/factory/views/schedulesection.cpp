/*
 * Shows the print schedule with a printer chooser, and below it the form that reports a plan as
 * assembled. The model holds the chosen printer and plan: a pick in a box is sent there, and the
 * model's signals lead back to the sync methods, which set the boxes. New content refills the
 * boxes before their selection is set, since the selection is found by searching the entries.
 */
#include "factory/views/schedulesection.h"

#include "factory/factorydeskmodel.h"
#include "factory/views/deskwidgets.h"
#include "look/namechooser.h"
#include "look/primarybutton.h"
#include "look/quietbutton.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Puts a caption and a drop-down on one line, kept to the left by the stretch. The row has no
// parent until the caller adds it to a layout.
QHBoxLayout* picker(const QString& label, QComboBox* box, QWidget* parent) {
    auto* row = new QHBoxLayout;
    // The caption is a word or two; it keeps its line however narrow the row.
    auto* caption = new QLabel(label, parent);
    caption->setTextFormat(Qt::PlainText);
    // A drop-down reads aloud as its entry; the caption labels it.
    caption->setBuddy(box);
    row->addWidget(caption);
    box->setAccessibleName(label);
    row->addWidget(box);
    row->addStretch(1);
    return row;
}

} // namespace

ScheduleSection::ScheduleSection(FactoryDeskModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_machine(new NameChooser(this, 24))
    , m_list(new QVBoxLayout)
    , m_plan(new NameChooser(this, 24))
    , m_reserve(new QuietButton(QStringLiteral("为计划预留新到货的缺件"), true, this))
    , m_components(DeskWidgets::text(QString(), 12, this)) {
    // Plans of one product differ in their printer, at the end of the entry.
    static_cast<NameChooser*>(m_plan)->setElideMode(Qt::ElideMiddle);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addLayout(picker(QStringLiteral("查看打印机"), m_machine, this));
    m_list->setSpacing(10);
    layout->addLayout(m_list);
    layout->addLayout(picker(QStringLiteral("组装完工"), m_plan, this));
    layout->addWidget(m_reserve, 0, Qt::AlignLeft);
    layout->addWidget(m_components);

    auto* completion = new QHBoxLayout;
    auto* units = DeskWidgets::field(QStringLiteral("实际合格件数"), &m_model, &FactoryDeskModel::units,
                                     &FactoryDeskModel::setUnits, &FactoryDeskModel::unitsChanged, this);
    auto* actual = DeskWidgets::field(QStringLiteral("整批实耗成本（元，含失败损耗）"), &m_model,
                                      &FactoryDeskModel::actual, &FactoryDeskModel::setActual,
                                      &FactoryDeskModel::actualChanged, this);
    actual->setMinimumWidth(240);
    auto* finish = new PrimaryButton(QStringLiteral("确认完工"), this);
    completion->addWidget(units);
    completion->addWidget(actual);
    completion->addWidget(finish, 0, Qt::AlignVCenter);
    completion->addStretch(1);
    layout->addLayout(completion);

    // activated comes from the operator's pick and not from setCurrentIndex(), so syncMachine()
    // does not write back to the model.
    connect(m_machine, &QComboBox::activated, &m_model, [this](int index) {
        // The first entry carries no data, so its value is invalid and becomes nullopt, meaning no
        // particular printer.
        const QVariant value = m_machine->itemData(index);
        m_model.setScheduleMachine(value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
    });
    connect(m_plan, &QComboBox::activated, &m_model, [this](int index) {
        const QVariant value = m_plan->itemData(index);
        // The entry holds the plan's id as text, so it is turned back into a QUuid here; the first
        // entry again gives nullopt.
        m_model.setSelectedPlan(value.isValid() ? std::optional<QUuid>(QUuid(value.toString()))
                                                : std::nullopt);
    });
    connect(m_reserve, &QAbstractButton::clicked, &m_model, [this] { m_model.reserveArrivals(); });
    connect(finish, &QAbstractButton::clicked, &m_model, [this] { m_model.confirmCompletion(); });

    // The order matters: refilling leaves the plan box on its first entry, and syncPlan() then
    // restores the model's choice.
    connect(&m_model, &FactoryDeskModel::contentChanged, this, [this] {
        rebuildChoices();
        rebuildList();
        syncPlan();
    });
    // The entries stay the same here, so the box just moves to the new printer and the list is
    // read again.
    connect(&m_model, &FactoryDeskModel::scheduleMachineChanged, this, [this] {
        syncMachine();
        rebuildList();
    });
    connect(&m_model, &FactoryDeskModel::selectedPlanChanged, this, &ScheduleSection::syncPlan);
    rebuildChoices();
    rebuildList();
    syncPlan();
}

void ScheduleSection::rebuildChoices() {
    {
        // Clearing and refilling moves the current index; the blocker keeps the box from
        // announcing these passing states and ends with the scope.
        const QSignalBlocker blocker(m_machine);
        m_machine->clear();
        m_machine->addItem(QStringLiteral("全部设备"));
        for (const FactoryDeskModel::Choice& choice : m_model.machineChoices())
            m_machine->addItem(choice.label, choice.value);
    }
    {
        const QSignalBlocker blocker(m_plan);
        m_plan->clear();
        m_plan->addItem(QStringLiteral("选择计划"));
        for (const FactoryDeskModel::Choice& choice : m_model.planChoices())
            m_plan->addItem(choice.label, choice.value);
    }
    // Restores the printer only. Whoever calls this must call syncPlan() afterwards, as the
    // constructor and the contentChanged handler do.
    syncMachine();
}

// A value that is no longer offered shows no choice; the model keeps it.
void ScheduleSection::syncMachine() {
    const QSignalBlocker blocker(m_machine);
    const std::optional<QString>& machine = m_model.scheduleMachine();
    // With no printer chosen, entry 0 is shown. Otherwise the first printer offered is index 1,
    // the second 2, and findData() gives -1 for one that is missing, which leaves the box blank.
    m_machine->setCurrentIndex(machine ? m_machine->findData(*machine) : 0);
}

void ScheduleSection::syncPlan() {
    {
        const QSignalBlocker blocker(m_plan);
        const std::optional<QUuid>& plan = m_model.selectedPlan();
        // The search compares text, so the ids in planChoices() must also be written without
        // braces or the plan is not found.
        m_plan->setCurrentIndex(plan ? m_plan->findData(plan->toString(QUuid::WithoutBraces)) : 0);
    }
    // Follows the model rather than the box: a selected plan that is no longer offered leaves the
    // box blank but the button visible.
    m_reserve->setVisible(m_model.selectedPlan().has_value());
    const std::optional<QString> components = m_model.componentLine();
    m_components->setText(components.value_or(QString()));
    // Hidden when there is no line, so the empty label takes no space in the layout.
    m_components->setVisible(components.has_value());
}

void ScheduleSection::rebuildList() {
    // Takes out the previous content widget with its rows, so the list never holds two generations
    // at once.
    DeskWidgets::clear(m_list);
    // Made off screen and shown at once, like the batch rows.
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    for (const FactoryDeskModel::ScheduleLine& line : m_model.scheduleLines()) {
        auto* row = new QWidget(content);
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        column->addWidget(DeskWidgets::text(line.line, 0, row));
        // `finished` is optional; without it the row has a single line of text.
        if (line.finished)
            column->addWidget(DeskWidgets::text(*line.finished, 12, row));
        list->addWidget(row);
        list->addWidget(DeskWidgets::divider(content));
    }
    // The layout gives `content` its parent here. An empty schedule adds an empty widget and no
    // message.
    m_list->addWidget(content);
}

#include "moc_schedulesection.cpp"
