/*
 * Holds the state of the plan form and turns it into a ProductionPlan. Number fields are kept as
 * the text typed and parsed on demand, so half-typed input survives and simply does not count in
 * report(), timeline() or the suggestions. Setters change one field and emit changed(); those that
 * affect the machine also load the setup stored for it. save() runs submit(), which checks the
 * form and builds the plan, then passes the plan to the Saver and reports the outcome through
 * signals.
 */
#include "planning/planeditormodel.h"

#include "composer/platerror.h"
#include "data/productionmodel.h"
#include "data/rackgrouping.h"
#include "planning/plannumber.h"

#include <algorithm>
#include <set>

namespace {
// Starts at 1, so a plate with "0" gives no run. countOf() starts at 0 because a stock of none is
// a valid answer.
std::optional<qint64> copiesOf(const QString& text) {
    return PlanNumber::number(text, 1, ProductionPlan::maxCopies);
}

std::optional<qint64> countOf(const QString& text) {
    return PlanNumber::number(text, 0, ProductionPlan::maxCopies);
}

// Step 6 of filling the form: the monitored printer the plan was made for,
// else (for a plan made on a monitored printer) that printer as it was.
std::optional<PlanPrinter> printerOfPlan(const std::optional<ProductionPlan>& plan,
                                         const std::vector<PlanPrinter>& printers) {
    // A plan without a printer model has no printer to look for; its name goes to the manual field
    // instead.
    if (!plan || !plan->printerModel)
        return std::nullopt;
    // Name and model must match, and so must the identifier if the listed printer has one. Of two
    // printers with the same name and model, the plan finds the one it was made on.
    for (const PlanPrinter& printer : printers)
        if (printer.name == plan->printer && printer.model == *plan->printerModel &&
            (!printer.deviceID || (plan->printerID && *printer.deviceID == *plan->printerID)))
            return printer;
    // Without a device identifier here, machineID() uses m_localID, which the constructor fills
    // from the plan.
    return PlanPrinter{plan->printer, *plan->printerModel, std::nullopt};
}
} // namespace

MachinePreset PlanEditorModel::defaultSetup() {
    return MachinePreset{Profile::electric, 1, false, 0, 0};
}

PlanEditorModel::PlanEditorModel(ProductionModel& production, const std::optional<ProductionPlan>& plan,
                                 const std::optional<QUuid>& product, std::vector<PlanPrinter> printers,
                                 Saver save, QObject* parent)
    : QObject(parent)
    , m_production(production)
    , m_plan(plan)
    , m_printers(std::move(printers))
    , m_save(std::move(save)) {
    const ProductionBook& book = production.book();
    // A new plan gets its identifier once, when the form opens. Saving again after a failure
    // therefore stores the same plan and not a second one.
    m_planID = plan ? plan->id : QUuid::createUuid();
    // A setup that was saved with the plan was confirmed then and is not asked about again.
    if (plan && plan->machine) {
        m_setup = *plan->machine;
        m_confirmed = true;
    }
    // The plan's own product comes first, then the one passed in, then the first of the book. An
    // empty book leaves the form without a product.
    if (plan)
        m_productID = plan->product;
    else if (product)
        m_productID = product;
    else if (!book.products.empty())
        m_productID = book.products.front().id;
    m_date = plan ? plan->date : referenceNow();
    m_target = plan ? QString::number(plan->target) : QStringLiteral("1");
    m_chosenPrinter = printerOfPlan(plan, m_printers);
    // Records whether the match above had a list to work with. If not, setPrinters() makes up for
    // it once when printers arrive.
    m_printerFilledFromList = !m_printers.empty();
    if (plan) {
        m_localID = plan->printerID.value_or(QString());
        m_manualPrinter = plan->printer;
        for (const ProductionRun& run : plan->runs)
            m_copies[run.id] = QString::number(run.copies);
        // externalReady holds external parts only, while componentReserved also has the stock
        // counts of printed components. The second overrides the first: with 4 ready and 6
        // reserved under one code, the field shows 6.
        CountMap counts = plan->externalReady.value_or(CountMap());
        if (const std::optional<Product> planned = book.product(*plan))
            for (const ComponentAmount& component : planned->assembly)
                if (plan->componentReserved) {
                    const auto reserved = plan->componentReserved->find(component.code);
                    if (reserved != plan->componentReserved->end())
                        counts[component.code] = reserved->second;
                }
        for (const auto& [code, count] : counts)
            m_external[code] = QString::number(count);
    }
}

void PlanEditorModel::setPrinters(std::vector<PlanPrinter> printers) {
    m_printers = std::move(printers);
    // The late match happens at most once and not after the user has chosen a printer, so a
    // refreshed list cannot undo that choice. An empty list leaves the chance open for the next
    // one.
    if (!m_printerTouched && !m_printerFilledFromList && !m_printers.empty()) {
        m_printerFilledFromList = true;
        m_chosenPrinter = printerOfPlan(m_plan, m_printers);
    }
    Q_EMIT changed();
}

void PlanEditorModel::setPrinterLoading(bool loading) {
    if (m_printerLoading == loading)
        return;
    m_printerLoading = loading;
    Q_EMIT changed();
}

// Looks in the current book at each call, so a product deleted while the form is open turns into
// none.
std::optional<Product> PlanEditorModel::product() const {
    if (!m_productID)
        return std::nullopt;
    for (const Product& product : m_production.book().products)
        if (product.id == *m_productID)
            return product;
    return std::nullopt;
}

QString PlanEditorModel::printerName() const {
    return m_chosenPrinter ? m_chosenPrinter->name : m_manualPrinter.trimmed();
}

// The listed printer's identifier wins, then the typed one, then the printer's name. A field with
// only blanks counts as typed and gives an empty identifier, which submit() refuses.
QString PlanEditorModel::machineID() const {
    if (m_chosenPrinter && m_chosenPrinter->deviceID)
        return *m_chosenPrinter->deviceID;
    if (m_localID.isEmpty())
        return printerName();
    return m_localID.trimmed();
}

std::optional<qint64> PlanEditorModel::targetValue() const {
    return PlanNumber::number(m_target, 1, ProductionPlan::maxTarget);
}

std::vector<ProductionCandidate> PlanEditorModel::candidates() const {
    const std::optional<Product> chosen = product();
    if (!chosen)
        return {};
    return chosen->candidates(m_production.library());
}

// Lists the linked plates in candidate order, then those with a count that are no longer linked,
// so their runs are not lost silently. A key occurs once even if several candidates share it.
std::vector<ProductionRun> PlanEditorModel::availableRuns() const {
    std::vector<SlicePlateKey> keys;
    std::set<SlicePlateKey> known;
    for (const ProductionCandidate& candidate : candidates())
        if (known.insert(candidate.id).second)
            keys.push_back(candidate.id);
    for (const auto& [key, text] : m_copies)
        if (!known.count(key))
            keys.push_back(key);
    std::vector<ProductionRun> runs;
    for (const SlicePlateKey& key : keys) {
        const auto text = m_copies.find(key);
        if (text == m_copies.end())
            continue;
        // Blank, zero or unreadable text gives no run; submit() is where unreadable text is
        // reported.
        if (const std::optional<qint64> copies = copiesOf(text->second))
            runs.push_back(ProductionRun{key, *copies});
    }
    return runs;
}

// Takes only the external parts of the chosen product. quantities() takes every readable count,
// including those for printed components held in stock.
CountMap PlanEditorModel::availableExternal() const {
    CountMap out;
    const std::optional<Product> chosen = product();
    if (!chosen)
        return out;
    for (const ComponentAmount& part : chosen->externalParts()) {
        const auto text = m_external.find(part.code);
        if (text == m_external.end())
            continue;
        if (const std::optional<qint64> count = countOf(text->second))
            out[part.code] = *count;
    }
    return out;
}

CountMap PlanEditorModel::quantities() const {
    CountMap out;
    for (const auto& [code, text] : m_external)
        if (const std::optional<qint64> count = countOf(text))
            out[code] = *count;
    return out;
}

PrintTimeline PlanEditorModel::timeline() const {
    return PrintTimeline(availableRuns(), candidates(), m_setup);
}

std::optional<ProductionReport> PlanEditorModel::report() const {
    const std::optional<Product> chosen = product();
    const std::optional<qint64> target = targetValue();
    if (!chosen || !target)
        return std::nullopt;
    return ProductionReport(*chosen, *target, candidates(), availableRuns(), availableExternal(),
                            quantities(), m_production.book().prices.value_or(PriceMap()));
}

// Asks with the same key that submit() uses for the reserved map, so both speak of the same stock.
qint64 PlanEditorModel::available(const ComponentAmount& component) const {
    const std::optional<Product> chosen = product();
    if (!chosen)
        return 0;
    return m_production.book().available(Operations::key(*chosen, component), m_planID);
}

// True for instance for a printer rebuilt from an old plan that the monitor no longer lists.
bool PlanEditorModel::chosenPrinterUnlisted() const {
    return m_chosenPrinter &&
           std::find(m_printers.begin(), m_printers.end(), *m_chosenPrinter) == m_printers.end();
}

bool PlanEditorModel::showsDeviceField() const {
    return !m_chosenPrinter || !m_chosenPrinter->deviceID;
}

bool PlanEditorModel::canSuggest() const {
    return product() && targetValue() && !candidates().empty();
}

// Surplus is summed over all components: lines with 2 and 3 left over show 5. Time is rounded to
// one decimal, so 5400 seconds read as 1.5.
QString PlanEditorModel::strategyLine(bool fastest, const ProductionReport& report) {
    qint64 surplus = 0;
    for (const ProductionReport::Line& line : report.lines)
        surplus += line.surplus();
    return (fastest ? QStringLiteral("机时优先") : QStringLiteral("少换盘优先")) + QStringLiteral(" · ") +
           QString::number(report.plates) + QStringLiteral(" 盘 · ") +
           QString::number(report.seconds / 3600.0, 'f', 1) + QStringLiteral(" 小时 · 余件 ") +
           QString::number(surplus);
}

QStringList PlanEditorModel::strategyLines() const {
    if (!canSuggest())
        return {};
    const Product chosen = *product();
    const qint64 target = *targetValue();
    const std::vector<ProductionCandidate> offered = candidates();
    const CountMap reserved = quantities();
    const CountMap bought = availableExternal();
    const PriceMap prices = m_production.book().prices.value_or(PriceMap());
    QStringList lines;
    // Tries both strategies on the same inputs, the fastest first, without touching the counts in
    // the form.
    for (const bool strategy : {true, false}) {
        const std::vector<ProductionRun> runs =
            ProductionReport::suggest(chosen, target, offered, strategy, reserved);
        lines.append(strategyLine(strategy,
                                  ProductionReport(chosen, target, offered, runs, bought, reserved, prices)));
    }
    return lines;
}

// Left-over entries that are blank or zero do not count here, as they add no run.
// removeUnavailable() drops them along with the others.
bool PlanEditorModel::showsRemoveUnavailable() const {
    std::set<SlicePlateKey> known;
    for (const ProductionCandidate& candidate : candidates())
        known.insert(candidate.id);
    return std::any_of(m_copies.begin(), m_copies.end(), [&](const auto& entry) {
        return !known.count(entry.first) && copiesOf(entry.second).has_value();
    });
}

void PlanEditorModel::setProductID(const std::optional<QUuid>& product) {
    if (m_productID == product)
        return;
    m_productID = product;
    // Plate keys and component codes belong to the previous product, so its counts must not carry
    // over.
    m_copies.clear();
    m_external.clear();
    m_error.reset();
    Q_EMIT changed();
}

void PlanEditorModel::setDate(double date) {
    if (m_date == date)
        return;
    m_date = date;
    Q_EMIT changed();
}

void PlanEditorModel::setTarget(const QString& text) {
    if (m_target == text)
        return;
    m_target = text;
    Q_EMIT changed();
}

// Expects the identifier as it was before the edit, so callers read it first. If the effective
// machine is the same, the setup stays: editing the printer name while an identifier is filled in
// does not discard changed settings.
void PlanEditorModel::afterMachineChange(const QString& before) {
    if (machineID() != before)
        loadSetup();
}

void PlanEditorModel::choosePrinter(const std::optional<PlanPrinter>& printer) {
    // Set even if the choice is the same, because it tells setPrinters() that the user has
    // decided.
    m_printerTouched = true;
    if (m_chosenPrinter == printer)
        return;
    m_chosenPrinter = printer;
    // The typed identifier belonged to the previous printer. It is cleared before loadSetup(),
    // which would otherwise look up that old machine.
    m_localID.clear();
    loadSetup();
    Q_EMIT changed();
}

void PlanEditorModel::setLocalID(const QString& text) {
    if (m_localID == text)
        return;
    const QString before = machineID();
    m_localID = text;
    afterMachineChange(before);
    Q_EMIT changed();
}

void PlanEditorModel::setManualPrinter(const QString& text) {
    if (m_manualPrinter == text)
        return;
    const QString before = machineID();
    m_manualPrinter = text;
    afterMachineChange(before);
    Q_EMIT changed();
}

void PlanEditorModel::setProfile(Profile profile) {
    m_setup.profile = profile;
    Q_EMIT changed();
}

void PlanEditorModel::setCapacity(int capacity) {
    // 0 becomes 1 and 120 becomes 99, so the capacity is always within 1 to 99 after this call.
    m_setup.capacity = std::clamp(capacity, 1, 99);
    Q_EMIT changed();
}

void PlanEditorModel::setFinalSwap(bool finalSwap) {
    m_setup.finalSwap = finalSwap;
    Q_EMIT changed();
}

void PlanEditorModel::setWait(int seconds) {
    m_setup.wait = seconds;
    Q_EMIT changed();
}

void PlanEditorModel::setChangeSeconds(int seconds) {
    m_setup.changeSeconds = seconds;
    Q_EMIT changed();
}

void PlanEditorModel::setConfirmed(bool confirmed) {
    m_confirmed = confirmed;
    Q_EMIT changed();
}

void PlanEditorModel::setFastest(bool fastest) {
    m_fastest = fastest;
    Q_EMIT changed();
}

void PlanEditorModel::setCopies(const SlicePlateKey& key, const QString& text) {
    const auto existing = m_copies.find(key);
    // An empty text for a plate without an entry is no change, so filling blank fields neither
    // creates entries nor emits changed(). Clearing an existing entry is stored as empty text.
    if (existing != m_copies.end() ? existing->second == text : text.isEmpty())
        return;
    m_copies[key] = text;
    Q_EMIT changed();
}

void PlanEditorModel::setExternal(const QString& code, const QString& text) {
    const auto existing = m_external.find(code);
    if (existing != m_external.end() ? existing->second == text : text.isEmpty())
        return;
    m_external[code] = text;
    Q_EMIT changed();
}

void PlanEditorModel::suggest() {
    // The button's own conditions: with no plate to offer, an empty answer
    // would wipe the counts of plates that are no longer linked.
    if (!canSuggest())
        return;
    const std::vector<ProductionRun> runs =
        ProductionReport::suggest(*product(), *targetValue(), candidates(), m_fastest, quantities());
    // Replaces all counts, including those of plates the suggestion leaves out. The runs were
    // computed beforehand and do not depend on the old ones.
    m_copies.clear();
    for (const ProductionRun& run : runs)
        m_copies.emplace(run.id, QString::number(run.copies));
    m_error.reset();
    Q_EMIT changed();
}

void PlanEditorModel::removeUnavailable() {
    std::set<SlicePlateKey> known;
    for (const ProductionCandidate& candidate : candidates())
        known.insert(candidate.id);
    std::erase_if(m_copies, [&](const auto& entry) { return !known.count(entry.first); });
    Q_EMIT changed();
}

// A setup stored for this machine is taken over as confirmed. For an unknown machine the values on
// screen stay as a starting point, but the user has to confirm them before saving.
void PlanEditorModel::loadSetup() {
    const ProductionBook& book = m_production.book();
    if (book.machines) {
        const auto stored = book.machines->find(machineID());
        if (stored != book.machines->end()) {
            m_setup = stored->second;
            m_confirmed = true;
            return;
        }
    }
    m_confirmed = false;
}

// The checks run in order and the first failure ends them, so one message shows at a time. Nothing
// in the form changes except the error.
std::optional<ProductionPlan> PlanEditorModel::submit() {
    const auto refuse = [this](const QString& message) -> std::optional<ProductionPlan> {
        m_error = message;
        Q_EMIT changed();
        return std::nullopt;
    };
    const std::optional<Product> chosen = product();
    const std::optional<qint64> target = targetValue();
    if (!chosen || !target)
        return refuse(QStringLiteral("请选择产品并填写 1–10,000 件目标数量。"));
    // machineID() falls back to the printer's name, so it being filled is not enough. A real
    // identifier is required, from the monitored printer or typed in.
    const bool hasDevice = (m_chosenPrinter && m_chosenPrinter->deviceID) || !m_localID.trimmed().isEmpty();
    if (machineID().isEmpty() || !hasDevice)
        return refuse(QStringLiteral("请填写设备编号，以便区分同名机器。"));
    if (!m_confirmed)
        return refuse(QStringLiteral("请确认打印机换盘套件与容量。"));
    if (printerName().isEmpty())
        return refuse(QStringLiteral("请指定打印机。"));
    // Blank fields pass, and so does "0", since countOf() allows it; availableRuns() then leaves
    // both out.
    for (const auto& [key, text] : m_copies)
        if (!text.trimmed().isEmpty() && !countOf(text))
            return refuse(QStringLiteral("请填写有效的整数打印次数。"));
    for (const ComponentAmount& component : chosen->assembly) {
        const auto text = m_external.find(component.code);
        if (text != m_external.end() && !text->second.trimmed().isEmpty() && !countOf(text->second))
            return refuse(QStringLiteral("非打印配件到位数量须为非负整数。"));
    }

    const ProductionBook& book = m_production.book();
    const CountMap reservedCounts = quantities();
    // Built anew instead of copied from m_plan, with the product and prices frozen as they are
    // now. PlanningQueries::detail() later computes costs from that price snapshot.
    ProductionPlan plan;
    plan.id = m_planID;
    plan.product = chosen->id;
    plan.target = *target;
    plan.date = m_date;
    plan.printer = printerName();
    if (m_chosenPrinter)
        plan.printerModel = m_chosenPrinter->model;
    plan.runs = availableRuns();
    plan.externalReady = availableExternal();
    plan.printerID = machineID();
    plan.machine = m_setup;
    plan.snapshot = *chosen;
    CountMap reserved;
    for (const ComponentAmount& component : chosen->assembly) {
        const auto count = reservedCounts.find(component.code);
        // Components that share a key add up, so 3 and 2 reserve 5. Zero counts leave no entry.
        if (count != reservedCounts.end() && count->second >= 1)
            reserved[Operations::key(*chosen, component)] += count->second;
    }
    plan.reserved = reserved;
    plan.initialStock = reservedCounts;
    plan.componentReserved = reservedCounts;
    plan.priceSnapshot = book.prices.value_or(PriceMap());
    plan.actualUnitCost.reset();
    plan.finishedUnits.reset();
    plan.transferBatch.reset();
    if (m_error) {
        m_error.reset();
        Q_EMIT changed();
    }
    return plan;
}

bool PlanEditorModel::save() {
    // A second save is refused while one is running.
    if (m_working)
        return false;
    const std::optional<ProductionPlan> plan = submit();
    if (!plan)
        return false;
    m_working = true;
    m_error.reset();
    Q_EMIT changed();
    QFuture<void> saving;
    // The Saver may fail before it returns a future. The method still returns true then: false
    // means that nothing was attempted, and the failure is shown through m_error.
    try {
        saving = m_save(*plan);
    } catch (const std::exception& failure) {
        m_working = false;
        m_error = errorText(failure);
        Q_EMIT changed();
        return true;
    }
    // The continuation runs in this object's thread and is dropped if the editor is destroyed
    // first. It takes the future itself, because one without that parameter would be skipped when
    // saving fails.
    saving.then(this, [this](QFuture<void> done) {
        m_working = false;
        try {
            // The future is already finished, so this does not block; it rethrows a stored
            // exception.
            done.waitForFinished();
        } catch (const std::exception& failure) {
            m_error = errorText(failure);
            Q_EMIT changed();
            return;
        }
        Q_EMIT changed();
        // Comes last, when m_working is already down and the view has been updated.
        Q_EMIT saved();
    });
    return true;
}

#include "moc_planeditormodel.cpp"
