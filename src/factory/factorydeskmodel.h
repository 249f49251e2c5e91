#pragma once

#include "data/batchrecord.h"
#include "data/productionmodel.h"

#include <QFuture>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

// The three tabs of the factory desk; each label is also the tab's value.
namespace FactoryTab {
inline const QString batches = QStringLiteral("生产批次");
inline const QString schedule = QStringLiteral("设备排程");
inline const QString inventory = QStringLiteral("库存与成本");
const QStringList& all();
} // namespace FactoryTab

// The shop-floor desk: acceptance of exported batches, the device schedule
// with arrivals and completion, and stock and prices. It holds only what the
// operator chose and typed; everything shown is derived from the production
// model's published book and library on each call, and every change of the
// book goes through `change`.
class FactoryDeskModel : public QObject {
    Q_OBJECT
public:
    using Retry = std::function<void(const BatchRecord&)>;

    enum class BatchAction { Accept, Retry, None };

    // One exported batch as the list shows it.
    struct BatchLine {
        BatchRecord record;
        QString info;                // time · printer · state
        std::optional<QString> cost; // estimated material line
        BatchAction action = BatchAction::None;
    };

    // One row of the open acceptance form: the slice's name and what follows
    // it (" · 盘 2 · 计划 3 次"), which tells the rows of one slice apart.
    struct AcceptanceRow {
        QString name;
        QString plate;
        QString text() const { return name + plate; }
    };

    // One plan of the schedule list.
    struct ScheduleLine {
        QUuid plan;
        QString line;
        std::optional<QString> finished; // only for a completed plan
    };

    struct Choice {
        QString value; // machine key or plan id text
        QString label;
    };

    // A product of the component menu with its bill-of-materials labels.
    struct ProductMenu {
        QUuid product;
        QString title;
        QStringList parts;
    };

    FactoryDeskModel(ProductionModel& production, QString user, Retry onRetry, QObject* parent = nullptr);

    ProductionModel& production() const { return m_production; }

    // Dates show in this zone and locale (the user's by default).
    void setTimeZone(const QTimeZone& zone);
    void setLocale(const QLocale& locale);

    // The page is shown: every choice and text starts again, and the model
    // loads (a book that could not be read is read again; while it cannot,
    // the error line says which file and why). The future finishes with the
    // load.
    QFuture<void> start();

    // The view state.
    const QString& tab() const { return m_tab; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<BatchRecord>& batch() const { return m_batch; }
    const std::map<int, QString>& accepted() const { return m_accepted; }
    QString acceptedText(int row) const;
    const std::optional<QString>& scheduleMachine() const { return m_scheduleMachine; }
    const std::optional<QUuid>& selectedPlan() const { return m_selectedPlan; }
    const QString& units() const { return m_units; }
    const QString& actual() const { return m_actual; }
    const QString& sku() const { return m_sku; }
    const QString& balance() const { return m_balance; }
    const QString& price() const { return m_price; }
    const QString& material() const { return m_material; }
    const QString& kg() const { return m_kg; }

    // The shown section: any value other than the three labels shows the
    // batches.
    QString shownTab() const;

    void setTab(const QString& tab);
    void setAcceptedText(int row, const QString& text);
    void setScheduleMachine(const std::optional<QString>& machine);
    void setSelectedPlan(const std::optional<QUuid>& plan);
    void setUnits(const QString& text);
    void setActual(const QString& text);
    void setSku(const QString& text);
    void setBalance(const QString& text);
    void setPrice(const QString& text);
    void setMaterial(const QString& text);
    void setKg(const QString& text);

    // Runs one mutation through the production model; the error line follows
    // the outcome, and so does the returned future.
    QFuture<void> change(const ProductionModel::Mutation& mutation);

    // The page's error line: `error`, unless the batches tab shows that
    // same text in its list's place (batchesUnread).
    std::optional<QString> errorLine() const;

    // "生产批次"
    std::vector<BatchLine> batchLines() const;
    // The book could not be read: where the tab would say it has no batch,
    // it says the book's error instead; nothing claims there are none.
    bool batchesUnread() const;
    // What the tab says when it lists no batch: "还没有导出的生产批次。", or
    // the book's error while batchesUnread.
    QString batchesEmptyText() const;
    // The rows of the stored batch with the form open, one label each.
    QStringList acceptanceRows() const;
    std::vector<AcceptanceRow> acceptanceLines() const;
    // "登记验收"
    void openAcceptance(const QUuid& batch);
    // "确认本批验收": the form stays with its texts until the book took them.
    QFuture<void> confirmAcceptance();
    // "剩余盘补打": hands the batch, as stored, to the window.
    void retry(const QUuid& batch);

    // "设备排程"
    std::vector<Choice> machineChoices() const; // after "全部设备"
    std::vector<ScheduleLine> scheduleLines() const;
    std::vector<Choice> planChoices() const; // after "选择计划"
    std::optional<QString> componentLine() const;
    // "为计划预留新到货的缺件"
    QFuture<void> reserveArrivals();
    // "确认完工"
    QFuture<void> confirmCompletion();

    // "库存与成本"
    std::vector<ProductMenu> componentMenu() const;
    QStringList stockLines() const;
    QStringList filamentKeys() const;
    QStringList priceLines() const;
    void chooseComponent(const QUuid& product, int part);
    void chooseFilament(const QString& key);
    // "保存库存"
    QFuture<void> saveStock();
    // "保存价格"
    QFuture<void> savePrice();

    QString dateText(double created) const;

Q_SIGNALS:
    // The book or the library changed, or whether the book could be read:
    // every derived list and text may differ.
    void contentChanged();
    void tabChanged();
    void errorChanged();
    void batchChanged();
    void acceptedChanged();
    void scheduleMachineChanged();
    void selectedPlanChanged();
    void unitsChanged();
    void actualChanged();
    void skuChanged();
    void balanceChanged();
    void priceChanged();
    void materialChanged();
    void kgChanged();

private:
    void setError(const std::optional<QString>& error);
    void showLoadError();
    void setBatch(const std::optional<BatchRecord>& batch);
    QFuture<void> refuse(const QString& message);
    const BatchRecord* storedBatch(const QUuid& id) const;
    const ProductionPlan* plan(const QUuid& id) const;
    void setText(QString& field, const QString& text, void (FactoryDeskModel::*changed)());

    ProductionModel& m_production;
    QString m_user;
    Retry m_onRetry;
    QTimeZone m_zone = QTimeZone::systemTimeZone();
    QLocale m_locale;

    QString m_tab = FactoryTab::batches;
    std::optional<QString> m_error;
    // The book's load error the error line shows, if any.
    std::optional<QString> m_shownLoadError;
    std::optional<BatchRecord> m_batch;
    std::map<int, QString> m_accepted;
    std::optional<QString> m_scheduleMachine;
    std::optional<QUuid> m_selectedPlan;
    QString m_units;
    QString m_actual;
    QString m_sku;
    QString m_balance;
    QString m_price;
    QString m_material;
    QString m_kg;
};
