#pragma once

#include "app/workbenchfixture.h"
#include "app/workspace.h"
#include "composer/json.h"
#include "composer/platerror.h"
#include "data/filehelpers.h"
#include "data/productionmodel.h"
#include "queue/printqueue.h"
#include "queue/queuelibrary.h"
#include "support/asynctest.h"
#include "support/threemfbuilder.h"

#include <QAbstractItemModelTester>
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include <deque>
#include <exception>
#include <memory>
#include <set>

// A slice library whose calls wait until the test finishes them, one by one
// and in the order made.
class ScriptedLibrary : public QueueLibrary {
public:
    struct Calls {
        std::deque<std::shared_ptr<QPromise<SliceCatalog>>> reads;
        std::deque<std::pair<QUuid, std::shared_ptr<QPromise<std::vector<Plate>>>>> loads;
        std::deque<std::pair<QList<QUrl>, std::shared_ptr<QPromise<CatalogImport>>>> imports;
        QList<QUuid> loadedSlices; // every loadPlates call, in order
        // Thrown by loadPlates itself when set, before anything is asked.
        std::exception_ptr loadThrows;
    };

    explicit ScriptedLibrary(std::shared_ptr<Calls> calls)
        : m_calls(std::move(calls)) {}

    QFuture<SliceCatalog> read() override { return start(m_calls->reads); }
    QFuture<std::vector<Plate>> loadPlates(const QUuid& slice) override {
        if (m_calls->loadThrows)
            std::rethrow_exception(m_calls->loadThrows);
        m_calls->loadedSlices.append(slice);
        auto promise = std::make_shared<QPromise<std::vector<Plate>>>();
        promise->start();
        m_calls->loads.emplace_back(slice, promise);
        return promise->future();
    }
    QFuture<CatalogImport> importFiles(const QList<QUrl>& files) override {
        auto promise = std::make_shared<QPromise<CatalogImport>>();
        promise->start();
        m_calls->imports.emplace_back(files, promise);
        return promise->future();
    }

private:
    template <typename T> static QFuture<T> start(std::deque<std::shared_ptr<QPromise<T>>>& list) {
        auto promise = std::make_shared<QPromise<T>>();
        promise->start();
        list.push_back(promise);
        return promise->future();
    }

    std::shared_ptr<Calls> m_calls;
};

// One account's window ("ada") over a temporary data root, its live data
// folder made, with helpers to build slices and drive the queue.
struct QueueFixture : WorkbenchFixture {
    const QString user = QStringLiteral("ada");
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::shared_ptr<ScriptedLibrary::Calls> calls;
    // The status text of every operation started, and every slice being
    // added (a fast store may answer before the call returns).
    QStringList operations;
    QList<std::optional<QUuid>> adding;

    QueueFixture() {
        if (!QDir().mkpath(current()))
            qFatal("cannot make the live data folder");
        if (!signIn(user))
            qFatal("cannot sign in");
        workspace = std::make_unique<Workspace>(*session, user, services());
        tester = std::make_unique<QAbstractItemModelTester>(
            &queue(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QObject::connect(workspace.get(), &Workspace::busyChanged, [this] {
            if (workspace->busy())
                operations.append(workspace->operation());
        });
        QObject::connect(&queue(), &PrintQueue::addingLibraryItemChanged,
                         [this] { adding.append(queue().addingLibraryItem()); });
    }

    ~QueueFixture() {
        tester.reset();
        workspace.reset();
    }

    PrintQueue& queue() { return workspace->queue(); }
    QString current() const { return AccountFiles(user, root()).current(); }
    QString draftFile() const { return current() + QStringLiteral("/queue.json"); }

    // Replaces the store with a scripted library.
    void script() {
        calls = std::make_shared<ScriptedLibrary::Calls>();
        queue().setLibrary(std::make_unique<ScriptedLibrary>(calls));
    }

    // Finishes the oldest pending call of a scripted library.
    void finishRead(const SliceCatalog& catalog = SliceCatalog()) {
        auto promise = take(calls->reads);
        promise->addResult(catalog);
        promise->finish();
        settle();
    }
    // Saves `rows` as the queue and restores it through a scripted library
    // whose read answers `catalog`; the rows' plates are asked for next.
    QFuture<void> restoreSaved(const SliceCatalog& catalog, const std::vector<QueueDraft::Row>& rows,
                               const SwapOptions& options = SwapOptions()) {
        FileHelpers::writeAtomically(draftFile(),
                                     Json::encodeDocument(QueueDraft(rows, options), QJsonDocument::Compact));
        script();
        QFuture<void> restored = queue().restoreDraft();
        awaitCalls();
        finishRead(catalog);
        return restored;
    }
    // Answers the oldest pending plate load: the slice cannot be read for
    // the moment.
    void loadUnreadForNow(const QString& reason) {
        auto promise = take(calls->loads).second;
        promise->setException(PlateError::passing(reason));
        promise->finish();
    }
    void finishLoad(const std::vector<Plate>& plates) {
        auto promise = take(calls->loads).second;
        promise->addResult(plates);
        promise->finish();
        settle();
    }
    void failLoad(const QString& message) {
        auto promise = take(calls->loads).second;
        promise->setException(PlateError(message));
        promise->finish();
        settle();
    }
    void finishImport(const CatalogImport& result) {
        auto promise = take(calls->imports).second;
        promise->addResult(result);
        promise->finish();
        settle();
    }

    template <typename T> static T take(std::deque<T>& list) {
        QDeadlineTimer deadline(5000);
        while (list.empty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (list.empty())
            qFatal("no call of the scripted library is pending");
        T first = list.front();
        list.pop_front();
        return first;
    }

    // Lets queued continuations and the draft's check run, and waits for
    // the draft writes they asked for.
    void settle() {
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
        if (!workspace)
            return;
        AsyncTest::waitFor(queue().draftWrites());
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

    // Waits until the queue has asked the scripted library for something.
    void awaitCalls() {
        QDeadlineTimer deadline(5000);
        while (calls->reads.empty() && calls->loads.empty() && calls->imports.empty() &&
               !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    // A plate of a library slice as the store returns it: stored copy in
    // the folder named by the slice, one copy, no queue identifier.
    Plate plateOf(const QUuid& slice, int number, qint64 seconds = 600, double grams = 10,
                  const QString& file = QStringLiteral("盒子.gcode.3mf")) const {
        Plate plate;
        plate.source = QUrl::fromLocalFile(AccountFiles(user, root()).library() + QStringLiteral("/Files/") +
                                           Json::uuidText(slice) + QLatin1Char('/') + file);
        plate.number = number;
        plate.seconds = seconds;
        plate.grams = grams;
        return plate;
    }

    // Writes a 3MF of `plates` plates under the test's input folder; the
    // seconds make files of one test differ in content.
    QString makeSlice(const QString& name, int plates = 1, int seconds = 2882) {
        ThreeMf::Builder builder;
        for (int number = 1; number <= plates; ++number) {
            ThreeMf::PlateSpec spec = ThreeMf::PlateSpec::generated(number);
            spec.prediction = QString::number(seconds + number);
            builder.plate(spec);
        }
        const QString folder = root() + QStringLiteral("/in");
        QDir().mkpath(folder);
        return builder.write(folder + QLatin1Char('/') + name);
    }

    // Imports files straight into the account's library; their entries.
    QList<QUuid> importToLibrary(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        auto imported = library(user).importFiles(urls, false, std::nullopt, std::nullopt);
        if (!AsyncTest::waitFor(imported) || AsyncTest::failureOf(imported))
            qFatal("the slice fixture could not be imported");
        return AsyncTest::finished(imported).result().matchedIDs;
    }

    // A new window of the same account, its saved queue restored.
    void reopen() {
        tester.reset();
        workspace = std::make_unique<Workspace>(*session, user, services());
        tester = std::make_unique<QAbstractItemModelTester>(&queue(),
                                                            QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(restore());
        settle();
    }

    // Runs the queue's restore to its end.
    bool restore() {
        QFuture<void> restored = queue().restoreDraft();
        // A cancelled future would never reach the window's continuation.
        return AsyncTest::waitFor(restored) && !restored.isCanceled();
    }

    // Waits for the store and lets the queue react, until it is idle.
    bool idle() {
        QDeadlineTimer deadline(15000);
        while (workspace->busy() || queue().restoring()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        settle();
        return true;
    }

    // Puts `plan` into the book (loading it first).
    bool addPlan(const ProductionPlan& plan) {
        ProductionModel& production = workspace->production();
        if (!AsyncTest::waitFor(production.load(user)))
            return false;
        auto changed = production.change(user, [plan](ProductionBook& book) { book.plans.push_back(plan); });
        return AsyncTest::waitFor(changed) && !AsyncTest::failureOf(changed);
    }

    QStringList rowIDs() {
        QStringList ids;
        for (const Plate& plate : queue().plates())
            ids.append(plate.id());
        return ids;
    }

    bool idsUnique() {
        const QStringList ids = rowIDs();
        return std::set<QString>(ids.begin(), ids.end()).size() == std::size_t(ids.size());
    }

    std::optional<QueueDraft> savedDraft() const {
        QFile file(draftFile());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return Json::decodeDocument<QueueDraft>(file.readAll());
    }

    // A plan with a kit preset and the given runs.
    static ProductionPlan plan(const std::vector<ProductionRun>& runs, int wait = 5, int changeSeconds = 20) {
        ProductionPlan plan;
        plan.printer = QStringLiteral("一号机");
        plan.printerID = QStringLiteral("dev-1");
        plan.runs = runs;
        MachinePreset machine;
        machine.profile = Profile::mechanical;
        machine.capacity = 10;
        machine.finalSwap = true;
        machine.wait = wait;
        machine.changeSeconds = changeSeconds;
        plan.machine = machine;
        plan.transferBatch = 2;
        return plan;
    }

    static ProductionRun run(const QUuid& slice, int plate, qint64 copies) {
        ProductionRun run;
        run.id.slice = slice;
        run.id.plate = plate;
        run.copies = copies;
        return run;
    }
};
