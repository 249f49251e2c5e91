// Export of a large queue: wall time against the floor set by the zip tools
// and MD5 on the same bytes, and the export's peak resident memory.
//
//   bench_export [folder]        generates the queue, runs the export in a
//                                child process and prints the figures
//   bench_export --export <folder>   (internal) the export alone

#include "composer/exporter.h"
#include "composer/platerror.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr qint64 plateBytes = 50 * 1000 * 1000;
const int copies[] = {3, 2};

const char* visit =
    "; SKIPTYPE: head_wrap_detect\n"
    "M622.1 S1\n"
    "M1002 judge_flag g39_3rd_layer_detect_flag\n"
    "M622 J1\n"
    "; enable nozzle clog detect at 3rd layer\n"
    "M400\nG90\nM83\nM204 S5000\nG0 Z2 F4000\nG0 X261 Y250 F20000\nM400 P200\nG39 S1\nG0 Z2 F4000\n"
    "M623\n"
    "; SKIPPABLE_END\n";

QByteArray gcode(quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray text;
    text.reserve(plateBytes + 4096);
    text += "; HEADER_BLOCK_START\n; generated for the export benchmark\n; HEADER_BLOCK_END\n";
    text += "; EXECUTABLE_BLOCK_START\nG28\n";
    int line = 0;
    char buffer[96];
    while (text.size() < plateBytes) {
        if (++line % 20000 == 0) {
            text += "; CHANGE_LAYER\n";
            text += visit;
        }
        const int length =
            std::snprintf(buffer, sizeof buffer, "G1 X%.3f Y%.3f E%.5f\n", random.bounded(25600) / 100.0,
                          random.bounded(25600) / 100.0, random.bounded(100000) / 100000.0);
        text.append(buffer, length);
    }
    text += "; MACHINE_END_GCODE_START\nG1 Z10\n;=====printer finish  sound=========\nM17\n"
            ";=====printer finish  sound=========\nM400\nM84\n; EXECUTABLE_BLOCK_END\n";
    return text;
}

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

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

// One source file with two plates of about 50 MB each.
QString makeSource(const QString& folder) {
    const QString tree = folder + "/tree";
    QByteArray info = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n";
    for (int number = 1; number <= 2; ++number) {
        const QByteArray toolpath = gcode(number);
        const QString name = QString("Metadata/plate_%1.gcode").arg(number);
        write(tree + "/" + name, toolpath);
        write(tree + "/" + name + ".md5",
              QCryptographicHash::hash(toolpath, QCryptographicHash::Md5).toHex());
        write(tree + QString("/Metadata/plate_%1.png").arg(number), QByteArray(20000, char(number)));
        info +=
            QString("  <plate>\n    <metadata key=\"index\" value=\"%1\"/>\n"
                    "    <metadata key=\"printer_model_id\" value=\"N2S\"/>\n"
                    "    <metadata key=\"prediction\" value=\"36000\"/>\n"
                    "    <metadata key=\"weight\" value=\"120.5\"/>\n"
                    "    <metadata key=\"nozzle_diameters\" value=\"0.4\"/>\n"
                    "    <filament id=\"1\" type=\"PLA\" color=\"#FFFFFF\" used_m=\"40\" used_g=\"120.5\"/>\n"
                    "  </plate>\n")
                .arg(number)
                .toUtf8();
    }
    info += "</config>\n";
    write(tree + "/Metadata/slice_info.config", info);
    write(tree + "/3D/3dmodel.model", QByteArray(2'000'000, 'm'));
    write(tree + "/[Content_Types].xml", "<Types/>\n");
    const QString source = folder + "/queue.gcode.3mf";
    run("/usr/bin/zip", {"-q", "-r", source, "."}, tree);
    QDir(tree).removeRecursively();
    return source;
}

int exportOnly(const QString& folder) {
    const QString source = QFileInfo(folder + "/queue.gcode.3mf").canonicalFilePath();
    std::vector<Plate> plates;
    for (int number = 1; number <= 2; ++number) {
        std::vector<Filament> filaments{Filament{{{"id", "1"}, {"type", "PLA"}, {"color", "#FFFFFF"}}}};
        plates.emplace_back(std::nullopt, QUrl::fromLocalFile(source), number, 36000, 120.5, "0.4", filaments,
                            std::nullopt, copies[number - 1]);
    }
    QFile templateFile(":/templates/rzt01-electric.gcode");
    QString swapTemplate = ";start change plate\nG1 X0\n;end change plate\n";
    if (templateFile.open(QIODevice::ReadOnly))
        swapTemplate = QString::fromUtf8(templateFile.readAll());
    try {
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
    const QString source = makeSource(folder);

    QProcess child;
    child.setStandardInputFile(QProcess::nullDevice());
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(application.applicationFilePath(), {"--export", folder});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        qFatal("export failed");
    const double exportSeconds = timer.nsecsElapsed() / 1e9;
    const long peakKiB = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toLong();

    // The floor, on the same bytes: reading each distinct plate, the digest
    // of the combined G-code and its compression at the fastest level.
    double unzipSeconds = 0;
    for (int number = 1; number <= 2; ++number)
        unzipSeconds += run("/usr/bin/unzip", {"-p", source, QString("Metadata/plate_%1.gcode").arg(number)},
                            {}, folder + "/x");
    const QString floorFolder = folder + "/floor";
    QDir().mkpath(floorFolder + "/Metadata");
    run("/usr/bin/unzip", {"-p", folder + "/out.gcode.3mf", "Metadata/plate_1.gcode"}, {},
        floorFolder + "/Metadata/plate_1.gcode");
    const qint64 combined = QFileInfo(floorFolder + "/Metadata/plate_1.gcode").size();
    const double md5Seconds = run("/usr/bin/md5sum", {floorFolder + "/Metadata/plate_1.gcode"});
    const double zipSeconds =
        run("/usr/bin/zip", {"-1", "-q", "-X", floorFolder + "/floor.zip", "Metadata/plate_1.gcode"},
            floorFolder);
    const double floorSeconds = unzipSeconds + md5Seconds + zipSeconds;

    const double limitMiB = 2.5 * plateBytes / 1048576.0 + 64;
    std::printf("combined G-code:      %.1f MB\n", combined / 1e6);
    std::printf("export wall time:     %.2f s\n", exportSeconds);
    std::printf("floor:                %.2f s (unzip -p %.2f + md5sum %.2f + zip -1 %.2f)\n", floorSeconds,
                unzipSeconds, md5Seconds, zipSeconds);
    std::printf("export / floor:       %.2f (target <= 1.2)\n", exportSeconds / floorSeconds);
    std::printf("peak resident memory: %.1f MiB (target <= %.1f MiB)\n", peakKiB / 1024.0, limitMiB);
    return 0;
}
