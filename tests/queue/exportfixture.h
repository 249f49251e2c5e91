#pragma once

#include "app/workbenchfixture.h"
#include "app/workspace.h"
#include "composer/converter.h"
#include "composer/durable.h"
#include "composer/json.h"
#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "data/productionmodel.h"
#include "queue/exportroad.h"
#include "support/threemfbuilder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSemaphore>

#include <atomic>
#include <memory>

// A production store whose writes the test can hold back (as if a save were
// still running) or make fail.
class GatedProductionStore : public ProductionStore {
public:
    using ProductionStore::ProductionStore;
    ~GatedProductionStore() override {
        release();
        waitForDone();
    }

    // Writes (or, with `reads`, reads) wait until release().
    void hold(bool reads = false) { (reads ? m_holdingReads : m_holding) = true; }
    void release() {
        if (m_holding.exchange(false))
            m_gate.release();
        if (m_holdingReads.exchange(false))
            m_readGate.release();
    }
    void setFailing(bool failing) { m_failing = failing; }
    // Writes the book, then fails as a sync the disk did not confirm.
    void setUnconfirmed(bool unconfirmed) { m_unconfirmed = unconfirmed; }

protected:
    ProductionBook readNow(const QString& user) override {
        if (m_holdingReads)
            m_readGate.acquire();
        return ProductionStore::readNow(user);
    }
    void writeNow(const ProductionBook& book, const QString& user) override {
        if (m_holding)
            m_gate.acquire();
        if (m_failing)
            throw PlateError(QStringLiteral("磁盘写入失败。"));
        ProductionStore::writeNow(book, user);
        if (m_unconfirmed)
            throw Durable::Unconfirmed(PlateError(QStringLiteral("磁盘未确认写入。")));
    }

private:
    std::atomic_bool m_holding{false};
    std::atomic_bool m_holdingReads{false};
    std::atomic_bool m_failing{false};
    std::atomic_bool m_unconfirmed{false};
    QSemaphore m_gate;
    QSemaphore m_readGate;
};

inline QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// One signed-in account's window with an export road whose queue, save
// panel and (when a test wants) composer are the test's own.
struct ExportFixture {
    WorkbenchFixture bench;
    GatedProductionStore* store = nullptr;
    std::unique_ptr<Workspace> workspace;
    ExportRoad* road = nullptr;

    ExportRoad::QueueState queue;
    // The save panel: what it was shown and what it answers.
    QStringList proposals;
    std::optional<QUrl> answer;
    std::function<void()> whilePanelOpen;
    ExportRoad::Hooks hooks;

    explicit ExportFixture(bool realComposer = true) {
        auto gated = std::make_unique<GatedProductionStore>(bench.root() + QStringLiteral("/Accounts"), true);
        store = gated.get();
        bench.production = std::move(gated);
        if (!bench.signIn(QStringLiteral("ada")))
            qFatal("sign-in failed");
        QDir().mkpath(current());
        workspace = std::make_unique<Workspace>(*bench.session, QStringLiteral("ada"), bench.services());
        if (!AsyncTest::waitFor(workspace->production().load(QStringLiteral("ada"))))
            qFatal("the book did not load");

        hooks = ExportRoad::standardHooks(*workspace);
        hooks.readQueue = [this] { return queue; };
        hooks.chooseFile = [this](const QString& proposed, std::function<void(std::optional<QUrl>)> chosen) {
            proposals << proposed;
            if (whilePanelOpen)
                whilePanelOpen();
            chosen(answer);
        };
        if (!realComposer) {
            hooks.compose = [](const std::vector<Plate>& plates, const SwapOptions&, const QString&,
                               const QUrl& destination) {
                if (!destination.toLocalFile().endsWith(QStringLiteral(".3mf")))
                    throw PlateError(QStringLiteral("导出文件必须使用 .3mf 扩展名。"));
                QByteArray bytes("PK\x03\x04 continuous print of ");
                bytes += QByteArray::number(qulonglong(plates.size()));
                writeBytes(destination.toLocalFile(), bytes);
            };
        }
        road = new ExportRoad(*workspace, hooks, workspace.get());
    }

    ~ExportFixture() {
        // A read let go here answers on the store's thread: it must have
        // answered before its receiver goes, or its answer is posted to an
        // object that is being destroyed.
        store->release();
        store->waitForDone();
        workspace.reset();
    }

    QString root() const { return bench.root(); }
    QString current() const { return AccountFiles(QStringLiteral("ada"), root()).current(); }
    QString library() const { return AccountFiles(QStringLiteral("ada"), root()).library(); }
    QString archived(const QUuid& id) const {
        return current() + QStringLiteral("/outputs/") + Json::uuidText(id) + QStringLiteral(".3mf");
    }
    QUrl destination(const QString& name) const {
        QDir().mkpath(root() + QStringLiteral("/Desktop"));
        return QUrl::fromLocalFile(root() + QStringLiteral("/Desktop/") + name);
    }

    // A slice stored in the library as the library stores it, its plates
    // read back as the queue gets them.
    std::vector<Plate> slice(const QString& fileName, int plates, const QUuid& id = QUuid::createUuid()) {
        ThreeMf::Builder builder;
        for (int number = 1; number <= plates; ++number)
            builder.plate(ThreeMf::PlateSpec::generated(number));
        const QString folder = library() + QStringLiteral("/Files/") + Json::uuidText(id);
        QDir().mkpath(folder);
        return Converter::load(QUrl::fromLocalFile(builder.write(folder + QLatin1Char('/') + fileName)),
                               false);
    }

    // A plate that names a library slice but is never read from a file.
    static Plate syntheticPlate(const QString& name, int number, int copies,
                                const QUuid& slice = QUuid::createUuid()) {
        Plate plate;
        plate.source = QUrl::fromLocalFile(QStringLiteral("/library/Files/") + Json::uuidText(slice) +
                                           QLatin1Char('/') + name + QStringLiteral(".gcode.3mf"));
        plate.number = number;
        plate.copies = copies;
        plate.seconds = 600;
        plate.grams = 5;
        return plate;
    }

    const std::vector<BatchRecord> batches() const {
        return workspace->production().book().batches.value_or(std::vector<BatchRecord>());
    }

    // Runs an export to `name` and waits until its road has ended.
    bool exportTo(const QString& name) {
        answer = destination(name);
        return AsyncTest::waitFor(road->chooseDestination(), 60000);
    }

    bool change(const ProductionModel::Mutation& mutate) {
        const QFuture<void> changed = workspace->production().change(QStringLiteral("ada"), mutate);
        return AsyncTest::waitFor(changed) && !AsyncTest::failureOf(changed);
    }
};
