// Memory of a restore of the saved queue over slices whose thumbnails fill
// a file's budget (1 MiB pictures that pack to nothing), as a window that
// opens on them has it: this process imports the slices and writes a draft
// naming their plates, then starts itself again to do nothing but open the
// account's window and restore that draft, with a cold plate cache and none
// of the import's memory. The figure that counts is that second process's
// peak resident memory.
//
//   bench_queue_restore [slices] [plates] [order] [rows per slice]
//
// slices: number of files (20); plates: plates per file (63); order:
// "interleaved" (one row of each slice in turn), "grouped" (a slice's rows
// together) or "both" (the default: one restoring process for each);
// rows per slice: the first plates of each file named by the draft (all of
// them when not given).

#include "app/workbenchfixture.h"
#include "app/workspace.h"
#include "composer/json.h"
#include "data/filehelpers.h"
#include "queue/printqueue.h"
#include "support/asynctest.h"
#include "support/testsupport.h"
#include "support/threemfbuilder.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString user = QStringLiteral("ada");
const QString restoreOnly = QStringLiteral("--restore-only");

// The restoring process: opens the account's window over `root` and
// restores the draft found there.
int restore(const QString& root) {
    WorkbenchFixture fixture(root);
    if (!fixture.signIn(user))
        qFatal("cannot sign in");
    QElapsedTimer clock;
    clock.start();
    auto workspace = std::make_unique<Workspace>(*fixture.session, user, fixture.services());
    const bool ended = AsyncTest::waitFor(workspace->queue().restoreDraft(), 3600000);
    const qint64 elapsed = clock.elapsed();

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
    std::printf("  peak resident (own report)    %9.1f MB\n", TestSupport::PeakMemory::peak() / 1e6);
    std::fflush(stdout);
    workspace.reset();
    fixture.library(user).waitForDone();
    return ended ? 0 : 1;
}

// Runs the restoring process and returns its peak resident memory in bytes,
// or -1 when it failed.
qint64 restoreInChild(const QString& root) {
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray flag = restoreOnly.toUtf8();
    const QByteArray folder = QFile::encodeName(root);
    char* const arguments[] = {const_cast<char*>(program.constData()), const_cast<char*>(flag.constData()),
                               const_cast<char*>(folder.constData()), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program.constData(), nullptr, nullptr, arguments, environ) != 0)
        return -1;
    int status = 0;
    struct rusage usage {};
    // The usage of this one child (and what it waited for), not of every
    // child so far.
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return qint64(usage.ru_maxrss) * 1024;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() == 3 && args[1] == restoreOnly)
        return restore(args[2]);

    const int slices = args.size() > 1 ? args[1].toInt() : 20;
    const int plates = args.size() > 2 ? args[2].toInt() : 63;
    const QString order = args.size() > 3 ? args[3] : QStringLiteral("both");
    const int rowsPerSlice = args.size() > 4 ? std::min(args[4].toInt(), plates) : plates;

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
    const QList<QUuid> ids = AsyncTest::finished(imported).result().matchedIDs;
    if (ids.size() != slices)
        qFatal("the import kept %lld slices", qlonglong(ids.size()));
    fixture.library(user).waitForDone();
    fixture.libraries.clear();

    QStringList orders;
    if (order == QLatin1String("both"))
        orders = {QStringLiteral("interleaved"), QStringLiteral("grouped")};
    else
        orders = {order};
    for (const QString& each : orders) {
        const bool interleaved = each != QLatin1String("grouped");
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

        std::printf("\nrestore of a %zu-row draft (%s), %d slices of %d plates, in a process of its own\n",
                    rows.size(), interleaved ? "interleaved" : "grouped by slice", slices, plates);
        std::fflush(stdout);
        const qint64 peak = restoreInChild(fixture.root());
        if (peak < 0)
            qFatal("the restoring process failed");
        std::printf("  peak resident of the process  %9.1f MB  (target: <= 512 MB)\n", peak / 1e6);
        std::fflush(stdout);
    }
    return 0;
}
