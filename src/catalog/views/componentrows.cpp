/*
 * Builds one block of controls for each component draft and writes edits straight into the
 * caller's vector. Typing changes a draft in place and keeps the controls, whereas adding,
 * removing or switching the source goes through changeRows, which rebuilds all blocks afterwards.
 * Handlers find their draft by id, because positions and addresses in the vector can change. A
 * palette turns on the extra fields for source, name, stock code and colours.
 */
#include "catalog/views/componentrows.h"

#include "catalog/views/filamentcolors.h"
#include "look/iconbutton.h"
#include "look/icons.h"
#include "look/palette.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QString quantityLabel(const QString& code) {
    return code.isEmpty() ? QStringLiteral("组件数量")
                          : QStringLiteral("组件 ") + code + QStringLiteral(" 数量");
}

} // namespace

// The rows are not copied: the vector stays with the caller and must outlive this widget's use of
// it.
ComponentRows::ComponentRows(QStringList allowed, std::vector<ComponentDraft>* rows,
                             std::optional<FilamentPalette> palette,
                             std::function<void(const QUuid&)> onColors, QWidget* parent)
    : QWidget(parent)
    , m_allowed(std::move(allowed))
    , m_rows(rows)
    , m_palette(std::move(palette))
    , m_onColors(std::move(onColors)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    m_blocks = new QVBoxLayout;
    m_blocks->setContentsMargins(0, 0, 0, 0);
    m_blocks->setSpacing(7);
    column->addLayout(m_blocks);
    m_add = new QPushButton(Icons::icon(QStringLiteral("plus"), Palette::accent()),
                            QStringLiteral("添加组件"), this);
    m_add->setObjectName(QStringLiteral("addComponent"));
    m_add->setFlat(true);
    m_add->setAutoDefault(false);
    column->addWidget(m_add, 0, Qt::AlignLeft);
    connect(m_add, &QPushButton::clicked, this, [this] { changeRows([this] { m_rows->emplace_back(); }); });
    reload();
}

// Rebuilds at once, unlike changeRows, so it must not be called from within a signal of a control
// in one of the blocks, which would be deleted while still sending.
void ComponentRows::setPalette(const FilamentPalette& palette) {
    m_palette = palette;
    reload();
}

// Returns null once the row is gone. This can happen while an old block still exists, between a
// removal and the delayed rebuild, so each handler tests the result. The pointer holds only until
// the vector next changes.
ComponentDraft* ComponentRows::draft(const QUuid& id) {
    for (ComponentDraft& row : *m_rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

void ComponentRows::changeRows(const std::function<void()>& change) {
    // The data changes first, so listeners of edited() already see the new rows although the old
    // blocks are still on screen. If the widget goes away before the timer fires, the rebuild is
    // dropped.
    change();
    // The pressed control belongs to a block that is about to go.
    QTimer::singleShot(0, this, &ComponentRows::reload);
    Q_EMIT edited();
}

void ComponentRows::reload() {
    // Deleting a layout item does not delete its widget, so both are deleted here, the widget
    // first while the item can still name it.
    while (QLayoutItem* item = m_blocks->takeAt(0)) {
        // Never called from a control of these blocks (see changeRows).
        delete item->widget();
        delete item;
    }
    for (const ComponentDraft& row : *m_rows)
        m_blocks->addWidget(block(row));
    // There can be no more rows than allowed codes: with three codes the button turns off at the
    // third row, and with none it stays off.
    m_add->setEnabled(qsizetype(m_rows->size()) < m_allowed.size());
}

QWidget* ComponentRows::block(const ComponentDraft& row) {
    // The handlers below capture this copy and not the row, since adding a row may move the
    // vector's contents and leave a reference dangling.
    const QUuid id = row.id;
    auto* block = new QWidget(this);
    block->setObjectName(QStringLiteral("componentRow"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);

    auto* first = new QHBoxLayout;
    first->setSpacing(9);
    auto* code = new QComboBox(block);
    code->setObjectName(QStringLiteral("code"));
    code->setAccessibleName(QStringLiteral("组件"));
    code->setFixedWidth(117);
    // The first entry carries an empty code, so choosing it clears the draft's code.
    code->addItem(QStringLiteral("选择组件"), QString());
    for (const QString& allowed : m_allowed)
        code->addItem(QStringLiteral("组件 ") + allowed, allowed);
    // A code the list no longer offers stays as it was, for the check to name.
    if (!row.code.isEmpty() && !m_allowed.contains(row.code))
        code->addItem(QStringLiteral("组件 ") + row.code, row.code);
    // findData gives -1 for a code that is not found, and max turns that into 0, the entry that
    // asks for a choice.
    code->setCurrentIndex(std::max(0, code->findData(row.code)));
    first->addWidget(code);

    auto* quantity = new QLineEdit(row.quantity, block);
    quantity->setObjectName(QStringLiteral("quantity"));
    quantity->setPlaceholderText(QStringLiteral("数量"));
    quantity->setFixedWidth(70);
    quantity->setAccessibleName(quantityLabel(row.code));
    first->addWidget(quantity);

    // Connected after the initial values are set, so filling the controls does not count as an
    // edit.
    connect(code, &QComboBox::currentIndexChanged, this, [this, id, code, quantity] {
        if (ComponentDraft* edited = draft(id)) {
            edited->code = code->currentData().toString();
            quantity->setAccessibleName(quantityLabel(edited->code));
            Q_EMIT this->edited();
        }
    });
    connect(quantity, &QLineEdit::textChanged, this, [this, id](const QString& text) {
        if (ComponentDraft* edited = draft(id)) {
            edited->quantity = text;
            Q_EMIT this->edited();
        }
    });

    if (m_palette) {
        auto* source = new QComboBox(block);
        source->setObjectName(QStringLiteral("source"));
        source->setAccessibleName(QStringLiteral("来源"));
        source->setFixedWidth(121);
        source->addItem(QStringLiteral("打印件"), false);
        source->addItem(QStringLiteral("非打印配件"), true);
        // The index follows the order of the two entries above: 0 for printed, 1 for external.
        source->setCurrentIndex(row.external ? 1 : 0);
        first->addWidget(source);
        auto* name = new QLineEdit(row.name, block);
        name->setObjectName(QStringLiteral("name"));
        // The placeholder is the field's only label.
        name->setPlaceholderText(QStringLiteral("名称或规格（可选）"));
        name->setAccessibleName(name->placeholderText());
        first->addWidget(name, 1);
        // The source decides whether the colour button below exists, so a switch needs a rebuild
        // and not just a changed field.
        connect(source, &QComboBox::currentIndexChanged, this, [this, id, source] {
            changeRows([this, id, source] {
                if (ComponentDraft* edited = draft(id))
                    edited->external = source->currentData().toBool();
            });
        });
        connect(name, &QLineEdit::textChanged, this, [this, id](const QString& text) {
            if (ComponentDraft* edited = draft(id)) {
                edited->name = text;
                Q_EMIT this->edited();
            }
        });
    } else {
        first->addStretch(1);
    }

    auto* remove = new IconButton(QStringLiteral("minus.circle"), 16, block);
    remove->setObjectName(QStringLiteral("removeComponent"));
    remove->setAccessibleName(QStringLiteral("移除组件"));
    remove->setToolTip(QStringLiteral("移除组件"));
    // The last row cannot be removed. The state is worked out when the block is built, which is
    // enough because adding and removing rebuild every block.
    remove->setEnabled(m_rows->size() >= 2);
    connect(remove, &IconButton::clicked, this, [this, id] {
        changeRows([this, id] {
            // Erasing by id stays correct even if other rows have moved since this block was
            // built.
            std::erase_if(*m_rows, [id](const ComponentDraft& item) { return item.id == id; });
        });
    });
    first->addWidget(remove);
    column->addLayout(first);

    if (m_palette) {
        auto* stock = new QLineEdit(row.stockCode, block);
        stock->setObjectName(QStringLiteral("stockCode"));
        stock->setPlaceholderText(QStringLiteral("库存编号（跨产品通用配件填写相同编号）"));
        stock->setAccessibleName(stock->placeholderText());
        connect(stock, &QLineEdit::textChanged, this, [this, id](const QString& text) {
            if (ComponentDraft* edited = draft(id)) {
                edited->stockCode = text;
                Q_EMIT this->edited();
            }
        });
        column->addWidget(stock);
        // Colours are offered only for printed parts, and only when the caller supplied a callback
        // to choose them.
        if (m_onColors && !row.external) {
            auto* colours = new QHBoxLayout;
            colours->setContentsMargins(2, 0, 0, 0);
            colours->setSpacing(9);
            auto* choose = new QPushButton(QStringLiteral("选组件色…"), block);
            choose->setObjectName(QStringLiteral("chooseColors"));
            choose->setFlat(true);
            choose->setAutoDefault(false);
            // A button of its own width beside the chips; without chips it
            // would take the row's whole width.
            choose->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            // Passes on the id alone and changes nothing here; new colours show up at the next
            // reload, which reads them from the draft.
            connect(choose, &QPushButton::clicked, this, [this, id] { m_onColors(id); });
            colours->addWidget(choose, 0, Qt::AlignLeft | Qt::AlignTop);
            auto* chips = new FilamentColors(row.colorIDs, *m_palette, block);
            colours->addWidget(chips, 1);
            // Hidden chips take no space in the layout, so a stretch fills the rest of the line
            // and keeps the button at the left.
            if (chips->isHidden())
                colours->addStretch(1);
            column->addLayout(colours);
        }
    }
    return block;
}

#include "moc_componentrows.cpp"
