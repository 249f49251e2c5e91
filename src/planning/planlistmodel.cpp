/*
 * Keeps a copy of the book's sorted plans and serves it as a flat list. The copy is replaced as a
 * whole on each bookChanged signal, while product names are looked up in the book whenever a title
 * is requested. Highlight, zone and locale are view state that outlives those rebuilds.
 */
#include "planning/planlistmodel.h"

#include "data/productionmodel.h"
#include "planning/planformat.h"

PlanListModel::PlanListModel(ProductionModel& production, QObject* parent)
    : QAbstractListModel(parent)
    , m_production(production) {
    connect(&production, &ProductionModel::bookChanged, this, &PlanListModel::rebuild);
    rebuild();
}

void PlanListModel::rebuild() {
    // The vector changes only between the two reset calls, so views discard their old indexes and
    // read the new row count.
    beginResetModel();
    m_plans = m_production.book().sortedPlans();
    endResetModel();
}

int PlanListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_plans.size());
}

QVariant PlanListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_plans.size()))
        return {};
    const ProductionPlan& plan = m_plans[size_t(index.row())];
    switch (role) {
    case IdRole:
        return plan.id;
    case Qt::DisplayRole:
    case TitleRole: {
        // The lookup can come back empty; the row then stays, with a fallback title.
        const std::optional<Product> product = m_production.book().product(plan);
        return product ? product->name : QStringLiteral("产品不可用");
    }
    case SubtitleRole:
        return PlanFormat::day(plan.date, m_zone, m_locale) + QStringLiteral(" · ") + plan.printer;
    case HighlightedRole:
        return m_highlighted == plan.id;
    case Qt::AccessibleDescriptionRole:
        return m_highlighted == plan.id ? QStringLiteral("已选中") : QString();
    default:
        return {};
    }
}

void PlanListModel::setHighlighted(const std::optional<QUuid>& plan) {
    if (m_highlighted == plan)
        return;
    m_highlighted = plan;
    // The whole range is announced because both the old and the new highlighted row may need
    // repainting; an empty list has no valid index to announce.
    if (!m_plans.empty())
        Q_EMIT dataChanged(index(0), index(int(m_plans.size()) - 1), {HighlightedRole});
}

void PlanListModel::setTimeZone(const QTimeZone& zone) {
    beginResetModel();
    m_zone = zone;
    endResetModel();
}

void PlanListModel::setLocale(const QLocale& locale) {
    beginResetModel();
    m_locale = locale;
    endResetModel();
}

int PlanListModel::row(const QUuid& plan) const {
    for (size_t i = 0; i < m_plans.size(); ++i)
        if (m_plans[i].id == plan)
            return int(i);
    return -1;
}

#include "moc_planlistmodel.cpp"
