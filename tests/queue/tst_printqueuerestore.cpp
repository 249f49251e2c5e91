#include "composer/durable.h"
#include "data/batchrecord.h"
#include "queuefixture.h"
#include "support/testsupport.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace {

// A library whose answers come on a thread of its own, each a moment after
// the queue took the row before it: the restore is then just looking at
// the row, or attaching its wait for it, when the answer comes.
class PacedLibrary : public QueueLibrary {
public:
    PacedLibrary(SliceCatalog catalog, std::vector<Plate> plates,
                 std::shared_ptr<const std::atomic<int>> taken)
        : m_catalog(std::move(catalog))
        , m_plates(std::move(plates))
        , m_taken(std::move(taken))
        , m_answering([this] { answer(); }) {}

    ~PacedLibrary() override {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_asked.notify_all();
        m_answering.join();
    }

    QFuture<SliceCatalog> read() override { return QtFuture::makeReadyFuture(m_catalog); }
    QFuture<std::vector<Plate>> loadPlates(const QUuid&) override {
        auto promise = std::make_shared<QPromise<std::vector<Plate>>>();
        promise->start();
        {
            std::lock_guard lock(m_mutex);
            m_pending.push_back(promise);
        }
        m_asked.notify_all();
        return promise->future();
    }
    QFuture<CatalogImport> importFiles(const QList<QUrl>&) override {
        return QtFuture::makeReadyFuture(CatalogImport());
    }

private:
    void answer() {
        std::mt19937 random(20261217);
        // Up to a few microseconds: about what the queue takes from one row
        // to looking at the next.
        std::uniform_int_distribution<int> pause(0, 2000);
        for (int row = 0;; ++row) {
            std::shared_ptr<QPromise<std::vector<Plate>>> promise;
            {
                std::unique_lock lock(m_mutex);
                m_asked.wait(lock, [&] { return m_stop || !m_pending.empty(); });
                if (m_stop)
                    return;
                promise = m_pending.front();
                m_pending.pop_front();
            }
            // Spins a while, then gives the core back: on a machine of one or
            // two busy cores a spin alone starves the queue it waits for.
            for (int spins = 0; m_taken->load() < row; ++spins) {
                if (m_stop)
                    return;
                if (spins > 20000)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
            const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(pause(random));
            while (std::chrono::steady_clock::now() < until) {
            }
            promise->addResult(m_plates);
            promise->finish();
        }
    }

    const SliceCatalog m_catalog;
    const std::vector<Plate> m_plates;
    // Rows the queue has taken so far.
    const std::shared_ptr<const std::atomic<int>> m_taken;
    std::mutex m_mutex;
    std::condition_variable m_asked;
    std::deque<std::shared_ptr<QPromise<std::vector<Plate>>>> m_pending;
    std::atomic<bool> m_stop = false;
    std::thread m_answering;
};

// Ends the process with a failure should a test hang instead of failing.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_watching([this, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_ended.wait_for(lock, limit, [this] { return m_done; }))
                qFatal("the restore hung");
        }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_ended.notify_all();
        m_watching.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_done = false;
    std::thread m_watching;
};

} // namespace

// The restore against a library whose answers the test gives one by one:
// the operator's edits in between, loads refused meanwhile, and answers that
// arrive after the window has gone.
class PrintQueueRestoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QueueFixture> f;
    QUuid slice;
    QUuid planID;
    SliceCatalog catalog;
    QByteArray bytes;
    QFuture<void> restored;

    std::vector<Plate> slicePlates() {
        return {f->plateOf(slice, 1), f->plateOf(slice, 2), f->plateOf(slice, 3)};
    }

    // A saved batch of three rows, its restore begun and the catalogue read.
    // Answers the next plate load with a failure of the moment.
    void failLoadForNow(const QString& message) {
        auto promise = QueueFixture::take(f->calls->loads).second;
        promise->setException(PlateError::passing(message));
        promise->finish();
    }

    void beginRestore() {
        slice = QUuid::createUuid();
        planID = QUuid::createUuid();
        SavedSlice entry;
        entry.id = slice;
        entry.filename = QStringLiteral("盒子.gcode.3mf");
        catalog.entries = {entry};
        QueueDraft saved({{slice, 1, 2}, {slice, 2, 1}, {slice, 3, 4}},
                         SwapOptions(Profile::mechanical, true, std::nullopt, 10, false),
                         QStringLiteral("一号机"), planID, 2);
        bytes = Json::encodeDocument(saved, QJsonDocument::Compact);
        QFile file(f->draftFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        f->script();
        restored = f->queue().restoreDraft();
        QVERIFY(f->queue().restoring());
        QVERIFY(!f->queue().draftReady());
        f->finishRead(catalog);
    }

    QByteArray draftBytes() {
        QFile file(f->draftFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void init() { f = std::make_unique<QueueFixture>(); }
    void cleanup() { f.reset(); }

    void unansweredCallsStillEndTheRestore_data() {
        QTest::addColumn<bool>("catalogue");
        QTest::newRow("catalogue read") << true;
        QTest::newRow("a row") << false;
    }

    void unansweredCallsStillEndTheRestore() {
        QFETCH(bool, catalogue);
        f->script();
        if (catalogue) {
            restored = f->queue().restoreDraft();
            f->awaitCalls();
            f->calls->reads.clear();
        } else {
            beginRestore();
            f->finishLoad(slicePlates());
            f->calls->loads.pop_front();
            f->finishLoad(slicePlates());
        }
        f->settle();
        QVERIFY(f->queue().draftReady());
        QVERIFY(!f->queue().restoring());
        QVERIFY(restored.isFinished() && !restored.isCanceled());
        if (!catalogue) {
            QCOMPARE(f->queue().rowCount(), 2);
            QCOMPARE(f->workspace->errorText(),
                     std::optional<QString>(QStringLiteral("这些盘需要重新加入：盒子")));
        }
    }

    void rowsArriveOneByOne() {
        beginRestore();
        QSignalSpy inserted(&f->queue(), &QAbstractItemModel::rowsInserted);
        QVERIFY(!f->workspace->busy()); // the window stays usable
        f->finishLoad(slicePlates());
        QCOMPARE(f->queue().rowCount(), 1);
        f->failLoad(QStringLiteral("找不到切片库中的源文件。"));
        f->finishLoad(slicePlates());
        QCOMPARE(inserted.size(), 2);
        QVERIFY(!f->queue().restoring());
        QVERIFY(restored.isFinished() && !restored.isCanceled());
        QVERIFY(f->queue().draftReady());
        QCOMPARE(f->workspace->errorText(),
                 std::optional<QString>(QStringLiteral("这些盘需要重新加入：盒子")));
        QCOMPARE(f->queue().planID(), std::optional<QUuid>(planID));
        QCOMPARE(f->queue().options().skipHeadDetection, std::optional<bool>(false));
        QCOMPARE(draftBytes(), bytes);
    }

    void editsDuringTheRestore_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("written");
        QTest::newRow("no edit") << "none" << true << false;
        QTest::newRow("copies changed") << "copies" << false << true;
        QTest::newRow("plates added") << "append" << false << true;
        QTest::newRow("rows moved") << "move" << true << true;
        QTest::newRow("queue cleared") << "clear" << false << true;
    }

    void editsDuringTheRestore() {
        QFETCH(QString, edit);
        QFETCH(bool, linked);
        QFETCH(bool, written);
        beginRestore();
        f->finishLoad(slicePlates());
        f->finishLoad(slicePlates());
        PrintQueue& queue = f->queue();
        if (edit == "copies")
            queue.setCopies(queue.plates()[0].id(), 1);
        else if (edit == "append")
            queue.appendToQueue({f->plateOf(QUuid::createUuid(), 1)});
        else if (edit == "move")
            queue.move(0, 1);
        else if (edit == "clear")
            queue.clearQueue();
        f->settle();
        QCOMPARE(draftBytes(), bytes); // nothing written while restoring
        f->finishLoad(slicePlates());
        QVERIFY(queue.draftReady());
        QCOMPARE(queue.planID().has_value(), linked);
        QCOMPARE(queue.queuePrinter().has_value(), linked);
        QCOMPARE(queue.batchIndex().has_value(), linked);
        QCOMPARE(queue.options().profile, Profile::mechanical); // the draft's settings still win
        f->settle();
        if (written)
            QCOMPARE(f->savedDraft(), std::optional<QueueDraft>(queue.draft()));
        else
            QCOMPARE(draftBytes(), bytes);
        QVERIFY(f->idsUnique());
    }

    // A restore that breaks down, here for want of memory, never keeps the
    // window from opening: the saved queue is set aside whole, and the
    // window's start goes on. The message says what happened, and that the
    // file needs no mending, only another try.
    void aFailedRestoreStillOpensTheWindow_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("a row's load") << "load";
        QTest::newRow("asking for the rows") << "ask";
    }

    void aFailedRestoreStillOpensTheWindow() {
        QFETCH(QString, where);
        slice = QUuid::createUuid();
        SavedSlice entry;
        entry.id = slice;
        entry.filename = QStringLiteral("盒子.gcode.3mf");
        catalog.entries = {entry};
        bytes = Json::encodeDocument(QueueDraft({{slice, 1, 2}, {slice, 2, 1}, {slice, 3, 4}}, SwapOptions()),
                                     QJsonDocument::Compact);
        QFile file(f->draftFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        f->script();
        const auto outOfMemory = std::make_exception_ptr(std::bad_alloc());
        if (where == "ask")
            f->calls->loadThrows = outOfMemory;

        f->workspace->start();
        f->awaitCalls();
        f->finishRead(catalog);
        if (where == "load") {
            f->finishLoad(slicePlates());
            auto promise = QueueFixture::take(f->calls->loads).second;
            promise->setException(outOfMemory);
            promise->finish();
            f->settle();
            f->finishLoad(slicePlates());
        }
        QDeadlineTimer deadline(5000);
        while (!f->queue().draftReady() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        f->settle();
        QVERIFY(f->queue().draftReady());
        QVERIFY(!f->queue().restoring());
        QCOMPARE(f->queue().rowCount(), 0);
        QCOMPARE(f->queue().options(), SwapOptions());

        const QStringList kept =
            QDir(f->current()).entryList({QStringLiteral("queue-未读取-*.json")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY(!QFile::exists(f->draftFile()));
        QFile keptFile(f->current() + QLatin1Char('/') + kept.front());
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), bytes);
        QVERIFY(f->workspace->showError());
        QCOMPARE(f->workspace->errorText(),
                 std::optional<QString>(
                     QStringLiteral("内存不足，队列未能恢复。\nqueue.json 本身完好，已改名为「") +
                     kept.front() +
                     QStringLiteral("」，留在同一文件夹；改回 queue.json 后重新打开窗口，即可再次恢复。")));

        // The window's start went on past the restore.
        QVERIFY(f->workspace->refreshScheduled());
        // Edits are saved again, beside the file set aside.
        f->queue().appendToQueue({f->plateOf(slice, 2)});
        f->settle();
        QCOMPARE(f->savedDraft()->rows, (std::vector<QueueDraft::Row>{{slice, 2, 1}}));
    }

    // A slice that could not be read for the moment is no lost row: its row
    // keeps its place in every draft written, edits are saved with it, and
    // once the slice reads again the row is back in the queue where it was.
    // A row whose slice is gone is still lost, and named first.
    void rowsReadLaterKeepTheirPlaces() {
        f->queue().setRereadPause(std::chrono::milliseconds(1));
        beginRestore();
        f->finishLoad(slicePlates());
        failLoadForNow(QStringLiteral("无法读取切片库中的源文件。"));
        f->failLoad(QStringLiteral("找不到切片库中的源文件。"));
        QVERIFY(restored.isFinished() && !restored.isCanceled());
        QCOMPARE(f->queue().rowCount(), 1);
        QVERIFY(!f->queue().draftHeld());
        QCOMPARE(f->workspace->errorText(),
                 std::optional<QString>(QStringLiteral("这些盘需要重新加入：盒子\n"
                                                       "这些盘暂时未能读取：盒子（第 2 盘）\n"
                                                       "无法读取切片库中的源文件。\n"
                                                       "它们留在队列中原来的位置，能读取时自动放回；"
                                                       "队列的改动照常保存。")));
        QCOMPARE(f->queue().unreadNotice().text,
                 QStringLiteral("1 个盘共 1 次暂时未能读取，读取后放回原位：盒子（第 2 盘）"));
        QCOMPARE(f->queue().unreadReasons(), QStringLiteral("无法读取切片库中的源文件。"));

        // An edit is saved at once, the unread row in its place.
        f->queue().setCopies(f->queue().plates()[0].id(), 1);
        f->settle();
        const std::vector<QueueDraft::Row> rows{{slice, 1, 3}, {slice, 2, 1}};
        QCOMPARE(f->savedDraft()->rows, rows);

        // After the change the slice was read again: still not readable, the
        // row waits.
        failLoadForNow(QStringLiteral("磁盘读写出错。"));
        f->settle();
        QCOMPARE(f->queue().rowCount(), 1);
        QCOMPARE(f->queue().unreadReasons(), QStringLiteral("磁盘读写出错。"));

        // Showing the page reads it again: now it reads, and the row is back.
        f->queue().readUnreadAgain();
        f->finishLoad(slicePlates());
        QCOMPARE(f->queue().rowCount(), 2);
        QCOMPARE(f->queue().plates()[1].number, 2);
        QCOMPARE(f->queue().plates()[1].copies, 1);
        QVERIFY(f->queue().unreadRows().empty());
        QVERIFY(f->queue().unreadNotice().text.isEmpty());
        QCOMPARE(f->queue().draft().rows, rows);
        QCOMPARE(f->savedDraft()->rows, rows);
        QCOMPARE(f->queue().queuedCount(slice), 2);
    }

    // A save that fails while a row is unread leaves the file as it was,
    // that row with it, and the next change saves everything.
    void aFailedSaveKeepsTheUnreadRows() {
        beginRestore();
        f->finishLoad(slicePlates());
        failLoadForNow(QStringLiteral("无法读取切片库中的源文件。"));
        f->finishLoad(slicePlates());
        f->workspace->setShowError(false);

        Durable::setFault([](Durable::Kind, int) { return EIO; });
        auto allow = qScopeGuard([] { Durable::setFault({}); });
        f->queue().setCopies(f->queue().plates()[0].id(), 1);
        f->settle();
        QVERIFY(f->workspace->showError());
        QCOMPARE(draftBytes(), bytes);
        QCOMPARE(f->queue().unreadRows().size(), std::size_t(1));
        Durable::setFault({});

        f->queue().setCopies(f->queue().plates()[1].id(), 1);
        f->settle();
        QCOMPARE(f->savedDraft()->rows,
                 (std::vector<QueueDraft::Row>{{slice, 1, 3}, {slice, 2, 1}, {slice, 3, 5}}));
    }

    // An unread row stays behind the row it followed, wherever that row
    // goes; when that row goes, it follows the one before; a cleared queue
    // takes it too.
    void unreadRowsFollowTheirPlace_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QList<int>>("plates"); // the plates' numbers once all is read
        QTest::newRow("row before moved") << "move" << QList<int>{3, 1, 2};
        QTest::newRow("row before removed") << "remove" << QList<int>{2, 3};
        QTest::newRow("row before duplicated") << "duplicate" << QList<int>{1, 2, 1, 3};
        QTest::newRow("queue cleared") << "clear" << QList<int>{};
    }

    void unreadRowsFollowTheirPlace() {
        QFETCH(QString, edit);
        QFETCH(QList<int>, plates);
        f->queue().setRereadPause(std::chrono::milliseconds(1));
        beginRestore();
        f->finishLoad(slicePlates());
        failLoadForNow(QStringLiteral("无法读取切片库中的源文件。"));
        f->finishLoad(slicePlates());
        QVERIFY(restored.isFinished() && !restored.isCanceled());
        QCOMPARE(f->queue().rowCount(), 2);

        if (edit == "move")
            f->queue().move(0, 1);
        else if (edit == "remove")
            f->queue().removePlate(f->queue().plates()[0]);
        else if (edit == "duplicate")
            f->queue().duplicatePlate(0);
        else
            f->queue().clearQueue();
        f->settle();
        std::vector<QueueDraft::Row> rows;
        for (const int number : plates)
            rows.push_back({slice, number,
                            number == 1   ? (edit == "duplicate" && !rows.empty() ? 1 : 2)
                            : number == 2 ? 1
                                          : 4});
        QCOMPARE(f->savedDraft()->rows, rows);
        if (edit == "clear") {
            QVERIFY(f->queue().unreadRows().empty());
            QVERIFY(f->calls->loads.empty());
            return;
        }
        // After the change the slice was read again, and now it reads.
        f->finishLoad(slicePlates());
        QVERIFY(f->queue().unreadRows().empty());
        QCOMPARE(f->queue().rowCount(), int(plates.size()));
        for (int row = 0; row < f->queue().rowCount(); ++row)
            QCOMPARE(f->queue().plates()[std::size_t(row)].number, plates[row]);
        QCOMPARE(f->queue().draft().rows, rows);
    }

    // Each slice is named once, with its plates, runs of plates as ranges.
    void unreadSlicesAreNamedOnce_data() {
        QTest::addColumn<QList<int>>("first");  // plates of 甲, in row order
        QTest::addColumn<QList<int>>("second"); // plates of 乙
        QTest::addColumn<QString>("text");
        QTest::newRow("one plate") << QList<int>{2} << QList<int>{} << QStringLiteral("甲（第 2 盘）");
        QTest::newRow("a run and one")
            << QList<int>{7, 1, 2, 3, 4} << QList<int>{} << QStringLiteral("甲（第 1–4、7 盘）");
        QTest::newRow("a plate twice") << QList<int>{3, 3} << QList<int>{} << QStringLiteral("甲（第 3 盘）");
        QTest::newRow("two slices") << QList<int>{1, 2} << QList<int>{5}
                                    << QStringLiteral("甲（第 1–2 盘）、乙（第 5 盘）");
    }

    void unreadSlicesAreNamedOnce() {
        QFETCH(QList<int>, first);
        QFETCH(QList<int>, second);
        QFETCH(QString, text);
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        std::vector<UnreadRow> rows;
        // The slices' rows alternate, as a queue's may.
        for (qsizetype index = 0; index < std::max(first.size(), second.size()); ++index) {
            if (index < first.size())
                rows.push_back({{a, first[index], 1}, QStringLiteral("甲"), QString(), std::nullopt});
            if (index < second.size())
                rows.push_back({{b, second[index], 1}, QStringLiteral("乙"), QString(), std::nullopt});
        }
        const UserText::NamedText named = UnreadRows::slices(rows);
        QCOMPARE(named.text, text);
        QCOMPARE(named.names.size(), second.isEmpty() ? 1 : 2);
        for (const auto& [start, length] : named.names)
            QVERIFY(named.text.mid(start, length) == QStringLiteral("甲") ||
                    named.text.mid(start, length) == QStringLiteral("乙"));
    }

    // Rows whose plate has come but that wait behind an earlier row hold no
    // picture the queue would not keep: however the rows alternate between
    // slices, the restore holds about the queue's picture budget, and the
    // rows that keep their picture are the earliest, as when the plates
    // come in the queue's order.
    void waitingRowsHoldNoPictureOverTheBudget_data() {
        QTest::addColumn<bool>("interleaved");
        QTest::newRow("interleaved") << true;
        QTest::newRow("grouped") << false;
    }

    void waitingRowsHoldNoPictureOverTheBudget() {
        QFETCH(bool, interleaved);
        const qsizetype pictureSize = 4 << 20;
        const int perSlice = int(PrintQueue::previewBudget / pictureSize);
        std::vector<QUuid> ids;
        for (int index = 0; index < 3; ++index) {
            SavedSlice entry;
            entry.id = QUuid::createUuid();
            entry.filename = QStringLiteral("盒子.gcode.3mf");
            catalog.entries.push_back(entry);
            ids.push_back(entry.id);
        }
        std::vector<QueueDraft::Row> rows;
        for (int outer = 0; outer < (interleaved ? perSlice : 3); ++outer) {
            for (int inner = 0; inner < (interleaved ? 3 : perSlice); ++inner) {
                if (interleaved)
                    rows.emplace_back(ids[std::size_t(inner)], outer + 1, 1);
                else
                    rows.emplace_back(ids[std::size_t(outer)], inner + 1, 1);
            }
        }
        QFile file(f->draftFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Json::encodeDocument(QueueDraft(rows, SwapOptions()), QJsonDocument::Compact));
        file.close();
        f->tester.reset();
        f->script();
        restored = f->queue().restoreDraft();
        f->finishRead(catalog);

        const TestSupport::PeakMemory memory;
        // The queue asks for a slice's rows together, slice by slice.
        for (const QUuid& id : ids) {
            for (int number = 1; number <= perSlice; ++number) {
                Plate plate = f->plateOf(id, number);
                plate.preview = QByteArray(pictureSize, char(number));
                f->finishLoad({plate});
            }
        }
        QVERIFY(restored.isFinished() && !restored.isCanceled());
        const qint64 growth = memory.growth();
        QVERIFY2(growth < PrintQueue::previewBudget * 3 / 2, qPrintable(QString::number(growth)));
        QCOMPARE(f->queue().draft().rows, rows);
        for (int row = 0; row < f->queue().rowCount(); ++row)
            QCOMPARE(f->queue().plates()[std::size_t(row)].preview.has_value(), row < perSlice);
    }

    // An answer that comes on the store's thread just while the restore
    // attaches its wait for that row is taken at once, and the restore goes
    // on to its end. The answers are paced to the restore so that many of
    // them come at that moment.
    void answersComingWhileTheWaitIsAttached() {
        const Watchdog watchdog(std::chrono::seconds(50));
        slice = QUuid::createUuid();
        SavedSlice entry;
        entry.id = slice;
        entry.filename = QStringLiteral("盒子.gcode.3mf");
        catalog.entries = {entry};
        const int count = 5000;
        std::vector<QueueDraft::Row> rows(std::size_t(count), QueueDraft::Row(slice, 2, 1));
        QFile file(f->draftFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Json::encodeDocument(QueueDraft(rows, SwapOptions()), QJsonDocument::Compact));
        file.close();
        f->tester.reset();
        auto taken = std::make_shared<std::atomic<int>>(0);
        PrintQueue& queue = f->queue();
        QObject::connect(&queue, &QAbstractItemModel::rowsInserted, &queue,
                         [&queue, taken] { taken->store(queue.rowCount()); });
        f->queue().setLibrary(std::make_unique<PacedLibrary>(catalog, slicePlates(), taken));
        restored = f->queue().restoreDraft();
        QVERIFY(AsyncTest::waitFor(restored, 50000));
        QCOMPARE(f->queue().rowCount(), count);
        QVERIFY(!f->workspace->showError());
        f->queue().setLibrary(nullptr);
    }

    void loadsRefusedMeanwhile() {
        beginRestore();
        f->finishLoad(slicePlates());
        PrintQueue& queue = f->queue();
        const ProductionPlan plan = QueueFixture::plan({QueueFixture::run(slice, 1, 1)});
        BatchRecord batch;
        batch.rows = {{slice, 1, 2}};
        queue.setQuestion([](const PrintQueue::Query&) { return QtFuture::makeReadyFuture(true); });
        const std::size_t loads = f->calls->loadedSlices.size();
        queue.handOver(plan);
        queue.loadProduction(plan);
        queue.retry(batch);
        QVERIFY(!queue.pendingPlan());
        QVERIFY(!f->workspace->busy());
        QCOMPARE(f->calls->loadedSlices.size(), loads); // only the restore's
        QVERIFY(!f->workspace->showError());
        f->finishLoad(slicePlates());
        f->finishLoad(slicePlates());
        QCOMPARE(queue.planID(), std::optional<QUuid>(planID));
        QCOMPARE(queue.rowCount(), 3);
        // Once restored, the same hand-over waits for the operator.
        queue.handOver(plan);
        QCOMPARE(queue.pendingPlan(), std::optional<ProductionPlan>(plan));
    }

    void aLaterRestoreSupersedesAnEarlierOne() {
        beginRestore();
        f->finishLoad(slicePlates());
        QFuture<void> second = f->queue().restoreDraft();
        f->finishLoad(slicePlates()); // the first restore's answers: dropped
        f->finishLoad(slicePlates());
        QCOMPARE(f->queue().rowCount(), 1);
        f->finishRead(catalog);
        for (int row = 0; row < 3; ++row)
            f->finishLoad(slicePlates());
        QVERIFY(second.isFinished() && !second.isCanceled());
        QCOMPARE(f->queue().rowCount(), 3);
        QVERIFY(f->queue().draftReady());
    }

    // While the saved rows come in one by one the operator may work: a
    // restored row removed, another given copies and duplicated, a slice
    // whose rows have not come yet added again. Every one of those edits
    // stays, and the rows still to come follow in their saved order, at
    // opening as after a saved queue held until it read.
    void editsWhileRowsComeInStay_data() {
        QTest::addColumn<bool>("held");
        QTest::newRow("opening") << false;
        QTest::newRow("read after a hold") << true;
    }

    void editsWhileRowsComeInStay() {
        QFETCH(bool, held);
        const QUuid s1 = QUuid::createUuid();
        const QUuid s2 = QUuid::createUuid();
        const QUuid s3 = QUuid::createUuid();
        for (const QUuid& id : {s1, s2, s3}) {
            SavedSlice entry;
            entry.id = id;
            catalog.entries.push_back(entry);
        }
        const std::vector<QueueDraft::Row> rows{{s1, 1, 1}, {s2, 1, 1}, {s3, 1, 1}, {s3, 2, 1}, {s3, 3, 1}};
        QFile file(f->draftFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Json::encodeDocument(QueueDraft(rows, SwapOptions()), QJsonDocument::Compact));
        file.close();
        f->script();
        if (held) {
            QVERIFY(file.setPermissions(QFileDevice::Permissions()));
            {
                const TestSupport::PermissionsHold permissions;
                restored = f->queue().restoreDraft();
                f->awaitCalls();
                f->finishRead(catalog);
                QVERIFY(AsyncTest::waitFor(restored));
            }
            QVERIFY(f->queue().draftHeld());
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            f->queue().readUnreadAgain();
        } else {
            restored = f->queue().restoreDraft();
        }
        f->awaitCalls();
        f->finishRead(catalog);
        QVERIFY(!f->queue().draftHeld());
        const auto platesOf = [this](const QUuid& id) {
            return std::vector<Plate>{f->plateOf(id, 1), f->plateOf(id, 2), f->plateOf(id, 3)};
        };
        f->finishLoad(platesOf(s1));
        f->finishLoad(platesOf(s2));
        PrintQueue& queue = f->queue();
        QCOMPARE(queue.rowCount(), 2);
        f->workspace->setShowError(false);
        queue.removePlate(queue.plates()[0]);
        queue.setCopies(queue.plates()[0].id(), 2);
        queue.duplicatePlate(0);
        SavedSlice third;
        third.id = s3;
        queue.addLibrarySlice(third);
        // The add's plates come first; the restore's rows of s3 after.
        auto add = f->calls->loads.back();
        f->calls->loads.pop_back();
        QCOMPARE(add.first, s3);
        add.second->addResult(platesOf(s3));
        add.second->finish();
        f->settle();
        for (int row = 0; row < 3; ++row)
            f->finishLoad(platesOf(s3));
        QVERIFY(!queue.restoring());
        QVERIFY(!f->workspace->showError());
        QCOMPARE(queue.draft().rows, (std::vector<QueueDraft::Row>{{s2, 1, 3},
                                                                   {s2, 1, 1},
                                                                   {s3, 1, 1},
                                                                   {s3, 2, 1},
                                                                   {s3, 3, 1},
                                                                   {s3, 1, 1},
                                                                   {s3, 2, 1},
                                                                   {s3, 3, 1}}));
        QVERIFY(f->idsUnique());
        f->settle();
        QCOMPARE(f->savedDraft()->rows, queue.draft().rows);
    }

    // While the saved queue is held (here the library could not be read
    // when the queue was restored again, as after a package), no action of
    // the operator's changes the queue: each is refused as it is made,
    // saying what holds the file and how to read it again; nothing is asked,
    // loaded or written. Once the file reads, its rows come back whole.
    void aHeldQueueTakesNoChange_data() {
        QTest::addColumn<QString>("action");
        for (const char* action : {"add", "import", "append", "copies", "duplicate", "remove", "move", "drop",
                                   "clear", "detach", "options", "hand-over", "plan", "refill"})
            QTest::newRow(action) << QString::fromLatin1(action);
    }

    void aHeldQueueTakesNoChange() {
        QFETCH(QString, action);
        beginRestore();
        for (int row = 0; row < 3; ++row)
            f->finishLoad(slicePlates());
        PrintQueue& queue = f->queue();
        QCOMPARE(queue.rowCount(), 3);
        const QueueDraft saved = queue.draft();
        int asked = 0;
        queue.setQuestion([&asked](const PrintQueue::Query&) {
            ++asked;
            return QtFuture::makeReadyFuture(true);
        });

        restored = queue.restoreDraft();
        f->awaitCalls();
        auto read = QueueFixture::take(f->calls->reads);
        read->setException(PlateError::passing(QStringLiteral("无法读取切片库 L：磁盘读写出错。")));
        read->finish();
        QVERIFY(AsyncTest::waitFor(restored));
        f->settle();
        QVERIFY(queue.draftHeld());
        QCOMPARE(queue.rowCount(), 3);
        f->workspace->setShowError(false);

        const std::size_t loads = f->calls->loadedSlices.size();
        SavedSlice entry;
        entry.id = QUuid::createUuid();
        const ProductionPlan plan = QueueFixture::plan({QueueFixture::run(slice, 1, 1)});
        BatchRecord batch;
        batch.rows = {{slice, 1, 2}};
        if (action == "add") {
            queue.addLibrarySlice(entry);
        } else if (action == "import") {
            queue.importFiles({QUrl::fromLocalFile(QStringLiteral("/tmp/a.3mf"))});
        } else if (action == "append") {
            queue.appendToQueue({f->plateOf(entry.id, 1)});
        } else if (action == "copies") {
            queue.setCopies(queue.plates()[0].id(), 5);
        } else if (action == "duplicate") {
            queue.duplicatePlate(0);
        } else if (action == "remove") {
            queue.removePlate(queue.plates()[0]);
        } else if (action == "move") {
            queue.move(0, 1);
        } else if (action == "drop") {
            QVERIFY(!queue.dropRow({{queue.dragSession(), queue.plates()[0].id()}}, queue.plates()[2].id()));
        } else if (action == "clear") {
            queue.clearQueue();
        } else if (action == "detach") {
            queue.detachPlan();
        } else if (action == "options") {
            SwapOptions options = queue.options();
            options.bedTarget = 60;
            QVERIFY(!queue.setOptions(options));
        } else if (action == "hand-over") {
            queue.handOver(plan);
        } else if (action == "plan") {
            queue.loadProduction(plan);
        } else {
            queue.retry(batch);
        }
        f->settle();
        QVERIFY(f->workspace->showError());
        QCOMPARE(f->workspace->errorText(), std::optional<QString>(QStringLiteral(
                                                "无法读取切片库 L：磁盘读写出错。保存的队列 queue.json "
                                                "因此没有读取。这次改动没有保存；在打印队列页按「重新读取」，"
                                                "读取之后再改。")));
        QCOMPARE(queue.draft(), saved);
        QVERIFY(!queue.pendingPlan());
        QVERIFY(!f->workspace->busy());
        QCOMPARE(asked, 0);
        QCOMPARE(f->calls->loadedSlices.size(), loads);
        QVERIFY(f->calls->imports.empty());
        QCOMPARE(draftBytes(), bytes);

        // The library reads again: the saved queue comes back whole.
        queue.readUnreadAgain();
        f->awaitCalls();
        f->finishRead(catalog);
        for (int row = 0; row < 3; ++row)
            f->finishLoad(slicePlates());
        QVERIFY(!queue.draftHeld());
        QCOMPARE(queue.draft(), saved);
        f->settle();
        QCOMPARE(draftBytes(), bytes);
    }

    void answersAfterTheWindowIsGone_data() {
        QTest::addColumn<QString>("pending");
        QTest::newRow("restore: catalogue") << "read";
        QTest::newRow("restore: a row") << "restore load";
        QTest::newRow("import") << "import";
        QTest::newRow("import: plates") << "import load";
        QTest::newRow("library add") << "add";
        QTest::newRow("plan load") << "plan";
        QTest::newRow("refill") << "refill";
        QTest::newRow("refill question") << "question";
    }

    void answersAfterTheWindowIsGone() {
        QFETCH(QString, pending);
        f->script();
        PrintQueue& queue = f->queue();
        const QUuid slice = QUuid::createUuid();
        auto answer = std::make_shared<QPromise<bool>>();
        if (pending == "read" || pending == "restore load") {
            restored = queue.restoreDraft();
            if (pending == "restore load") {
                SavedSlice entry;
                entry.id = slice;
                catalog.entries = {entry};
                QFile file(f->draftFile());
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(Json::encodeDocument(QueueDraft({{slice, 1, 1}}, SwapOptions())));
                file.close();
                f->finishRead(catalog);
            }
        } else if (pending.startsWith("import")) {
            queue.importFiles({QUrl::fromLocalFile(QStringLiteral("/tmp/a.3mf"))});
            if (pending == "import load") {
                CatalogImport result;
                result.matchedIDs = {slice};
                f->finishImport(result);
            }
        } else if (pending == "add") {
            SavedSlice entry;
            entry.id = slice;
            queue.addLibrarySlice(entry);
        } else if (pending == "plan") {
            queue.loadProduction(QueueFixture::plan({QueueFixture::run(slice, 1, 1)}));
        } else {
            BatchRecord batch;
            batch.rows = {{slice, 1, 2}};
            if (pending == "question") {
                queue.appendToQueue({f->plateOf(QUuid::createUuid(), 1)});
                answer->start();
                queue.setQuestion([answer](const PrintQueue::Query&) { return answer->future(); });
            }
            queue.retry(batch);
        }
        if (pending != "question")
            f->awaitCalls();
        QVERIFY(!f->calls->reads.empty() || !f->calls->loads.empty() || !f->calls->imports.empty() ||
                pending == "question");

        // Sign-out: the window goes while its calls are pending.
        f->tester.reset();
        f->workspace.reset();

        answer->addResult(true);
        answer->finish();
        for (auto& promise : f->calls->reads) {
            promise->addResult(catalog);
            promise->finish();
        }
        for (auto& [id, promise] : f->calls->loads) {
            promise->addResult(std::vector<Plate>{f->plateOf(id, 1)});
            promise->finish();
        }
        for (auto& [files, promise] : f->calls->imports) {
            CatalogImport result;
            result.matchedIDs = {slice};
            promise->addResult(result);
            promise->finish();
        }
        f->settle();
        QVERIFY(f->calls->loadedSlices.size() <= 1); // nothing new was asked
        QVERIFY(!QFile::exists(f->draftFile()) || pending == "restore load");
    }
};

QTEST_MAIN(PrintQueueRestoreTest)
#include "tst_printqueuerestore.moc"
