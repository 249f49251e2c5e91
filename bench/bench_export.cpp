// Export of a large queue: wall time against the floor set by the zip tools
// and MD5 on the same bytes, and the export's peak resident memory; then the
// whole export road of a window (composer, archived copy, batch record,
// receipt) against the export alone, with the archived copy's time and
// method and the longest stall of a 10 ms timer on the main thread.
//
//   bench_export [folder]            generates the queue in a scratch folder
//                                    (inside `folder` when given), runs the
//                                    export and the road in child processes,
//                                    prints figures
//   bench_export --export <folder>   (internal) the export alone
//   bench_export --road <folder>     (internal) the road, windowless

#include "account/appsession.h"
#include "app/accountservices.h"
#include "app/exportroad.h"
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

constexpr qint64 plateBytes = 50 * 1000 * 1000;
const int copies[] = {3, 2};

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

// One source file with two plates of about 50 MB each, shaped like the
// slicer's G-code (one detection visit, a detection section per layer).
qint64 makeSource(const QString& folder) {
    ThreeMf::Builder builder;
    qint64 largest = 0;
    for (int number = 1; number <= 2; ++number) {
        GcodeGenerator::Spec gcode;
        gcode.layers = 400;
        gcode.targetBytes = plateBytes;
        gcode.seed = quint32(number);
        ThreeMf::PlateSpec plate;
        plate.number = number;
        plate.gcode = GcodeGenerator::generate(gcode);
        plate.md5 = ThreeMf::md5Text(*plate.gcode);
        largest = std::max<qint64>(largest, plate.gcode->size());
        builder.plate(plate);
    }
    builder.write(folder + "/queue.gcode.3mf");
    return largest;
}

QString swapTemplate() {
    QFile templateFile(":/templates/rzt01-electric.gcode");
    if (templateFile.open(QIODevice::ReadOnly))
        return QString::fromUtf8(templateFile.readAll());
    return ";start change plate\nG1 X0\n;end change plate\n";
}

std::vector<Plate> queuedPlates(const QString& source) {
    std::vector<Plate> plates = Converter::load(QUrl::fromLocalFile(source), false);
    for (size_t i = 0; i < plates.size(); ++i)
        plates[i].copies = copies[i];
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
        hooks.readQueue = [&plates] { return ExportRoad::QueueState{plates, SwapOptions(), {}, {}, {}}; };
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

    QTemporaryDir scratch(arguments.size() > 1 ? arguments[1] + "/bench-XXXXXX" : QString());
    const QString folder = scratch.path();
    std::printf("generating two plates of %.0f MB, copies 3 and 2...\n", plateBytes / 1e6);
    std::fflush(stdout);
    const QString source = folder + "/queue.gcode.3mf";
    const qint64 largest = makeSource(folder);

    // Export and floor alternate, a few rounds each, so that both see the
    // same load of the machine; the best of each round set is compared.
    constexpr int rounds = 3;
    double bestExport = 1e9, bestUnzip = 1e9, bestMd5 = 1e9, bestZip = 1e9;
    long peakKiB = 0;
    qint64 combined = 0;
    const QString floorFolder = folder + "/floor";
    QDir().mkpath(floorFolder + "/Metadata");
    for (int round = 1; round <= rounds; ++round) {
        QFile::remove(folder + "/out.gcode.3mf");
        QProcess child;
        child.setStandardInputFile(QProcess::nullDevice());
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer timer;
        timer.start();
        child.start(application.applicationFilePath(), {"--export", folder});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            qFatal("export failed");
        const double exportSeconds = timer.nsecsElapsed() / 1e9;
        const QStringList figures = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(' ');
        peakKiB = std::max(peakKiB, figures.value(0).toLong());

        // The floor, on the same bytes: reading each distinct plate, the
        // digest of the combined G-code and its compression at the fastest
        // level.
        double unzipSeconds = 0;
        for (int number = 1; number <= 2; ++number)
            unzipSeconds +=
                run("/usr/bin/unzip", {"-p", source, QString("Metadata/plate_%1.gcode").arg(number)}, {},
                    folder + "/x");
        run("/usr/bin/unzip", {"-p", folder + "/out.gcode.3mf", "Metadata/plate_1.gcode"}, {},
            floorFolder + "/Metadata/plate_1.gcode");
        combined = QFileInfo(floorFolder + "/Metadata/plate_1.gcode").size();
        const double md5Seconds = run("/usr/bin/md5sum", {floorFolder + "/Metadata/plate_1.gcode"});
        QFile::remove(floorFolder + "/floor.zip");
        const double zipSeconds =
            run("/usr/bin/zip", {"-1", "-q", "-X", floorFolder + "/floor.zip", "Metadata/plate_1.gcode"},
                floorFolder);
        const double floorSeconds = unzipSeconds + md5Seconds + zipSeconds;
        std::printf("round %d: export %.2f s, floor %.2f s (unzip -p %.2f + md5sum %.2f + zip -1 %.2f), "
                    "ratio %.2f\n",
                    round, exportSeconds, floorSeconds, unzipSeconds, md5Seconds, zipSeconds,
                    exportSeconds / floorSeconds);
        std::fflush(stdout);
        bestExport = std::min(bestExport, exportSeconds);
        bestUnzip = std::min(bestUnzip, unzipSeconds);
        bestMd5 = std::min(bestMd5, md5Seconds);
        bestZip = std::min(bestZip, zipSeconds);
    }
    const double floorSeconds = bestUnzip + bestMd5 + bestZip;

    const double limitMiB = (2.5 * largest + 64 * 1048576.0) / 1048576.0;
    std::printf("largest plate G-code: %.1f MB\n", largest / 1e6);
    std::printf("combined G-code:      %.1f MB\n", combined / 1e6);
    std::printf("export wall time:     %.2f s (best of %d)\n", bestExport, rounds);
    std::printf("floor:                %.2f s (best unzip -p %.2f + md5sum %.2f + zip -1 %.2f)\n",
                floorSeconds, bestUnzip, bestMd5, bestZip);
    std::printf("export / floor:       %.2f (target <= 1.2)\n", bestExport / floorSeconds);
    std::printf("peak resident memory: %.1f MiB (target <= %.1f MiB)\n", peakKiB / 1024.0, limitMiB);
    std::fflush(stdout);

    // The road against the export alone, alternating in the same run.
    double bestRoad = 1e9, bestAlone = 1e9, bestCopy = 1e9;
    qint64 worstStall = 0, worstBaselineStall = 0;
    QString method;
    for (int round = 1; round <= rounds; ++round) {
        QFile::remove(folder + "/out.gcode.3mf");
        QProcess alone;
        alone.setStandardInputFile(QProcess::nullDevice());
        alone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        alone.start(application.applicationFilePath(), {"--export-watched", folder});
        if (!alone.waitForFinished(-1) || alone.exitCode() != 0)
            qFatal("export failed");
        const QStringList baseline = QString::fromLatin1(alone.readAllStandardOutput()).trimmed().split(' ');
        const double aloneSeconds = baseline.value(0).toDouble();
        worstBaselineStall = std::max(worstBaselineStall, baseline.value(1).toLongLong());

        QFile::remove(folder + "/road.gcode.3mf");
        QProcess road;
        road.setStandardInputFile(QProcess::nullDevice());
        road.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        road.start(application.applicationFilePath(), {"--road", folder});
        if (!road.waitForFinished(-1) || road.exitCode() != 0)
            qFatal("road failed");
        const QStringList figures = QString::fromLatin1(road.readAllStandardOutput()).trimmed().split(' ');
        const double roadSeconds = figures.value(0).toDouble();
        const double copySeconds = figures.value(1).toDouble();
        const qint64 stall = figures.value(2).toLongLong();
        const double stallAt = figures.value(3).toDouble();
        method = figures.mid(4).join(' ');
        std::printf(
            "round %d: export alone %.2f s (longest timer gap %lld ms), road %.2f s (longest timer gap "
            "%lld ms, ending %.2f s into the road), copy %.3f s\n",
            round, aloneSeconds, baseline.value(1).toLongLong(), roadSeconds, stall, stallAt, copySeconds);
        std::fflush(stdout);
        bestAlone = std::min(bestAlone, aloneSeconds);
        bestRoad = std::min(bestRoad, roadSeconds);
        bestCopy = std::min(bestCopy, copySeconds);
        worstStall = std::max(worstStall, stall);
    }
    const double exported = QFileInfo(folder + "/road.gcode.3mf").size() / 1e6;
    std::printf("export alone:         %.2f s (best of %d)\n", bestAlone, rounds);
    std::printf("road:                 %.2f s (best of %d)\n", bestRoad, rounds);
    std::printf("road overhead:        %.2f s, %.1f %% (target <= 5 %%)\n", bestRoad - bestAlone,
                100.0 * (bestRoad - bestAlone) / bestAlone);
    std::printf("archived copy:        %.3f s for %.1f MB (%.1f %% of the export alone), %s\n", bestCopy,
                exported, 100.0 * bestCopy / bestAlone, qPrintable(method));
    std::printf("longest main stall:   %lld ms of a 10 ms timer (target <= 100 ms); "
                "%lld ms with the export alone on a worker\n",
                worstStall, worstBaselineStall);
    return 0;
}
