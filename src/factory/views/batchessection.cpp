/*
 * Turns the model's batch lines into rows, a stretch at a time, and puts an entry form under the
 * row of the open batch. rebuild() takes a fresh copy of the lines and starts over; append() then
 * makes rows from m_shown onwards, and showMore() calls it again for the next stretch. Because the
 * form is made along with its row, m_fields stays empty until the open batch's row exists. Typed
 * counts go straight to the model, and syncCounts() brings the model's texts back into the same
 * fields.
 */
#include "factory/views/batchessection.h"

#include "factory/factorydeskmodel.h"
#include "factory/views/deskwidgets.h"
#include "look/elidedlabel.h"
#include "look/fonts.h"
#include "look/primarybutton.h"
#include "look/quietbutton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

BatchesSection::BatchesSection(FactoryDeskModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_layout(new QVBoxLayout(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    // These two signals remake the rows, while acceptedChanged just updates texts, so the field
    // being typed in keeps its focus and cursor.
    connect(&m_model, &FactoryDeskModel::contentChanged, this, &BatchesSection::rebuild);
    connect(&m_model, &FactoryDeskModel::batchChanged, this, &BatchesSection::rebuild);
    connect(&m_model, &FactoryDeskModel::acceptedChanged, this, &BatchesSection::syncCounts);
    rebuild();
}

void BatchesSection::rebuild() {
    DeskWidgets::clear(m_layout);
    // The old fields are about to be deleted with their rows; syncCounts() and countFields() must
    // not meet their pointers.
    m_fields.clear();
    m_lines = m_model.batchLines();
    // A new book keeps as many rows as the operator has scrolled through.
    const std::size_t keep = std::max(m_shown, step);
    // append() counts on from here. With 80 rows shown and 65 lines in the new book, keep is 80
    // and 65 rows are made; an empty book leaves 0, so the next rebuild starts from `step` again.
    m_shown = 0;
    if (m_lines.empty()) {
        const QString text = m_model.batchesEmptyText();
        QLabel* empty =
            m_model.batchesUnread() ? DeskWidgets::error(text, this) : DeskWidgets::text(text, 0, this);
        empty->setObjectName(QStringLiteral("batchesEmpty"));
        m_layout->addWidget(empty);
        return;
    }
    append(std::min(keep, m_lines.size()));
}

// With 95 lines the shown rows go from 40 to 80 to 95; after that a call does nothing.
void BatchesSection::showMore() {
    if (m_shown < m_lines.size())
        append(std::min(m_shown + step, m_lines.size()));
}

// The rows are put together off screen and shown at once: adding them one by
// one to the shown page would lay the page out again for each.
void BatchesSection::append(std::size_t until) {
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    for (; m_shown < until; ++m_shown)
        addLine(content, list, m_lines[m_shown]);
    // The layout makes the parentless `content` a child of this section. Each call adds one such
    // block below the earlier ones, and rebuild() clears them together.
    m_layout->addWidget(content);
}

void BatchesSection::addLine(QWidget* content, QVBoxLayout* list, const FactoryDeskModel::BatchLine& line) {
    const std::optional<BatchRecord>& open = m_model.batch();
    auto* row = new QWidget(content);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    // The file name starts with the batch's tag and ends with its type; a
    // long slice name in between gives way.
    ElidedLabel* name = DeskWidgets::name(line.record.name, Qt::ElideMiddle, 0, row);
    name->setObjectName(QStringLiteral("batchName"));
    column->addWidget(name);
    // Time and state stay at both ends; a long printer name gives way.
    ElidedLabel* info = DeskWidgets::name(line.info, Qt::ElideMiddle, 0, row);
    info->setFont(Fonts::system(12));
    info->setObjectName(QStringLiteral("batchInfo"));
    column->addWidget(info);
    if (line.cost)
        column->addWidget(DeskWidgets::text(*line.cost, 12, row));
    rowLayout->addLayout(column, 1);
    // Copied for the click handlers, which run long after this call, when m_lines may hold other
    // lines.
    const QUuid id = line.record.id;
    if (line.action == FactoryDeskModel::BatchAction::Accept) {
        auto* button = new QuietButton(QStringLiteral("登记验收"), true, row);
        connect(button, &QAbstractButton::clicked, &m_model, [this, id] { m_model.openAcceptance(id); });
        rowLayout->addWidget(button, 0, Qt::AlignVCenter);
    } else if (line.action == FactoryDeskModel::BatchAction::Retry) {
        auto* button = new QuietButton(QStringLiteral("剩余盘补打"), true, row);
        connect(button, &QAbstractButton::clicked, &m_model, [this, id] { m_model.retry(id); });
        rowLayout->addWidget(button, 0, Qt::AlignVCenter);
    }
    list->addWidget(row);
    if (open && open->id == id)
        list->addWidget(acceptanceForm(content));
    list->addWidget(DeskWidgets::divider(content));
}

// Makes one count field per acceptance line. The position in acceptanceLines() is also the index
// the model stores the text under and the place in m_fields, so the three must stay in step.
QWidget* BatchesSection::acceptanceForm(QWidget* parent) {
    auto* form = new QWidget(parent);
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const std::vector<FactoryDeskModel::AcceptanceRow> rows = m_model.acceptanceLines();
    for (int index = 0; index < int(rows.size()); ++index) {
        const FactoryDeskModel::AcceptanceRow& row = rows[size_t(index)];
        auto* line = new QHBoxLayout;
        ElidedLabel* title = DeskWidgets::name(row.text(), Qt::ElideRight, int(row.plate.size()), form);
        title->setObjectName(QStringLiteral("acceptanceRow"));
        line->addWidget(title, 1);
        auto* count = new QLineEdit(m_model.acceptedText(index), form);
        count->setPlaceholderText(QStringLiteral("合格盘数"));
        count->setAccessibleName(row.text());
        count->setFixedWidth(100);
        // Connected after the constructor has set the first text, so filling the field stores
        // nothing.
        connect(count, &QLineEdit::textChanged, &m_model,
                [this, index](const QString& text) { m_model.setAcceptedText(index, text); });
        line->addWidget(count);
        layout->addLayout(line);
        m_fields.push_back(count);
    }
    auto* confirm = new PrimaryButton(QStringLiteral("确认本批验收"), form);
    connect(confirm, &QAbstractButton::clicked, &m_model, [this] { m_model.confirmAcceptance(); });
    layout->addWidget(confirm, 0, Qt::AlignLeft);
    return form;
}

void BatchesSection::syncCounts() {
    for (std::size_t index = 0; index < m_fields.size(); ++index) {
        const QString text = m_model.acceptedText(int(index));
        // setText() would move the cursor to the end and emit textChanged, storing the text again;
        // equal texts are left alone.
        if (m_fields[index]->text() != text)
            m_fields[index]->setText(text);
    }
}

#include "moc_batchessection.cpp"
