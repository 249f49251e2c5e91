// The print queue over a real slice library of 200 one-plate slices: an
// import of all 200 files, a restore of a 200-row saved queue with a cold
// plate cache, and one copies change on the full queue. Prints figures, among
// them the longest gap between event-loop turns of the main thread (a 1 ms
// timer probe): the window must stay responsive while the queue works.
//
//   bench_queue [count]     number of slices (200 when not given)

#include "app/workbenchfixture.h"
#include "app/workspace.h"
#include "composer/json.h"
#include "data/filehelpers.h"
#include "queue/printqueue.h"
#include "queue/queuelibrary.h"
#include "support/threemfbuilder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "support/gapprobe.h"

#include <cstdio>

namespace {

double ms(qint64 nanoseconds) {
    return nanoseconds / 1e6;
}

// The store's calls, timed from the call to the result on the main thread.
class TimedLibrary : public QueueLibrary {
public:
    explicit TimedLibrary(SliceCatalogStore& store)
        : m_inner(QueueLibrary::over(store)) {}

    qint64 importNanoseconds = 0;
    qint64 loadNanoseconds = 0;
    int loads = 0;

    QFuture<SliceCatalog> read() override { return m_inner->read(); }
    QFuture<std::vector<Plate>> loadPlates(const QUuid& slice) override {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        ++loads;
        return m_inner->loadPlates(slice).then([this, clock](const std::vector<Plate>& plates) {
            loadNanoseconds += clock->nsecsElapsed();
            return plates;
        });
    }
    QFuture<CatalogImport> importFiles(const QList<QUrl>& files) override {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        return m_inner->importFiles(files).then([this, clock](const CatalogImport& result) {
            importNanoseconds += clock->nsecsElapsed();
            return result;
        });
    }

private:
    std::unique_ptr<QueueLibrary> m_inner;
};

void spinUntil(const std::function<bool()>& done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    const QString user = QStringLiteral("ada");

    WorkbenchFixture fixture;
    QDir().mkpath(AccountFiles(user, fixture.root()).current());
    if (!fixture.signIn(user))
        qFatal("cannot sign in");

    std::printf("generating %d one-plate slices…\n", count);
    QList<QUrl> files;
    const QString input = fixture.root() + QStringLiteral("/in");
    QDir().mkpath(input);
    for (int index = 0; index < count; ++index) {
        ThreeMf::PlateSpec plate = ThreeMf::PlateSpec::generated(1);
        plate.prediction = QString::number(1000 + index);
        const QString path =
            input + QStringLiteral("/slice-%1.gcode.3mf").arg(index, 3, 10, QLatin1Char('0'));
        files.append(QUrl::fromLocalFile(ThreeMf::Builder().plate(plate).write(path)));
    }

    GapProbe probe;

    // 1. The import through the queue.
    auto workspace = std::make_unique<Workspace>(*fixture.session, user, fixture.services());
    auto timed = std::make_unique<TimedLibrary>(fixture.library(user));
    TimedLibrary* library = timed.get();
    workspace->queue().setLibrary(std::move(timed));
    AsyncTest::waitFor(workspace->queue().restoreDraft());
    int writes = 0;
    QObject::connect(&workspace->queue(), &PrintQueue::draftSaved, [&writes] { ++writes; });
    QElapsedTimer clock;
    probe.start();
    clock.start();
    workspace->queue().importFiles(files);
    spinUntil([&] { return !workspace->busy(); });
    const qint64 importTotal = clock.nsecsElapsed();
    QCoreApplication::processEvents();
    const double importGap = probe.stop();
    if (workspace->queue().rowCount() != count)
        qFatal("the import queued %d rows", workspace->queue().rowCount());

    const QByteArray draftBytes = Json::encodeDocument(workspace->queue().draft(), QJsonDocument::Compact);
    qint64 writeLongest = 0;
    clock.restart();
    for (int round = 0; round < 20; ++round) {
        QElapsedTimer one;
        one.start();
        FileHelpers::writeAtomically(workspace->queue().draftPath(), draftBytes);
        writeLongest = std::max(writeLongest, one.nsecsElapsed());
    }
    const double writeMean = ms(clock.nsecsElapsed()) / 20;

    // The same probe with nothing to do: what the machine itself adds.
    probe.start();
    clock.restart();
    spinUntil([&] { return clock.elapsed() > 3000; });
    const double idleGap = probe.stop();

    std::printf("\nimport of %d files through the queue\n", count);
    std::printf("  total                         %9.1f ms\n", ms(importTotal));
    std::printf("  store import call             %9.1f ms  (target: <= 1.0 x the serial floor, see "
                "bench_library_import)\n",
                ms(library->importNanoseconds));
    std::printf("  plate loads after it (%3d)    %9.1f ms  (target: no file read again, each answered from "
                "memory)\n",
                library->loads, ms(library->loadNanoseconds));
    std::printf("  draft writes                  %9d  (one %d-row write %.2f ms, longest %.2f ms)\n", writes,
                count, writeMean, ms(writeLongest));
    std::printf("  longest event-loop gap        %9.1f ms  (idle machine: %.1f ms)\n", importGap, idleGap);

    // 2. A restore of the saved queue with a cold plate cache, against the
    // same plate loads on the store alone.
    workspace.reset();
    fixture.library(user).waitForDone();
    const QueueDraft saved = Json::decodeDocument<QueueDraft>(
        FileHelpers::readAll(AccountFiles(user, fixture.root()).current() + QStringLiteral("/queue.json")));
    // The same loads on a fresh store (empty plate cache), all asked at once.
    const auto storeAlone = [&] {
        fixture.library(user).waitForDone();
        fixture.libraries.clear();
        SliceCatalogStore& cold = fixture.library(user);
        // The probe runs here too, so both figures pay for its wake-ups.
        probe.start();
        QElapsedTimer timer;
        timer.start();
        AsyncTest::waitFor(cold.read());
        QFuture<std::vector<Plate>> last;
        for (const QueueDraft::Row& row : saved.rows)
            last = cold.loadPlates(row.slice);
        AsyncTest::waitFor(last, 600000);
        const qint64 elapsed = timer.nsecsElapsed();
        probe.stop();
        cold.waitForDone();
        fixture.libraries.clear();
        return elapsed;
    };
    // Store runs before and after the restore even out a busy machine.
    const qint64 storeBefore = storeAlone();
    workspace = std::make_unique<Workspace>(*fixture.session, user, fixture.services());
    probe.start();
    clock.restart();
    AsyncTest::waitFor(workspace->queue().restoreDraft(), 600000);
    const qint64 restoreTotal = clock.nsecsElapsed();
    const double restoreGap = probe.stop();
    if (workspace->queue().rowCount() != count)
        qFatal("the restore queued %d rows", workspace->queue().rowCount());

    workspace->queue().setLibrary(nullptr); // its store is replaced below
    const qint64 storeTotal = (storeBefore + storeAlone()) / 2;

    std::printf("\nrestore of a %zu-row draft, cold plate cache\n", saved.rows.size());
    std::printf("  restore through the queue     %9.1f ms\n", ms(restoreTotal));
    std::printf("  same loads on the store alone %9.1f ms  (ratio %.3f)\n", ms(storeTotal),
                double(restoreTotal) / double(storeTotal));
    std::printf("  longest event-loop gap        %9.1f ms\n", restoreGap);

    // 3. One copies change on the full queue.
    PrintQueue& queue = workspace->queue();
    const QString id = queue.plates()[count / 2].id();
    bool saved2 = false;
    QObject::connect(&queue, &PrintQueue::draftSaved, [&saved2] { saved2 = true; });
    QCoreApplication::processEvents();
    clock.restart();
    queue.setCopies(id, 1);
    const qint64 edit = clock.nsecsElapsed();
    clock.restart();
    spinUntil([&] { return saved2; });
    const qint64 write = clock.nsecsElapsed();
    // What the main thread spends per check: the draft built and compared.
    clock.restart();
    const bool same = queue.draft() == queue.draft();
    const qint64 check = clock.nsecsElapsed() / 2;
    Q_UNUSED(same);
    std::printf("\none copies change on a %d-row queue\n", count);
    std::printf("  model                         %9.3f ms\n", ms(edit));
    std::printf("  draft built and compared      %9.3f ms  (main thread)\n", ms(check));
    std::printf("  until the write has landed    %9.3f ms  (writer thread)\n", ms(write));

    workspace.reset();
    return 0;
}
