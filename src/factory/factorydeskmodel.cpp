/*
 * Turns the production model's book and library into the rows and texts of three desk tabs, and
 * the operator's typed fields into mutations of that book. The model's signals are passed on as
 * contentChanged, after which a view has to read the derived lists again. A write first parses its
 * fields: input that cannot be used goes to refuse, the rest goes to change as a lambda holding
 * copies. Both paths report through the same error line and a future, so a caller handles a
 * refusal and a failed save alike. Pointers into the book are looked up for each call and not
 * kept.
 */
#include "factory/factorydeskmodel.h"

#include "composer/failure.h"
#include "composer/platerror.h"
#include "data/rackgrouping.h"
#include "data/referencedate.h"
#include "factory/factorystock.h"
#include "factory/factorytext.h"

#include <QPromise>

#include <algorithm>
#include <exception>
#include <set>

namespace FactoryTab {
// The list is built at the first call and then shared, so the returned reference stays valid. Its
// order is batches, schedule, inventory.
const QStringList& all() {
    static const QStringList tabs{batches, schedule, inventory};
    return tabs;
}
} // namespace FactoryTab

namespace {

// The full-width space that separates the parts of schedule, component, stock and price lines.
const QChar ideographicSpace(0x3000);

// A plan's device: its monitored identifier, else the printer name.
QString machineKey(const ProductionPlan& plan) {
    // An identifier that is present but empty still wins over the printer name.
    return plan.printerID.value_or(plan.printer);
}

// The order does not depend on m_locale, so setLocale changes how dates read but not how lists are
// sorted.
void sortByCodePoint(QStringList& list) {
    std::stable_sort(list.begin(), list.end(), FactoryText::codePointLess);
}

} // namespace

// The production model is held by reference and must outlive the desk. The user name is kept
// because each load and each change passes it on.
FactoryDeskModel::FactoryDeskModel(ProductionModel& production, QString user, Retry onRetry, QObject* parent)
    : QObject(parent)
    , m_production(production)
    , m_user(std::move(user))
    , m_onRetry(std::move(onRetry)) {
    connect(&m_production, &ProductionModel::bookChanged, this, &FactoryDeskModel::contentChanged);
    connect(&m_production, &ProductionModel::libraryChanged, this, &FactoryDeskModel::contentChanged);
    // A load error takes its own slot because it also moves the error line; that slot emits
    // contentChanged itself.
    connect(&m_production, &ProductionModel::loadErrorChanged, this, &FactoryDeskModel::showLoadError);
}

// Keeps the error line in step with the model's load error. If the line still shows the text put
// there last time, a successful load clears it; if a refusal has replaced that text, the two
// differ and the refusal stays.
void FactoryDeskModel::showLoadError() {
    // A book that could not be read is said on the error line, which file
    // and why, for as long as it lasts; a refusal said since stays.
    const std::optional<QString>& loadError = m_production.loadError();
    // A present load error replaces whatever the line says, a refusal included.
    if (loadError)
        setError(loadError);
    else if (m_shownLoadError && m_error == m_shownLoadError)
        setError(std::nullopt);
    // Stored only after the comparison above, which needs the previous text to tell a load error
    // from a refusal.
    m_shownLoadError = loadError;
    // Needed even when the error line did not move, since batchesUnread and batchesEmptyText
    // depend on the load state.
    Q_EMIT contentChanged();
}

// There is no equality test here: setting the same zone again still makes the views read every
// date anew.
void FactoryDeskModel::setTimeZone(const QTimeZone& zone) {
    m_zone = zone;
    Q_EMIT contentChanged();
}

void FactoryDeskModel::setLocale(const QLocale& locale) {
    m_locale = locale;
    Q_EMIT contentChanged();
}

// Everything is reset before the load begins, so an error reported by the load is not wiped by the
// reset. The setters signal only where a value differs, so a fresh desk stays quiet.
QFuture<void> FactoryDeskModel::start() {
    setTab(FactoryTab::batches);
    setError(std::nullopt);
    setBatch(std::nullopt);
    if (!m_accepted.empty()) {
        m_accepted.clear();
        Q_EMIT acceptedChanged();
    }
    setScheduleMachine(std::nullopt);
    setSelectedPlan(std::nullopt);
    setUnits({});
    setActual({});
    setSku({});
    setBalance({});
    setPrice({});
    setMaterial({});
    setKg({});
    // Forgotten together with the error line, so showLoadError cannot take a later text for one it
    // placed before the reset.
    m_shownLoadError.reset();
    return m_production.load(m_user);
}

// Looks the row up without inserting it, so reading a field never adds an entry to the map that
// confirmAcceptance counts.
QString FactoryDeskModel::acceptedText(int row) const {
    const auto found = m_accepted.find(row);
    return found == m_accepted.end() ? QString() : found->second;
}

// m_tab itself is left as set, so tab() and shownTab() can differ: after setTab("x") the first
// gives "x" and the second the batches label.
QString FactoryDeskModel::shownTab() const {
    if (m_tab == FactoryTab::inventory || m_tab == FactoryTab::schedule)
        return m_tab;
    return FactoryTab::batches;
}

// Shared by the plain text setters, which pass their own member and its signal. The field is
// written before the signal, so a slot reads the new value. Qt treats null and empty strings as
// equal, so clearing an empty field is silent.
void FactoryDeskModel::setText(QString& field, const QString& text, void (FactoryDeskModel::*changed)()) {
    if (field == text)
        return;
    field = text;
    Q_EMIT(this->*changed)();
}

void FactoryDeskModel::setTab(const QString& tab) {
    setText(m_tab, tab, &FactoryDeskModel::tabChanged);
}

// An absent row and an empty text are different here: the first empty text for a row is stored and
// signalled.
void FactoryDeskModel::setAcceptedText(int row, const QString& text) {
    const auto found = m_accepted.find(row);
    if (found != m_accepted.end() && found->second == text)
        return;
    m_accepted[row] = text;
    Q_EMIT acceptedChanged();
}

// No machine means that scheduleLines shows the plans of all devices.
void FactoryDeskModel::setScheduleMachine(const std::optional<QString>& machine) {
    if (m_scheduleMachine == machine)
        return;
    m_scheduleMachine = machine;
    Q_EMIT scheduleMachineChanged();
}

// Only the id is kept and the plan is looked up at each use, so the choice can outlast the plan it
// names.
void FactoryDeskModel::setSelectedPlan(const std::optional<QUuid>& plan) {
    if (m_selectedPlan == plan)
        return;
    m_selectedPlan = plan;
    Q_EMIT selectedPlanChanged();
}

void FactoryDeskModel::setUnits(const QString& text) {
    setText(m_units, text, &FactoryDeskModel::unitsChanged);
}
void FactoryDeskModel::setActual(const QString& text) {
    setText(m_actual, text, &FactoryDeskModel::actualChanged);
}
void FactoryDeskModel::setSku(const QString& text) {
    setText(m_sku, text, &FactoryDeskModel::skuChanged);
}
void FactoryDeskModel::setBalance(const QString& text) {
    setText(m_balance, text, &FactoryDeskModel::balanceChanged);
}
void FactoryDeskModel::setPrice(const QString& text) {
    setText(m_price, text, &FactoryDeskModel::priceChanged);
}
void FactoryDeskModel::setMaterial(const QString& text) {
    setText(m_material, text, &FactoryDeskModel::materialChanged);
}
void FactoryDeskModel::setKg(const QString& text) {
    setText(m_kg, text, &FactoryDeskModel::kgChanged);
}

void FactoryDeskModel::setError(const std::optional<QString>& error) {
    if (m_error == error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

// Compares the whole record, so the same batch with changed contents still signals. openAcceptance
// bypasses this test on purpose.
void FactoryDeskModel::setBatch(const std::optional<BatchRecord>& batch) {
    if (m_batch == batch)
        return;
    m_batch = batch;
    Q_EMIT batchChanged();
}

// Reports input that cannot be used without calling the production model. The returned future has
// already failed when the caller gets it, and waiting on it throws the PlateError.
QFuture<void> FactoryDeskModel::refuse(const QString& message) {
    setError(message);
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    promise.setException(std::make_exception_ptr(PlateError(message)));
    // Finishing must come before the promise goes out of scope, because a QPromise destroyed
    // unfinished cancels its future.
    promise.finish();
    return future;
}

// The continuation takes the future rather than no argument, so it runs after a failure as well.
// Passing this as context runs it in the desk's thread and drops it if the desk is destroyed
// first.
QFuture<void> FactoryDeskModel::change(const ProductionModel::Mutation& mutation) {
    return m_production.change(m_user, mutation).then(this, [this](QFuture<void> done) {
        try {
            // The future is already finished here, so this does not block; it is called to rethrow
            // a stored exception.
            done.waitForFinished();
        } catch (...) {
            // The rethrow below keeps the returned future failed. Without it confirmAcceptance
            // would close its form after a failed save.
            setError(Failure::text(std::current_exception()));
            throw;
        }
        // A successful change clears any text on the line, also one left by an earlier refusal.
        setError(std::nullopt);
    });
}

// The stored number is converted to a point in time first and then moved to the chosen zone, so
// changing the zone alters the text and not the moment.
QString FactoryDeskModel::dateText(double created) const {
    const QDateTime time = ReferenceDate::toDateTime(created).toTimeZone(m_zone);
    return m_locale.toString(time, QLocale::ShortFormat);
}

// The pointer leads into the published book and is good only until that book changes. Use it at
// once and copy what a later callback needs. A book without a batch list gives null, just like an
// unknown id.
const BatchRecord* FactoryDeskModel::storedBatch(const QUuid& id) const {
    const auto& batches = m_production.book().batches;
    if (!batches)
        return nullptr;
    const auto found = std::find_if(batches->cbegin(), batches->cend(),
                                    [&](const BatchRecord& record) { return record.id == id; });
    return found == batches->cend() ? nullptr : &*found;
}

// The same lifetime rule holds as for storedBatch.
const ProductionPlan* FactoryDeskModel::plan(const QUuid& id) const {
    const auto& plans = m_production.book().plans;
    const auto found =
        std::find_if(plans.cbegin(), plans.cend(), [&](const ProductionPlan& plan) { return plan.id == id; });
    return found == plans.cend() ? nullptr : &*found;
}

// Batches

std::vector<FactoryDeskModel::BatchLine> FactoryDeskModel::batchLines() const {
    std::vector<BatchLine> lines;
    const auto& batches = m_production.book().batches;
    if (!batches)
        return lines;
    lines.reserve(batches->size());
    // Records are appended at each export: the newest comes last.
    for (auto record = batches->crbegin(); record != batches->crend(); ++record) {
        BatchLine line;
        // The line owns a copy of the record, so a view may keep it after the book changes.
        line.record = *record;
        line.info = dateText(record->created) + QStringLiteral(" · ") +
                    record->printer.value_or(QStringLiteral("手动队列")) + QStringLiteral(" · ") +
                    record->state;
        // A missing cost leaves the line out, while a cost of zero is still shown.
        if (record->materialCost)
            line.cost = QStringLiteral("预计耗材 ¥") + FactoryText::twoDecimals(*record->materialCost);
        // Acceptance comes first: a batch not yet accepted offers only Accept, even if plates
        // remain. An accepted one offers Retry while remaining() has entries and otherwise keeps
        // None.
        if (record->state != BatchState::accepted)
            line.action = BatchAction::Accept;
        else if (!record->remaining().empty())
            line.action = BatchAction::Retry;
        lines.push_back(std::move(line));
    }
    return lines;
}

// Both conditions are needed: if the book is unread but batches are still held, the list shows
// them and has no empty text to replace.
bool FactoryDeskModel::batchesUnread() const {
    const auto& batches = m_production.book().batches;
    return m_production.unread() && (!batches || batches->empty());
}

QString FactoryDeskModel::batchesEmptyText() const {
    if (batchesUnread())
        return m_production.loadError().value_or(QString());
    return QStringLiteral("还没有导出的生产批次。");
}

// All three conditions must hold to hide the text. On another tab the load error shows on the
// line, and on the batches tab a refusal still does, because it differs from the load error.
std::optional<QString> FactoryDeskModel::errorLine() const {
    if (shownTab() == FactoryTab::batches && batchesUnread() && m_error == m_production.loadError())
        return std::nullopt;
    return m_error;
}

QStringList FactoryDeskModel::acceptanceRows() const {
    QStringList rows;
    for (const AcceptanceRow& row : acceptanceLines())
        rows << row.text();
    return rows;
}

std::vector<FactoryDeskModel::AcceptanceRow> FactoryDeskModel::acceptanceLines() const {
    std::vector<AcceptanceRow> rows;
    if (!m_batch)
        return rows;
    // The rows come from the stored record and not from the copy in m_batch, which may be older.
    // If the batch has left the book, the form has no rows.
    const BatchRecord* record = storedBatch(m_batch->id);
    if (!record)
        return rows;
    const auto& entries = m_production.library().entries;
    for (const QueueDraft::Row& row : record->rows) {
        // A slice no longer in the library keeps its row under a generic name. Dropping the row
        // would leave fewer fields than confirmAcceptance demands.
        const auto entry = std::find_if(entries.cbegin(), entries.cend(),
                                        [&](const SavedSlice& slice) { return slice.id == row.slice; });
        const QString name = entry == entries.cend() ? QStringLiteral("切片") : entry->name();
        rows.push_back({name, QStringLiteral(" · 盘 ") + QString::number(row.plate) +
                                  QStringLiteral(" · 计划 ") + QString::number(row.copies) +
                                  QStringLiteral(" 次")});
    }
    return rows;
}

// An unknown id changes nothing, so a form already open stays open with its texts.
void FactoryDeskModel::openAcceptance(const QUuid& batch) {
    const BatchRecord* record = storedBatch(batch);
    if (!record)
        return;
    // The old texts go before the batch changes, so a slot on batchChanged cannot see counts typed
    // for the previous batch.
    if (!m_accepted.empty()) {
        m_accepted.clear();
        Q_EMIT acceptedChanged();
    }
    // Opening the same batch again still starts with empty fields.
    m_batch = *record;
    Q_EMIT batchChanged();
}

// Needs one readable count for each row of the stored batch, then books them all in a single
// mutation.
QFuture<void> FactoryDeskModel::confirmAcceptance() {
    const BatchRecord* record = m_batch ? storedBatch(m_batch->id) : nullptr;
    if (!record)
        return refuse(QStringLiteral("找不到批次。"));
    std::map<qint64, qint64> counts;
    // Texts that are not whole numbers are left out, so the size test below finds them as missing
    // rows.
    for (const auto& [row, text] : m_accepted) {
        if (const std::optional<qint64> count = FactoryText::wholeNumber(text))
            counts[row] = *count;
    }
    // With three rows and two readable counts, 2 differs from 3 and the form is refused. A typed 0
    // counts as filled in.
    if (counts.size() != record->rows.size())
        return refuse(QStringLiteral("请逐项填写合格盘数，未完成填 0。"));
    // Copied because the record points into the book, which the change may replace before the
    // callbacks below run.
    const QUuid id = record->id;
    // The form and its texts stay until the book has taken the counts: a
    // refused or failed save leaves them for the operator to correct.
    return change([id, counts](ProductionBook& book) { book.accept(id, counts); }).then(this, [this, id] {
        // The operator may have opened another batch while the save ran, and that form must stay.
        // A failed change skips this step. The typed texts remain in m_accepted until
        // openAcceptance or start clears them.
        if (m_batch && m_batch->id == id)
            setBatch(std::nullopt);
    });
}

// Does nothing for an unknown batch or without a callback. The callback gets a reference into the
// book and must copy what it wants to keep.
void FactoryDeskModel::retry(const QUuid& batch) {
    const BatchRecord* record = storedBatch(batch);
    if (record && m_onRetry)
        m_onRetry(*record);
}

// Schedule

std::vector<FactoryDeskModel::Choice> FactoryDeskModel::machineChoices() const {
    QStringList keys;
    for (const ProductionPlan& plan : m_production.book().plans) {
        const QString key = machineKey(plan);
        // Several plans on one device give a single choice.
        if (!keys.contains(key))
            keys << key;
    }
    sortByCodePoint(keys);
    std::vector<Choice> choices;
    for (const QString& key : keys)
        choices.push_back({key, key});
    return choices;
}

std::vector<FactoryDeskModel::ScheduleLine> FactoryDeskModel::scheduleLines() const {
    const ProductionBook& book = m_production.book();
    std::vector<ScheduleLine> lines;
    for (const ProductionPlan& plan : book.sortedPlans()) {
        // Uses the same key as machineChoices, so a choice picks exactly the plans it was built
        // from.
        if (m_scheduleMachine && machineKey(plan) != *m_scheduleMachine)
            continue;
        const std::optional<Product> product = book.product(plan);
        const QString name = product ? product->name : QStringLiteral("产品");
        // Without an occupied interval there is no end date, and the line says that plates are
        // still to be added.
        const std::optional<DateInterval> occupied = book.occupied(plan, m_production.library());
        const QString end = occupied ? dateText(occupied->end()) : QStringLiteral("待补盘");
        ScheduleLine line;
        line.plan = plan.id;
        line.line = plan.printer + ideographicSpace + name + ideographicSpace + dateText(plan.date) +
                    QStringLiteral(" → ") + end;
        // A finished plan without a recorded unit cost shows a cost of zero.
        if (plan.finishedUnits)
            line.finished = QStringLiteral("已完成 ") + QString::number(*plan.finishedUnits) +
                            QStringLiteral(" 件 · 每件 ¥") +
                            FactoryText::twoDecimals(plan.actualUnitCost.value_or(0));
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<FactoryDeskModel::Choice> FactoryDeskModel::planChoices() const {
    const ProductionBook& book = m_production.book();
    std::vector<Choice> choices;
    // Follows the order of the book, unlike scheduleLines. A plan whose product is missing is
    // still offered, with nothing before the separator.
    for (const ProductionPlan& plan : book.plans) {
        if (!plan.isOpen())
            continue;
        const std::optional<Product> product = book.product(plan);
        // The value is the plan id as text without braces; it has to become a QUuid again before
        // setSelectedPlan can take it.
        choices.push_back({plan.id.toString(QUuid::WithoutBraces),
                           (product ? product->name : QString()) + QStringLiteral(" · ") + plan.printer});
    }
    return choices;
}

std::optional<QString> FactoryDeskModel::componentLine() const {
    // No line is returned without a chosen plan or its product. A product with an empty assembly
    // gives an empty text instead.
    if (!m_selectedPlan)
        return std::nullopt;
    const ProductionPlan* chosen = plan(*m_selectedPlan);
    if (!chosen)
        return std::nullopt;
    const std::optional<Product> product = m_production.book().product(*chosen);
    if (!product)
        return std::nullopt;
    QStringList entries;
    for (const ComponentAmount& part : product->assembly) {
        // Stays 0 when the plan has no reservations or none for this part.
        qint64 reserved = 0;
        if (chosen->componentReserved) {
            const auto found = chosen->componentReserved->find(part.code);
            if (found != chosen->componentReserved->end())
                reserved = found->second;
        }
        // Shows reserved against needed: with 2 pieces per product, a target of 50 and 30
        // reserved, the part reads 30/100.
        entries << part.code + u' ' + QString::number(reserved) + u'/' +
                       QString::number(part.quantity * chosen->target);
    }
    return entries.join(ideographicSpace);
}

QFuture<void> FactoryDeskModel::reserveArrivals() {
    if (!m_selectedPlan)
        return refuse(QStringLiteral("计划已结束。"));
    // Copied so that choosing another plan before the mutation runs does not redirect it.
    const QUuid id = *m_selectedPlan;
    return change([id](ProductionBook& book) { book.reserveArrivals(id); });
}

QFuture<void> FactoryDeskModel::confirmCompletion() {
    // Both texts are parsed before the test, so one message covers a missing plan, count or cost.
    const std::optional<qint64> units = FactoryText::wholeNumber(m_units);
    const std::optional<double> cost = FactoryText::cNumber(m_actual);
    if (!m_selectedPlan || !units || !cost)
        return refuse(QStringLiteral("请选择计划并填写实际合格数量和实耗成本。"));
    const QUuid id = *m_selectedPlan;
    return change([id, units = *units, cost = *cost](ProductionBook& book) { book.finish(id, units, cost); });
}

// Stock and prices

std::vector<FactoryDeskModel::ProductMenu> FactoryDeskModel::componentMenu() const {
    std::vector<ProductMenu> menus;
    for (const Product& product : m_production.book().products) {
        // The labels keep the order of the assembly, and the position of a label is the part index
        // chooseComponent expects. Leaving one out would shift the rest.
        ProductMenu menu{product.id, product.name, {}};
        for (const ComponentAmount& part : product.assembly)
            menu.parts << part.displayName();
        menus.push_back(std::move(menu));
    }
    return menus;
}

QStringList FactoryDeskModel::stockLines() const {
    const ProductionBook& book = m_production.book();
    QStringList keys;
    // Without a stock map keys stays empty, so the loop below never dereferences the missing map.
    if (book.stock) {
        for (const auto& entry : *book.stock)
            keys << entry.first;
    }
    sortByCodePoint(keys);
    QStringList lines;
    for (const QString& key : keys) {
        // The gap between the two numbers is what FactoryStock::saveStock treats as held.
        lines << key + ideographicSpace + QStringLiteral("实有 ") + QString::number(book.stock->at(key)) +
                     ideographicSpace + QStringLiteral("可用 ") + QString::number(book.available(key));
    }
    return lines;
}

// Collects the filaments that product plates use, not those with a price, so one without a price
// can be chosen and given its first.
QStringList FactoryDeskModel::filamentKeys() const {
    std::set<QString> found;
    for (const Product& product : m_production.book().products) {
        for (const ProductSlice& slice : product.slices) {
            for (const ProductPlate& plate : slice.plates) {
                if (!plate.uses)
                    continue;
                for (const MaterialUse& use : *plate.uses)
                    found.insert(use.key());
            }
        }
    }
    QStringList keys(found.cbegin(), found.cend());
    // The set removes duplicates but orders by UTF-16 unit, so this sort is needed to match the
    // other lists.
    sortByCodePoint(keys);
    return keys;
}

// Filament and part prices share one map, so both appear here; the part keys carry the prefix from
// partPriceKey.
QStringList FactoryDeskModel::priceLines() const {
    const ProductionBook& book = m_production.book();
    QStringList keys;
    if (book.prices) {
        for (const auto& entry : *book.prices)
            keys << entry.first;
    }
    sortByCodePoint(keys);
    QStringList lines;
    for (const QString& key : keys)
        lines << key + ideographicSpace + u'¥' + FactoryText::twoDecimals(book.prices->at(key));
    return lines;
}

void FactoryDeskModel::chooseComponent(const QUuid& productID, int part) {
    const ProductionBook& book = m_production.book();
    const auto product = std::find_if(book.products.cbegin(), book.products.cend(),
                                      [&](const Product& candidate) { return candidate.id == productID; });
    // The index is checked because it comes from a menu that may have been built from an earlier
    // book. An unknown product or part leaves the fields as they are.
    if (product == book.products.cend() || part < 0 || std::size_t(part) >= product->assembly.size())
        return;
    const QString key = Operations::key(*product, product->assembly[std::size_t(part)]);
    qint64 quantity = 0;
    if (book.stock) {
        const auto found = book.stock->find(key);
        if (found != book.stock->end())
            quantity = found->second;
    }
    // Stays empty if the part has no price, and saving it that way stores none. The full value is
    // used rather than two decimals, since a price such as 0.125 would otherwise change when saved
    // untouched.
    QString price;
    if (book.prices) {
        const auto found = book.prices->find(FactoryStock::partPriceKey(key));
        if (found != book.prices->end())
            price = FactoryText::roundTrip(found->second);
    }
    setSku(key);
    setBalance(QString::number(quantity));
    setPrice(price);
}

// A filament without a price empties the price field. Unlike a part, it cannot be saved until a
// price is typed.
void FactoryDeskModel::chooseFilament(const QString& key) {
    const ProductionBook& book = m_production.book();
    QString price;
    if (book.prices) {
        const auto found = book.prices->find(key);
        if (found != book.prices->end())
            price = FactoryText::roundTrip(found->second);
    }
    setMaterial(key);
    setKg(price);
}

QFuture<void> FactoryDeskModel::saveStock() {
    // Only the texts are checked here. The comparison with reserved stock waits for the mutation,
    // which sees the book it is about to change.
    const std::optional<FactoryStock::StockEntry> entry = FactoryStock::readStock(m_sku, m_balance, m_price);
    if (!entry)
        return refuse(QStringLiteral("请检查库存编号、数量和单价。"));
    return change([entry = *entry](ProductionBook& book) { FactoryStock::saveStock(book, entry); });
}

QFuture<void> FactoryDeskModel::savePrice() {
    const std::optional<FactoryStock::FilamentPrice> entry =
        FactoryStock::readFilamentPrice(m_material, m_kg);
    if (!entry)
        return refuse(QStringLiteral("请检查耗材与价格。"));
    // The entry is captured by value because the local one is gone once this method returns.
    return change([entry = *entry](ProductionBook& book) { FactoryStock::saveFilamentPrice(book, entry); });
}

#include "moc_factorydeskmodel.cpp"
