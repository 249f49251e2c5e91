#pragma once

#include "data/productionbook.h"
#include "data/slicecatalog.h"

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ProductionStore;

// The one observable holder of the signed-in account's production book and
// slice catalogue inside the account's window. Every change of the book goes
// through `change`: the mutation runs on a copy, the copy is written whole,
// and only a written book is ever published. Main thread only; results and
// errors reach callers as futures finished on the main thread.
class ProductionModel : public QObject {
    Q_OBJECT
public:
    using CatalogReader = std::function<QFuture<SliceCatalog>(const QString& user)>;
    using Mutation = std::function<void(ProductionBook&)>;

    // Over the process's production store and the account's slice library.
    explicit ProductionModel(QObject* parent = nullptr);
    ProductionModel(ProductionStore& store, CatalogReader readCatalog, QObject* parent = nullptr);

    // The book as last loaded or saved.
    const ProductionBook& book() const { return m_book; }
    // The slice catalogue as last loaded or updated.
    const SliceCatalog& library() const { return m_library; }
    // Book and catalogue are loaded; changes are allowed.
    bool ready() const { return m_ready; }
    // A changed book is being written; further changes are refused.
    bool saving() const { return m_saving; }
    // The text of the last failed load; cleared by a successful one. When
    // both the book and the catalogue could not be read, one line for each.
    const std::optional<QString>& loadError() const { return m_loadError; }
    // The last load failed and none runs now: what could not be read is not
    // held, so an empty book or catalogue says nothing of what the account
    // has. Pages show the load error where they would say they hold nothing.
    bool unread() const { return !m_ready && !m_loading && m_loadError.has_value(); }

    // Reads the book (unless already ready) and the catalogue. The future
    // finishes when the load ends and never fails: a failure is published as
    // loadError. A call while a load runs starts nothing and returns that
    // load's future.
    QFuture<void> load(const QString& user);
    // Loads again, book included (after the account's files were replaced).
    // During a running load, that load reads the book once more before it
    // ends, so it never ends on a book read before this call.
    QFuture<void> reload(const QString& user);
    // Runs `mutate` at once on a copy of the book, writes the copy and then
    // publishes it. Fails with "数据正在读取或保存，请稍后重试。" (without
    // calling `mutate`) before the first load or while a save runs, and with
    // the load error and "这次改动没有保存。" after a load that failed; fails
    // with the mutation's or the write's error, leaving the book unchanged.
    QFuture<void> change(const QString& user, const Mutation& mutate);
    // Why change() would be refused now, before anything is asked of it;
    // none when it would run.
    std::exception_ptr refusal() const;
    void updateLibrary(const SliceCatalog& library);

Q_SIGNALS:
    void bookChanged();
    void libraryChanged();
    void readyChanged();
    void savingChanged();
    void loadErrorChanged();

private:
    void beginPass();
    void readBook();
    void readCatalog();
    void finishLoad(std::optional<QString> error);

    void setBook(const ProductionBook& book);
    void setReady(bool ready);
    void setSaving(bool saving);
    void setLoadError(std::optional<QString> error);

    ProductionStore& m_store;
    CatalogReader m_readCatalog;

    ProductionBook m_book;
    SliceCatalog m_library;
    bool m_ready = false;
    bool m_saving = false;
    std::optional<QString> m_loadError;

    bool m_loading = false;
    bool m_rereadBook = false; // a reload arrived while a load was running
    // Why the book of the running load could not be read; the catalogue is
    // still read, so that a load says everything it could not read.
    std::optional<QString> m_bookError;
    QString m_loadUser;
    std::shared_ptr<QPromise<void>> m_loadDone;
};
