#pragma once

#include "composer/platerror.h"
#include "data/productionmodel.h"
#include "data/productionstore.h"
#include "data/slicecatalog.h"
#include "support/asynctest.h"

#include <QFuture>
#include <QTemporaryDir>

// Small books for the planning tests: one product "支架" of two printed
// parts and one bought part, linked to one library slice of two plates.
namespace PlanFixtures {

inline const QString user = QStringLiteral("Maker");
inline const QUuid sliceID = QUuid(QStringLiteral("{11111111-1111-1111-1111-111111111111}"));

inline ComponentAmount part(const QString& code, qint64 quantity, bool external = false,
                            std::optional<QString> stockCode = std::nullopt) {
    ComponentAmount amount;
    amount.code = code;
    amount.quantity = quantity;
    amount.name = QStringLiteral("零件") + code;
    if (external)
        amount.external = true;
    amount.stockCode = stockCode;
    return amount;
}

inline ProductPlate plate(int number, qint64 seconds, std::vector<ComponentAmount> output) {
    ProductPlate out;
    out.number = number;
    out.seconds = seconds;
    out.grams = 10;
    out.output = std::move(output);
    out.nozzle = QStringLiteral("0.4");
    out.uses = std::vector<MaterialUse>{
        MaterialUse{QStringLiteral("1"), QStringLiteral("PLA"), QStringLiteral("#FFFFFF"), 10}};
    return out;
}

inline SlicePlateKey key(int plate) {
    return SlicePlateKey{sliceID, plate};
}

// A: 2 per unit from plate 1 (2 a print, an hour); B: 1 per unit from plate 2
// (1 a print, half an hour); C: a bought screw kept under stock code "M3".
inline Product stand() {
    Product product;
    product.name = QStringLiteral("支架");
    product.assembly = {part(QStringLiteral("A"), 2), part(QStringLiteral("B"), 1),
                        part(QStringLiteral("C"), 1, true, QStringLiteral("M3"))};
    product.slices = {ProductSlice{
        sliceID,
        {plate(1, 3600, {part(QStringLiteral("A"), 2)}), plate(2, 1800, {part(QStringLiteral("B"), 1)})}}};
    return product;
}

inline SliceCatalog library() {
    SliceCatalog catalog;
    SavedSlice entry;
    entry.id = sliceID;
    entry.filename = QStringLiteral("stand.gcode.3mf");
    entry.plateCount = 2;
    catalog.entries = {entry};
    return catalog;
}

inline MachinePreset preset(int capacity = 2) {
    return MachinePreset{Profile::electric, capacity, false, 0, 0};
}

inline ProductionPlan plan(const Product& product, double date, const QString& printer,
                           std::vector<ProductionRun> runs = {}) {
    ProductionPlan out;
    out.product = product.id;
    out.date = date;
    out.printer = printer;
    out.runs = std::move(runs);
    out.machine = preset();
    return out;
}

// A production model over a temporary store whose catalogue reads give
// `catalog`.
struct Production {
    QTemporaryDir dir;
    ProductionStore store{dir.path(), false};
    SliceCatalog catalog = library();
    int catalogFailures = 0;                                     // the next catalogue reads that fail
    QString catalogFailure = QStringLiteral("切片库无法读取。"); // and what they say
    ProductionModel model{store, [this](const QString&) {
                              if (catalogFailures > 0) {
                                  --catalogFailures;
                                  return QtFuture::makeExceptionalFuture<SliceCatalog>(
                                      PlateError(catalogFailure));
                              }
                              return QtFuture::makeReadyFuture(catalog);
                          }};

    bool load(const ProductionBook& book) {
        AsyncTest::finished(store.write(book, user)).waitForFinished();
        return AsyncTest::waitFor(model.load(user)) && model.ready();
    }

    // Runs a change to its end; the error's message, or "ok".
    QString change(const ProductionModel::Mutation& mutate) {
        QFuture<void> done = model.change(user, mutate);
        if (!AsyncTest::waitFor(done))
            return QStringLiteral("not finished");
        try {
            AsyncTest::finished(done).waitForFinished();
        } catch (const std::exception& error) {
            return errorText(error);
        }
        return QStringLiteral("ok");
    }
};

} // namespace PlanFixtures
