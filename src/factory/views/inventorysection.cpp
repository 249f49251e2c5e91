/*
 * Lets the operator enter stock and filament prices, by typing or by picking from two menus, and
 * lists what the model holds of both. The input fields are made once and keep their texts in the
 * model, so the save buttons just tell the model to act. Menu choices also go to the model, and a
 * field changes when the model signals a new text. On contentChanged, rebuild() remakes the menus
 * and both lists but leaves the fields alone.
 */
#include "factory/views/inventorysection.h"

#include "factory/factorydeskmodel.h"
#include "factory/views/deskwidgets.h"
#include "look/menubutton.h"
#include "look/menuentries.h"
#include "look/primarybutton.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

InventorySection::InventorySection(FactoryDeskModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_components(new QMenu(this))
    , m_filaments(new QMenu(this))
    , m_stock(new QVBoxLayout)
    , m_prices(new QVBoxLayout) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    layout->addWidget(DeskWidgets::heading(QStringLiteral("组件与外购配件"), this));
    auto* chooseComponent = new QPushButton(QStringLiteral("选择产品组件"), this);
    // The button opens a menu that lives as long as the section; rebuild() swaps its entries and
    // never the menu itself.
    MenuButton::setMenu(chooseComponent, m_components);
    m_components->setAccessibleName(chooseComponent->text());
    layout->addWidget(chooseComponent, 0, Qt::AlignLeft);

    auto* stockRow = new QHBoxLayout;
    // field() stores every change of text at once, so saveStock() needs no arguments.
    stockRow->addWidget(DeskWidgets::field(QStringLiteral("库存编号"), &m_model, &FactoryDeskModel::sku,
                                           &FactoryDeskModel::setSku, &FactoryDeskModel::skuChanged, this));
    stockRow->addWidget(DeskWidgets::field(QStringLiteral("实有数量"), &m_model, &FactoryDeskModel::balance,
                                           &FactoryDeskModel::setBalance, &FactoryDeskModel::balanceChanged,
                                           this));
    stockRow->addWidget(DeskWidgets::field(QStringLiteral("配件单价"), &m_model, &FactoryDeskModel::price,
                                           &FactoryDeskModel::setPrice, &FactoryDeskModel::priceChanged,
                                           this));
    auto* saveStock = new PrimaryButton(QStringLiteral("保存库存"), this);
    connect(saveStock, &QAbstractButton::clicked, &m_model, [this] { m_model.saveStock(); });
    stockRow->addWidget(saveStock, 0, Qt::AlignVCenter);
    layout->addLayout(stockRow);
    m_stock->setSpacing(4);
    // m_stock was made without a parent and belongs to the outer layout from here on. It stays in
    // place between the input row and the divider while fillList() swaps its content.
    layout->addLayout(m_stock);

    layout->addWidget(DeskWidgets::divider(this));

    layout->addWidget(DeskWidgets::heading(QStringLiteral("各材质与颜色的每千克成本"), this));
    auto* priceRow = new QHBoxLayout;
    auto* chooseFilament = new QPushButton(QStringLiteral("从切片选耗材"), this);
    MenuButton::setMenu(chooseFilament, m_filaments);
    m_filaments->setAccessibleName(chooseFilament->text());
    priceRow->addWidget(chooseFilament, 0, Qt::AlignVCenter);
    priceRow->addWidget(DeskWidgets::field(QStringLiteral("材质与色号"), &m_model,
                                           &FactoryDeskModel::material, &FactoryDeskModel::setMaterial,
                                           &FactoryDeskModel::materialChanged, this));
    priceRow->addWidget(DeskWidgets::field(QStringLiteral("元／千克"), &m_model, &FactoryDeskModel::kg,
                                           &FactoryDeskModel::setKg, &FactoryDeskModel::kgChanged, this));
    auto* savePrice = new PrimaryButton(QStringLiteral("保存价格"), this);
    connect(savePrice, &QAbstractButton::clicked, &m_model, [this] { m_model.savePrice(); });
    priceRow->addWidget(savePrice, 0, Qt::AlignVCenter);
    layout->addLayout(priceRow);
    m_prices->setSpacing(4);
    layout->addLayout(m_prices);

    // Typing reports through the fields' own signals, such as skuChanged, which are not connected
    // to rebuild().
    connect(&m_model, &FactoryDeskModel::contentChanged, this, &InventorySection::rebuild);
    rebuild();
}

void InventorySection::rebuild() {
    // clear() leaves the submenus it made alive; they go with their actions.
    const QList<QMenu*> submenus = m_components->findChildren<QMenu*>(Qt::FindDirectChildrenOnly);
    // The submenus were listed before this and before new ones are added, so the deletion below
    // takes just the old ones.
    m_components->clear();
    qDeleteAll(submenus);
    for (const FactoryDeskModel::ProductMenu& product : m_model.componentMenu()) {
        QMenu* submenu = MenuEntries::addMenu(m_components, product.title);
        for (int part = 0; part < product.parts.size(); ++part) {
            // The handler keeps the product's id and the part's position in `parts`, not a
            // reference to `product`, which is gone when the operator picks an entry.
            const QUuid id = product.product;
            connect(MenuEntries::addAction(submenu, product.parts[part]), &QAction::triggered, &m_model,
                    [this, id, part] { m_model.chooseComponent(id, part); });
        }
    }
    // This menu is a single level of keys, so there are no submenus to delete by hand.
    m_filaments->clear();
    for (const QString& key : m_model.filamentKeys())
        connect(MenuEntries::addAction(m_filaments, key), &QAction::triggered, &m_model,
                [this, key] { m_model.chooseFilament(key); });

    fillList(m_stock, m_model.stockLines());
    fillList(m_prices, m_model.priceLines());
}

// Made off screen and shown at once: adding labels one by one to the shown
// page would lay it out again for each.
void InventorySection::fillList(QVBoxLayout* layout, const QStringList& lines) {
    // The old list goes first, so the layout holds one content widget at a time. With no lines
    // that widget is simply empty.
    DeskWidgets::clear(layout);
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    for (const QString& line : lines)
        list->addWidget(DeskWidgets::text(line, 12, content));
    // Adding `content` hands it to the section that owns the layout, and its labels go with it
    // when the list is next cleared.
    layout->addWidget(content);
}

#include "moc_inventorysection.cpp"
