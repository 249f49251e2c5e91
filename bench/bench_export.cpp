// Export of a large queue: wall time against the floor set by the zip tools
// and MD5 on the same bytes, and the export's peak resident memory.
//
//   bench_export [folder]            generates the queue in a scratch folder
//                                    (inside `folder` when given), runs the
//                                    export in a child process, prints figures
//   bench_export --export <folder>   (internal) the export alone

#include "composer/converter.h"
#include "composer/exporter.h"
#include "composer/platerror.h"
#include "support/gcodegenerator.h"
#include "support/threemfbuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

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

int exportOnly(const QString& folder) {
    try {
        std::vector<Plate> plates = Converter::load(QUrl::fromLocalFile(folder + "/queue.gcode.3mf"), false);
        for (size_t i = 0; i < plates.size(); ++i)
            plates[i].copies = copies[i];
        QFile templateFile(":/templates/rzt01-electric.gcode");
        QString swapTemplate = ";start change plate\nG1 X0\n;end change plate\n";
        if (templateFile.open(QIODevice::ReadOnly))
            swapTemplate = QString::fromUtf8(templateFile.readAll());
        Converter::exportFile(plates, SwapOptions(), swapTemplate,
                              QUrl::fromLocalFile(folder + "/out.gcode.3mf"));
    } catch (const PlateError& error) {
        std::fprintf(stderr, "export failed: %s\n", error.what());
        return 1;
    }
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() == 3 && arguments[1] == "--export")
        return exportOnly(arguments[2]);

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
        peakKiB = std::max(peakKiB, QString::fromLatin1(child.readAllStandardOutput()).trimmed().toLong());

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
    return 0;
}
