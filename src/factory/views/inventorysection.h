/*
 * Declares the section that edits and lists stock and prices through a FactoryDeskModel.
 */
#pragma once

#include <QStringList>
#include <QWidget>

class FactoryDeskModel;
class QMenu;
class QVBoxLayout;

// "库存与成本": stock with part prices, and filament prices per kilogram.
class InventorySection : public QWidget {
    Q_OBJECT
public:
    explicit InventorySection(FactoryDeskModel& model, QWidget* parent = nullptr);

    QMenu* componentMenu() const { return m_components; }
    QMenu* filamentMenu() const { return m_filaments; }

private:
    void rebuild();
    void fillList(QVBoxLayout* layout, const QStringList& lines);

    // Not owned; the fields, buttons and menu entries all call it.
    FactoryDeskModel& m_model;
    QMenu* m_components;
    QMenu* m_filaments;
    // Each holds one content widget, which fillList() replaces whole.
    QVBoxLayout* m_stock;
    QVBoxLayout* m_prices;
};
