// Export of one plate queued twice, for a 62 MB and a 10 MB plate: wall time
// against the floor set by the tools on the same bytes (unzip -p of the
// plate, md5sum of the combined G-code, zip -1 of it), as the median of
// paired runs with an idle control alongside, and the export's peak resident
// memory; then the whole export road of a window (composer, archived copy,
// batch record, receipt) against the export alone, paired run by run, with
// the archived copy's time and method and the longest stall of a 10 ms timer
// on the main thread.
//
//   bench_export [folder] [rounds]   generates the sources in a scratch folder
//                                    (inside `folder` when given), runs the
//                                    export and the road in child processes,
//                                    prints figures
//   bench_export --export <folder>   (internal) the export alone
//   bench_export --road <folder>     (internal) the road, windowless

#include "account/appsession.h"
#include "app/accountservices.h"
#include "app/workspace.h"
#include "composer/converter.h"
#include "composer/exporter.h"
#include "composer/json.h"
#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "data/printhistorystore.h"
#include "data/productionmodel.h"
#include "data/productionstore.h"
#include "data/slicecatalogstore.h"
#include "pairedruns.h"
#include "queue/exportroad.h"
#include "support/gcodegenerator.h"
#include "support/memorykeychain.h"
#include "support/threemfbuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr double exportTarget = 1.05;
constexpr double roadOverheadTarget = 0.05;
constexpr qint64 stallTargetMs = 50;
constexpr int copies = 2;

double run(const QString& program, const QStringList& arguments, const QString& directory = {},
           const QString& output = {}) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(output.isEmpty() ? QProcess::nullDevice() : output);
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    QElapsedTimer timer;
    timer.start();
    process.start();
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
    return timer.nsecsElapsed() / 1e9;
}

// One source file with one plate of about `bytes`, shaped like the slicer's
// G-code (one detection visit, a detection section per layer).
qint64 makeSource(const QString& folder, qint64 bytes) {
    GcodeGenerator::Spec gcode;
    gcode.layers = 400;
    gcode.targetBytes = bytes;
    gcode.seed = 1;
    ThreeMf::PlateSpec plate;
    plate.gcode = GcodeGenerator::generate(gcode);
    plate.md5 = ThreeMf::md5Text(*plate.gcode);
    ThreeMf::Builder().plate(plate).write(folder + "/queue.gcode.3mf");
    return plate.gcode->size();
}

QString swapTemplate() {
    QFile templateFile(":/templates/rzt01-electric.gcode");
    if (templateFile.open(QIODevice::ReadOnly))
        return QString::fromUtf8(templateFile.readAll());
    return ";start change plate\nG1 X0\n;end change plate\n";
}

std::vector<Plate> queuedPlates(const QString& source) {
    std::vector<Plate> plates = Converter::load(QUrl::fromLocalFile(source), false);
    for (Plate& plate : plates)
        plate.copies = copies;
    return plates;
}

// Prints the peak resident memory (KiB) and the export's own seconds.
int exportOnly(const QString& folder) {
    QElapsedTimer timer;
    try {
        const std::vector<Plate> plates = queuedPlates(folder + "/queue.gcode.3mf");
        const QString text = swapTemplate();
        timer.start();
        Converter::exportFile(plates, SwapOptions(), text, QUrl::fromLocalFile(folder + "/out.gcode.3mf"));
    } catch (const PlateError& error) {
        std::fprintf(stderr, "export failed: %s\n", error.what());
        return 1;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld %.4f\n", usage.ru_maxrss, seconds);
    return 0;
}

// The longest gap between two ticks of a 10 ms timer on the main thread:
// how long the main thread (a window's, when there is one) was kept from
// its events.
class StallWatch {
public:
    StallWatch() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 gap = m_sinceTick.restart();
            if (gap > m_longest) {
                m_longest = gap;
                m_at = m_clock && m_clock->isValid() ? m_clock->nsecsElapsed() / 1e9 : 0;
            }
        });
    }
    // `clock` dates the longest gap; it may start later than the watch.
    void start(const QElapsedTimer* clock) {
        m_clock = clock;
        m_sinceTick.start();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    qint64 longest() const { return m_longest; }
    double at() const { return m_at; }

private:
    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    const QElapsedTimer* m_clock = nullptr;
    qint64 m_longest = 0;
    double m_at = 0;
};

// The export alone as the road runs it, on a worker thread while the main
// thread runs its event loop: prints its seconds and the longest gap of the
// main-thread timer, the baseline for the road's figures.
int exportWatched(const QString& folder) {
    const std::vector<Plate> plates = queuedPlates(folder + "/queue.gcode.3mf");
    const QString text = swapTemplate();
    StallWatch watch;
    QElapsedTimer timer;
    timer.start();
    watch.start(&timer);
    QEventLoop running;
    bool failed = false;
    QtConcurrent::run([&] {
        Converter::exportFile(plates, SwapOptions(), text, QUrl::fromLocalFile(folder + "/out.gcode.3mf"));
    }).then(&running, [&](QFuture<void> done) {
        try {
            done.waitForFinished();
        } catch (const PlateError& error) {
            std::fprintf(stderr, "export failed: %s\n", error.what());
            failed = true;
        }
        running.quit();
    });
    running.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    watch.stop();
    if (failed)
        return 1;
    std::printf("%.4f %lld %.2f\n", seconds, watch.longest(), watch.at());
    return 0;
}

// How the kernel can copy `source` into `folder`: a reflink (shared extents)
// where the file system allows one, else copy_file_range, else plain reads
// and writes. The archived copy uses copy_file_range, which shares extents
// by itself on file systems that can.
QString copyMethod(const QString& source, const QString& folder) {
    const QByteArray probe = QFile::encodeName(folder + "/.probe");
    const int input = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    const int output = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QString method = "read/write";
    if (input >= 0 && output >= 0) {
        if (::ioctl(output, FICLONE, input) == 0)
            method = "copy_file_range (reflink possible)";
        else if (::copy_file_range(input, nullptr, output, nullptr, 1 << 20, 0) > 0)
            method = "copy_file_range (no reflink on this file system)";
    }
    if (input >= 0)
        ::close(input);
    if (output >= 0)
        ::close(output);
    ::unlink(probe.constData());
    return method;
}

// The road of one window without a window: the source lies in the library
// as a queued slice does, the save panel answers at once. Prints the road's
// seconds (from the panel's answer to the receipt), the archived copy's
// seconds (timed again on its own afterwards), the longest gap between two
// ticks of a 10 ms main-thread timer in milliseconds, and the copy method.
int roadOnly(const QString& folder) {
    const QString root = folder + "/road";
    const QString user = "bench";
    const AccountFiles account(user, root);
    const QString slice = account.library() + "/Files/" + Json::uuidText(QUuid::createUuid());
    QDir().mkpath(slice);
    QDir().mkpath(account.current());
    const QString source = slice + "/queue.gcode.3mf";
    if (!QFile::copy(folder + "/queue.gcode.3mf", source))
        qFatal("cannot place the queue in the library");

    ProductionStore production(root + "/Accounts", true);
    PrintHistoryStore history(root, true);
    SliceCatalogStore library(account.library());
    AccountServices services;
    services.dataRoot = root;
    services.production = &production;
    services.history = &history;
    services.library = [&library](const QString&) -> SliceCatalogStore& { return library; };
    services.now = [] { return QDateTime::currentDateTimeUtc(); };
    AppSession session(std::make_shared<MemoryKeychainItem>(), QUrl("http://127.0.0.1:9"));
    int result = 1;
    double roadSeconds = 0;
    StallWatch watch;
    {
        Workspace workspace(session, user, services);
        QEventLoop loading;
        workspace.production().load(user).then(&loading, [&loading] { loading.quit(); });
        loading.exec();

        const std::vector<Plate> plates = queuedPlates(source);
        ExportRoad::Hooks hooks = ExportRoad::standardHooks(workspace);
        hooks.readQueue = [&plates] { return ExportRoad::QueueState{plates, SwapOptions(), {}, {}, {}, {}}; };
        QElapsedTimer road;
        hooks.chooseFile = [&](const QString&, std::function<void(std::optional<QUrl>)> chosen) {
            road.start();
            chosen(QUrl::fromLocalFile(folder + "/road.gcode.3mf"));
        };
        auto* exportRoad = new ExportRoad(workspace, hooks);

        QEventLoop running;
        watch.start(&road);
        exportRoad->chooseDestination().then(&running, [&] {
            roadSeconds = road.nsecsElapsed() / 1e9;
            running.quit();
        });
        running.exec();
        watch.stop();
        const auto batches = workspace.production().book().batches;
        if (workspace.showError())
            std::fprintf(stderr, "road failed: %s\n", qPrintable(workspace.errorText().value_or(QString())));
        else if (batches && batches->size() == 1 && batches->front().archived.value_or(false))
            result = 0;
    }
    production.waitForDone();
    history.waitForDone();
    library.waitForDone();
    if (result != 0)
        return result;

    QElapsedTimer copy;
    copy.start();
    ExportRoad::archiveCopy(folder + "/road.gcode.3mf", folder + "/copy", QUuid::createUuid());
    const double copySeconds = copy.nsecsElapsed() / 1e9;
    const QString method = copyMethod(folder + "/road.gcode.3mf", account.current() + "/outputs");
    QDir(root).removeRecursively();
    QDir(folder + "/copy").removeRecursively();
    std::printf("%.4f %.4f %lld %.2f %s\n", roadSeconds, copySeconds, watch.longest(), watch.at(),
                qPrintable(method));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 3 && arguments[1] == "--export")
        return exportOnly(arguments[2]);
    if (arguments.size() == 3 && arguments[1] == "--export-watched")
        return exportWatched(arguments[2]);
    if (arguments.size() == 3 && arguments[1] == "--road")
        return roadOnly(arguments[2]);

    const QString parent = arguments.size() > 1 ? arguments[1] : QString();
    const int rounds = arguments.size() > 2 ? arguments[2].toInt() : 7;

    for (const qint64 plateBytes : {qint64(62) * 1000 * 1000, qint64(10) * 1000 * 1000}) {
        QTemporaryDir scratch(parent.isEmpty() ? QString() : parent + "/bench-XXXXXX");
        const QString folder = scratch.path();
        const qint64 size = makeSource(folder, plateBytes);
        const QString source = folder + "/queue.gcode.3mf";
        std::printf("\none plate of %.1f MB G-code, queued %d times\n", size / 1e6, copies);
        std::fflush(stdout);

        // The combined G-code of one export, for the floor's md5sum and zip.
        const QString floorFolder = folder + "/floor";
        QDir().mkpath(floorFolder + "/Metadata");
        {
            QProcess child;
            child.start(application.applicationFilePath(), {"--export", folder});
            if (!child.waitForFinished(-1) || child.exitCode() != 0)
                qFatal("export failed");
            run("/usr/bin/unzip", {"-p", folder + "/out.gcode.3mf", "Metadata/plate_1.gcode"}, {},
                floorFolder + "/Metadata/plate_1.gcode");
        }
        const qint64 combined = QFileInfo(floorFolder + "/Metadata/plate_1.gcode").size();

        long peakKiB = 0;
        const auto exportRun = [&] {
            QFile::remove(folder + "/out.gcode.3mf");
            QProcess child;
            child.setStandardInputFile(QProcess::nullDevice());
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QElapsedTimer timer;
            timer.start();
            child.start(application.applicationFilePath(), {"--export", folder});
            if (!child.waitForFinished(-1) || child.exitCode() != 0)
                qFatal("export failed");
            const QStringList figures =
                QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(' ');
            peakKiB = std::max(peakKiB, figures.value(0).toLong());
            // The export's own time: the child's start and its reading of
            // the plate list are no part of it.
            return figures.value(1).toDouble() * 1000;
        };
        const auto floorRun = [&] {
            double seconds =
                run("/usr/bin/unzip", {"-p", source, "Metadata/plate_1.gcode"}, {}, folder + "/x");
            seconds += run("/usr/bin/md5sum", {floorFolder + "/Metadata/plate_1.gcode"});
            QFile::remove(floorFolder + "/floor.zip");
            seconds +=
                run("/usr/bin/zip", {"-1", "-q", "-X", floorFolder + "/floor.zip", "Metadata/plate_1.gcode"},
                    floorFolder);
            return seconds * 1000;
        };
        const std::vector<Bench::Pair> pairs = Bench::pairedMeasured(rounds, exportRun, floorRun);
        std::printf("combined G-code: %.1f MB\n", combined / 1e6);
        Bench::report("export / floor (unzip -p, md5sum of the combined G-code, zip -1 of it)", pairs,
                      exportTarget);
        const double limitMiB = (2.5 * size + 64 * 1048576.0) / 1048576.0;
        std::printf("  peak resident memory: %.1f MiB   target <= %.1f MiB\n", peakKiB / 1024.0, limitMiB);
        std::fflush(stdout);
        if (plateBytes < qint64(62) * 1000 * 1000)
            continue;

        // The road against the export alone, paired run by run.
        std::vector<double> overheads, roads, alones, copiesTaken;
        qint64 worstStall = 0, worstBaselineStall = 0;
        QString method;
        for (int round = 0; round < rounds; ++round) {
            double aloneSeconds = 0, roadSeconds = 0;
            const auto alone = [&] {
                QFile::remove(folder + "/out.gcode.3mf");
                QProcess child;
                child.setStandardInputFile(QProcess::nullDevice());
                child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                child.start(application.applicationFilePath(), {"--export-watched", folder});
                if (!child.waitForFinished(-1) || child.exitCode() != 0)
                    qFatal("export failed");
                const QStringList baseline =
                    QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(' ');
                aloneSeconds = baseline.value(0).toDouble();
                worstBaselineStall = std::max(worstBaselineStall, baseline.value(1).toLongLong());
            };
            const auto road = [&] {
                QFile::remove(folder + "/road.gcode.3mf");
                QProcess child;
                child.setStandardInputFile(QProcess::nullDevice());
                child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
                child.start(application.applicationFilePath(), {"--road", folder});
                if (!child.waitForFinished(-1) || child.exitCode() != 0)
                    qFatal("road failed");
                const QStringList figures =
                    QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(' ');
                roadSeconds = figures.value(0).toDouble();
                copiesTaken.push_back(figures.value(1).toDouble());
                worstStall = std::max(worstStall, figures.value(2).toLongLong());
                method = figures.mid(4).join(' ');
            };
            if (round % 2) {
                road();
                alone();
            } else {
                alone();
                road();
            }
            alones.push_back(aloneSeconds);
            roads.push_back(roadSeconds);
            overheads.push_back((roadSeconds - aloneSeconds) / aloneSeconds);
        }
        std::printf("road / export alone, paired run by run (%d pairs)\n", rounds);
        std::printf("  overhead median %.1f %% (spread %.1f-%.1f %%)   target <= %.0f %%   %s\n",
                    100 * Bench::median(overheads), 100 * Bench::lowest(overheads),
                    100 * Bench::highest(overheads), 100 * roadOverheadTarget,
                    Bench::median(overheads) <= roadOverheadTarget ? "met" : "MISSED");
        std::printf("  export alone median %.2f s, road median %.2f s\n", Bench::median(alones),
                    Bench::median(roads));
        std::printf("  archived copy median %.3f s, %s\n", Bench::median(copiesTaken), qPrintable(method));
        std::printf("  longest main stall %lld ms of a 10 ms timer   target <= %lld ms   %s   (%lld ms with "
                    "the export "
                    "alone on a worker)\n",
                    worstStall, stallTargetMs, worstStall <= stallTargetMs ? "met" : "MISSED",
                    worstBaselineStall);
        std::fflush(stdout);
    }
    return 0;
}
