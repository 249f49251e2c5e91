/*
 * Answers what the catalogue page shows by combining the production model's book and library with
 * a search text, a readiness filter and a selected identifier. `visibleProducts` applies search
 * and filter, `product` picks from that list, and the texts and error lines build on both. Setters
 * and model signals all end in `changed`, after which callers ask again. Writes go through the
 * model's `change` as functions that edit the book, and their futures carry failures back to the
 * caller.
 */
#include "catalog/productcatalog.h"

#include "composer/platerror.h"
#include "data/productionmodel.h"
#include "data/rackgrouping.h"
#include "data/usertext.h"
#include "look/money.h"

#include <QLocale>
#include <QSet>

#include <algorithm>

// These texts are both the filter's options and the results of `status`, which are compared
// directly, so the two uses must keep the same strings.
const QString ProductCatalog::all = QStringLiteral("全部");
const QString ProductCatalog::ready = QStringLiteral("可排产");
const QString ProductCatalog::missing = QStringLiteral("缺切片");
const QString ProductCatalog::unconfirmed = QStringLiteral("组件待核对");

const QStringList& ProductCatalog::readinessOptions() {
    static const QStringList options{all, ready, missing, unconfirmed};
    return options;
}

ProductCatalog::ProductCatalog(ProductionModel& production, QString user, QObject* parent)
    : QObject(parent)
    , m_production(production)
    , m_user(std::move(user)) {
    // Nothing is cached here, so passing these signals on is enough to make readers fetch current
    // values.
    for (auto signal :
         {&ProductionModel::bookChanged, &ProductionModel::libraryChanged, &ProductionModel::readyChanged,
          &ProductionModel::savingChanged, &ProductionModel::loadErrorChanged})
        connect(&m_production, signal, this, &ProductCatalog::changed);
}

// An unchanged value emits nothing, so a view that writes back what it was just shown cannot start
// a loop of updates.
void ProductCatalog::setQuery(const QString& query) {
    if (m_query == query)
        return;
    m_query = query;
    Q_EMIT changed();
}

void ProductCatalog::setReadiness(const QString& readiness) {
    // A text outside the options is ignored; as a filter it would match no status and hide every
    // product.
    if (m_readiness == readiness || !readinessOptions().contains(readiness))
        return;
    m_readiness = readiness;
    Q_EMIT changed();
}

// The identifier is not checked against the book. One that is unknown or filtered out stays
// stored, and `product` falls back to the first listed product until it is listed again.
void ProductCatalog::select(const QUuid& id) {
    if (m_selected == id)
        return;
    m_selected = id;
    Q_EMIT changed();
}

std::vector<Product> ProductCatalog::visibleProducts() const {
    std::vector<Product> kept;
    for (const Product& product : m_production.book().products) {
        if (!UserText::foldedContains(UserText::folded(product.name), m_query))
            continue;
        // The status walks all of a product's candidates, so it is worked out only for products
        // that pass the search, and only while a filter is set.
        if (m_readiness != all && status(product) != m_readiness)
            continue;
        kept.push_back(product);
    }
    const QCollator collator = UserText::naturalCollator();
    std::stable_sort(kept.begin(), kept.end(), [&collator](const Product& left, const Product& right) {
        return collator.compare(left.name, right.name) < 0;
    });
    return kept;
}

std::optional<Product> ProductCatalog::product() const {
    std::vector<Product> listed = visibleProducts();
    if (listed.empty())
        return std::nullopt;
    if (m_selected) {
        for (const Product& product : listed)
            if (product.id == *m_selected)
                return product;
    }
    return listed.front();
}

// Without candidates the product lacks slices. Otherwise the usable plates' output codes are
// pooled, and every printed code must be among them. With printed codes A and B and plates that
// yield only A, the result is `unconfirmed`; a second plate yielding B makes it `ready`.
// Quantities play no part.
QString ProductCatalog::status(const Product& product) const {
    const std::vector<ProductionCandidate> candidates = product.candidates(m_production.library());
    if (candidates.empty())
        return missing;
    QSet<QString> covered;
    for (const ProductionCandidate& candidate : candidates) {
        const ProductPlate& plate = candidate.plate;
        // Planning refuses a plate without a nozzle, and the composer records
        // an empty one for a slice that names none: neither counts here.
        if (!plate.nozzle || plate.nozzle->isEmpty())
            continue;
        // A plate whose colours do not match the product contributes none of its outputs, even if
        // its codes do.
        if (!Operations::colorsMatch(plate, product))
            continue;
        for (const ComponentAmount& output : plate.output)
            covered.insert(output.code);
    }
    for (const QString& code : product.printedCodes())
        if (!covered.contains(code))
            return unconfirmed;
    return ready;
}

QString ProductCatalog::materialSummary(const Product& product) {
    const QString material = product.material.isEmpty() ? QStringLiteral("未录入耗材") : product.material;
    const QString cost = product.costPerKilogram
                             ? Money::yuan(*product.costPerKilogram) + QStringLiteral("/kg")
                             : QStringLiteral("未录入耗材单价");
    return material + QStringLiteral(" · ") + cost;
}

FilamentPalette ProductCatalog::palette() const {
    return m_production.book().filamentPalette.value_or(FilamentPalette());
}

bool ProductCatalog::actionsEnabled() const {
    return m_production.ready() && !m_production.saving();
}

QString ProductCatalog::countText() const {
    return QStringLiteral("产品 · %1").arg(visibleProducts().size());
}

QString ProductCatalog::emptyTitle() const {
    // Tested first, because before loading ends an empty list says nothing about the search or the
    // account.
    if (!m_production.ready())
        return QStringLiteral("正在读取产品名录");
    // The search text counts as typed: a search of blanks is still a search.
    if (!m_query.isEmpty() || m_readiness != all)
        return QStringLiteral("没有匹配的产品");
    return QStringLiteral("还没有产品");
}

bool ProductCatalog::showsHint() const {
    return !m_production.unread() && m_query.isEmpty() && m_readiness == all;
}

std::optional<QString> ProductCatalog::emptyError() const {
    // A listed product leaves the empty state unused, so the error then goes to `errorLine`; at
    // most one of the two returns it.
    if (!m_production.unread() || product())
        return std::nullopt;
    return m_production.loadError();
}

std::optional<QString> ProductCatalog::errorLine() const {
    if (emptyError())
        return std::nullopt;
    return m_production.loadError();
}

QFuture<void> ProductCatalog::load() {
    return m_production.load(m_user);
}

QFuture<void> ProductCatalog::removeProduct(const QUuid& id) {
    // The function owns copies of its arguments, so it does not depend on the caller's references
    // when it runs.
    return m_production.change(m_user, [id](ProductionBook& book) { book.removeProduct(id); });
}

QFuture<void> ProductCatalog::savePalette(const FilamentPalette& palette) {
    return m_production.change(m_user, [palette](ProductionBook& book) { book.filamentPalette = palette; });
}

QFuture<void> ProductCatalog::saveProduct(const Product& product, const FilamentPalette& palette,
                                          bool existing) {
    const QUuid id = product.id;
    return m_production
        .change(m_user,
                [product, palette, existing](ProductionBook& book) {
                    Product stored = product;
                    if (existing) {
                        // The editor's copy dates from its opening; a reload since
                        // may have removed the product or changed its links.
                        const auto current =
                            std::find_if(book.products.begin(), book.products.end(),
                                         [&](const Product& item) { return item.id == product.id; });
                        // Throwing here comes before the book is touched, so neither the product
                        // nor the palette is changed.
                        if (current == book.products.end())
                            throw PlateError(QStringLiteral("这个产品已被移除。"));
                        stored.slices = current->slices;
                    }
                    // Product and palette are set in one change, so the colours a product refers
                    // to are stored along with it.
                    book.put(stored);
                    book.filamentPalette = palette;
                })
        .then(this, [this, id](QFuture<void> done) {
            done.waitForFinished(); // a failure goes on to the editor
            m_query.clear();
            m_selected = id;
            Q_EMIT changed();
        });
}

#include "moc_productcatalog.cpp"
