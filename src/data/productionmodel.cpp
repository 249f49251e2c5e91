#include "data/productionmodel.h"

#include "composer/durable.h"
#include "composer/failure.h"
#include "composer/platerror.h"
#include "data/productionstore.h"
#include "data/slicecatalogstore.h"

#include <exception>

namespace {

QFuture<void> failed(std::exception_ptr error) {
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    promise.setException(std::move(error));
    promise.finish();
    return future;
}

} // namespace

ProductionModel::ProductionModel(QObject* parent)
    : ProductionModel(
          ProductionStore::shared(),
          [](const QString& user) { return SliceCatalogStore::account(user).read(); }, parent) {}

ProductionModel::ProductionModel(ProductionStore& store, CatalogReader readCatalog, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_readCatalog(std::move(readCatalog)) {}

QFuture<void> ProductionModel::load(const QString& user) {
    if (m_loading)
        return m_loadDone->future();
    m_loading = true;
    m_loadUser = user;
    m_loadDone = std::make_shared<QPromise<void>>();
    m_loadDone->start();
    const QFuture<void> done = m_loadDone->future();
    beginPass();
    return done;
}

QFuture<void> ProductionModel::reload(const QString& user) {
    setReady(false);
    if (m_loading) {
        // The running load may already hold an older book; make it read the
        // book again instead of ending ready on that one.
        m_rereadBook = true;
        m_loadUser = user;
        return m_loadDone->future();
    }
    return load(user);
}

void ProductionModel::beginPass() {
    m_rereadBook = false;
    m_bookError.reset();
    if (m_ready)
        readCatalog();
    else
        readBook();
}

void ProductionModel::readBook() {
    m_store.read(m_loadUser).then(this, [this](QFuture<ProductionBook> read) {
        if (m_rereadBook) {
            beginPass();
            return;
        }
        if (const auto error = Failure::of(read))
            m_bookError = Failure::text(error);
        else
            setBook(read.result());
        readCatalog();
    });
}

void ProductionModel::readCatalog() {
    m_readCatalog(m_loadUser).then(this, [this](QFuture<SliceCatalog> read) {
        if (m_rereadBook) {
            beginPass();
            return;
        }
        if (const auto error = Failure::of(read)) {
            const QString text = Failure::text(error);
            finishLoad(m_bookError ? *m_bookError + QLatin1Char('\n') + text : text);
            return;
        }
        m_library = read.result();
        Q_EMIT libraryChanged();
        // A view that reacts to these signals may ask for a reload right
        // away; the book in hand is then older than that request.
        if (m_rereadBook) {
            beginPass();
            return;
        }
        if (m_bookError) {
            finishLoad(m_bookError);
            return;
        }
        setReady(true);
        if (m_rereadBook) {
            beginPass();
            return;
        }
        finishLoad(std::nullopt);
    });
}

void ProductionModel::finishLoad(std::optional<QString> error) {
    // The load is over before the error is published, so a load or reload
    // asked for from that signal starts afresh instead of joining this one.
    m_loading = false;
    const auto done = std::move(m_loadDone);
    setLoadError(std::move(error));
    done->finish();
}

std::exception_ptr ProductionModel::refusal() const {
    // A book or catalogue that could not be read is never written over: the
    // change is refused with what could not be read, and why.
    if (!m_ready && !m_loading && m_loadError)
        return std::make_exception_ptr(PlateError(*m_loadError + QStringLiteral("这次改动没有保存。")));
    if (!m_ready || m_saving)
        return std::make_exception_ptr(PlateError(QStringLiteral("数据正在读取或保存，请稍后重试。")));
    return nullptr;
}

QFuture<void> ProductionModel::change(const QString& user, const Mutation& mutate) {
    if (std::exception_ptr refused = refusal())
        return failed(std::move(refused));
    ProductionBook copy = m_book;
    try {
        mutate(copy);
    } catch (...) {
        return failed(std::current_exception());
    }
    setSaving(true);
    return m_store.write(copy, user).then(this, [this, copy](QFuture<void> written) {
        if (const auto error = Failure::of(written)) {
            // The book stands on the disk, only unconfirmed: the model holds
            // what the disk holds.
            if (Durable::isUnconfirmed(error))
                setBook(copy);
            setSaving(false);
            std::rethrow_exception(error);
        }
        setBook(copy);
        setSaving(false);
    });
}

void ProductionModel::updateLibrary(const SliceCatalog& library) {
    m_library = library;
    Q_EMIT libraryChanged();
}

void ProductionModel::setBook(const ProductionBook& book) {
    m_book = book;
    Q_EMIT bookChanged();
}

void ProductionModel::setReady(bool ready) {
    m_ready = ready;
    Q_EMIT readyChanged();
}

void ProductionModel::setSaving(bool saving) {
    m_saving = saving;
    Q_EMIT savingChanged();
}

void ProductionModel::setLoadError(std::optional<QString> error) {
    m_loadError = std::move(error);
    Q_EMIT loadErrorChanged();
}

#include "moc_productionmodel.cpp"
