#pragma once

#include "data/productionbook.h"
#include "data/serialexecutor.h"

#include <QByteArray>
#include <QFuture>
#include <QSize>
#include <QString>

// Reads and writes each account's production book, "products.json" in the
// account's live data, one call at a time on the store's own thread, so two
// writes never interleave and a read never sees half a file.
class ProductionStore {
public:
    // `root` is the data root's "Accounts" folder. scoped: each book lives in
    // its account's live data; otherwise directly in `root`, named by the
    // account key.
    explicit ProductionStore(QString root, bool scoped = true);
    // A subclass must wait for its queued calls (waitForDone) in its own
    // destructor: they run its overrides.
    virtual ~ProductionStore();

    ProductionStore(const ProductionStore&) = delete;
    ProductionStore& operator=(const ProductionStore&) = delete;

    // The store of the process, over the default data root.
    static ProductionStore& shared();

    const QString& root() const { return m_root; }
    bool scoped() const { return m_scoped; }

    // The stored book; the empty book when the account has none yet (nothing
    // is written then). A file that does not decode fails every read and is
    // never repaired or replaced by a read.
    QFuture<ProductionBook> read(const QString& user);
    // Stores the whole book atomically; a failure keeps the previous file.
    QFuture<void> write(const ProductionBook& book, const QString& user);

    // Finishes once every call made before it has ended; never fails.
    QFuture<void> settled() {
        return m_executor.run([] {});
    }
    void waitForDone() { m_executor.waitForDone(); }

    // Turns a picture file into a product photo: upright, at most `maxPixels`
    // along its longer edge (never enlarged), JPEG of quality 86. Runs on the
    // caller's thread and reads the disk: never on the main thread. Throws
    // PlateError "无法读取这张产品图。" for a path that leads to no regular
    // file (a FIFO, a folder, a device, through links or not), or no readable
    // picture, or one that claims
    // more pixels than may be decoded; "无法保存产品图。" when encoding fails.
    static QByteArray photo(const QString& path, int maxPixels = 1200);

    // The most memory one picture may take while decoded.
    static constexpr int photoAllocationLimitMegabytes = 256;
    // Whether a picture that claims `size` may be decoded at all: whole, at
    // four bytes a pixel, within `limitMegabytes`. A small file can claim an
    // enormous picture, and some decoders allocate all of it (or spend
    // seconds on it) whatever scaled size is asked for.
    static bool decodable(const QSize& size, int limitMegabytes = photoAllocationLimitMegabytes);

protected:
    virtual ProductionBook readNow(const QString& user);
    virtual void writeNow(const ProductionBook& book, const QString& user);
    virtual QString url(const QString& user) const;

private:
    QString m_root;
    bool m_scoped;
    SerialExecutor m_executor;
};
