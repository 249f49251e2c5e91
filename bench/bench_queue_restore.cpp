// Memory of a restore of the saved queue over slices whose thumbnails fill
// a file's budget (1 MiB pictures that pack to nothing): the slices are
// imported, a draft naming their plates is written, and a new window of the
// account restores it with a cold plate cache, as at an opening. Prints the
// growth of the process's peak resident memory over the restore, and the
// process's own peak since the restore began.
//
//   bench_queue_restore [slices] [plates] [order] [rows per slice]
//
// slices: number of files (6); plates: plates per file (63); order:
// "interleaved" (one row of each slice in turn, the default) or "grouped"
// (a slice's rows together); rows per slice: the first plates of each file
// named by the draft (all of them when not given).

#include "app/workbenchfixture.h"
#include "app/workspace.h"
#include "composer/json.h"
#include "data/filehelpers.h"
#include "queue/printqueue.h"
#include "support/testsupport.h"
#include "support/threemfbuilder.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    const int slices = args.size() > 1 ? args[1].toInt() : 6;
    const int plates = args.size() > 2 ? args[2].toInt() : 63;
    const bool interleaved = args.size() <= 3 || args[3] != QLatin1String("grouped");
    const int rowsPerSlice = args.size() > 4 ? std::min(args[4].toInt(), plates) : plates;
    const QString user = QStringLiteral("ada");

    WorkbenchFixture fixture;
    const AccountFiles files(user, fixture.root());
    QDir().mkpath(files.current());
    if (!fixture.signIn(user))
        qFatal("cannot sign in");

    std::printf("generating %d slices of %d plates with 1 MiB thumbnails…\n", slices, plates);
    const QString input = fixture.root() + QStringLiteral("/in");
    QDir().mkpath(input);
    QList<QUrl> urls;
    for (int index = 0; index < slices; ++index)
        urls.append(QUrl::fromLocalFile(
            ThreeMf::filledThumbnails(plates, QString::number(1000 + index))
                .write(input + QStringLiteral("/slice-%1.gcode.3mf").arg(index, 2, 10, QLatin1Char('0')))));
    auto imported = fixture.library(user).importFiles(urls, false, std::nullopt, std::nullopt);
    if (!AsyncTest::waitFor(imported, 600000) || AsyncTest::failureOf(imported))
        qFatal("the slices could not be imported");
    const QList<QUuid> ids = imported.result().matchedIDs;
    if (ids.size() != slices)
        qFatal("the import kept %lld slices", qlonglong(ids.size()));

    std::vector<QueueDraft::Row> rows;
    if (interleaved) {
        for (int number = 1; number <= rowsPerSlice; ++number) {
            for (const QUuid& id : ids)
                rows.emplace_back(id, number, 1);
        }
    } else {
        for (const QUuid& id : ids) {
            for (int number = 1; number <= rowsPerSlice; ++number)
                rows.emplace_back(id, number, 1);
        }
    }
    FileHelpers::writeAtomically(
        files.current() + QStringLiteral("/queue.json"),
        Json::encodeDocument(QueueDraft(rows, SwapOptions()), QJsonDocument::Compact));
    // A new process: the store starts with an empty plate cache.
    fixture.library(user).waitForDone();
    fixture.libraries.clear();

    const TestSupport::PeakMemory memory;
    QElapsedTimer clock;
    clock.start();
    auto workspace = std::make_unique<Workspace>(*fixture.session, user, fixture.services());
    const bool ended = AsyncTest::waitFor(workspace->queue().restoreDraft(), 3600000);
    const qint64 elapsed = clock.elapsed();
    const qint64 growth = memory.growth();

    std::printf("\nrestore of a %zu-row draft (%s), %d slices of %d plates, cold plate cache\n", rows.size(),
                interleaved ? "interleaved" : "grouped by slice", slices, plates);
    std::printf("  ended                         %9s\n", ended ? "yes" : "no");
    std::printf("  rows restored                 %9d\n", workspace->queue().rowCount());
    std::printf("  message                       %s\n",
                qPrintable(workspace->errorText().value_or(QStringLiteral("(none)"))));
    int pictured = 0;
    qint64 pictures = 0;
    for (const Plate& plate : workspace->queue().plates()) {
        if (plate.preview) {
            ++pictured;
            pictures += plate.preview->size();
        }
    }
    std::printf("  rows with their picture       %9d  (%.1f MB)\n", pictured, pictures / 1e6);
    std::printf("  time                          %9.1f s\n", elapsed / 1000.0);
    std::printf("  peak memory growth            %9.1f MB  (target: <= 512 MB)\n", growth / 1e6);
    // The import above leaves memory with the allocator that the restore
    // may take again without growing: the whole process's peak bounds what
    // a window opening on these slices would hold.
    std::printf("  peak resident, whole process  %9.1f MB\n", TestSupport::PeakMemory::peak() / 1e6);
    workspace.reset();
    fixture.library(user).waitForDone();
    return 0;
}
