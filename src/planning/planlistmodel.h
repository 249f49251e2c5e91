#pragma once

#include "data/productionplan.h"

#include <QAbstractListModel>
#include <QLocale>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <vector>

class ProductionModel;

// The plans of the book by date, one row each, following every published
// book. A row shows the plan's product and its date and printer; the
// highlighted row is the page's selected plan.
class PlanListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,    // product name, or "产品不可用"
        SubtitleRole, // date " · " printer
        HighlightedRole,
    };

    explicit PlanListModel(ProductionModel& production, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const std::vector<ProductionPlan>& plans() const { return m_plans; }
    // The plan shown in the detail, highlighted here.
    void setHighlighted(const std::optional<QUuid>& plan);
    void setTimeZone(const QTimeZone& zone);
    void setLocale(const QLocale& locale);
    int row(const QUuid& plan) const;

private:
    void rebuild();

    ProductionModel& m_production;
    std::vector<ProductionPlan> m_plans;
    std::optional<QUuid> m_highlighted;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QLocale m_locale;
};
