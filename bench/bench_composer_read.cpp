// Reading figures of the composer: loading a 3MF with a 50 MB plate with
// verification, beside the tools' own time for the same bytes, reading the
// entry whole as the export does, and the head-wrap visit removal at growing
// G-code sizes (it must stay linear).

#include "composer/archive.h"
#include "composer/converter.h"
#include "support/gcodegenerator.h"
#include "support/threemfbuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

double bestOf(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

void runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int runs = 7;

    GcodeGenerator::Spec spec;
    spec.layers = 200;
    spec.headWrapSections = 200;
    spec.targetBytes = 50 * 1024 * 1024;
    spec.seed = 424242;
    const QByteArray gcode = GcodeGenerator::generate(spec);
    ThreeMf::PlateSpec plate;
    plate.gcode = gcode;
    plate.md5 = ThreeMf::md5Text(gcode);
    const QString path = ThreeMf::Builder().plate(plate).write(dir.filePath("large.gcode.3mf"));
    const QString gcodeFile = dir.filePath("plate_1.gcode");
    {
        QFile file(gcodeFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(gcode) != gcode.size())
            qFatal("cannot write %s", qPrintable(gcodeFile));
    }

    std::printf("plate G-code: %.1f MB, 3MF file: %.1f MB\n", gcode.size() / 1048576.0,
                QFile(path).size() / 1048576.0);

    // Warm the page cache and the tools once before measuring.
    Converter::load(QUrl::fromLocalFile(path), true);

    // Interleaved rounds, best of each: the figures meet the same load.
    double unzipTime = 1e300, md5Time = 1e300, loadTime = 1e300, plainLoadTime = 1e300, dataTime = 1e300;
    const Archive archive(QUrl::fromLocalFile(path));
    for (int round = 0; round < runs; ++round) {
        unzipTime = std::min(unzipTime, bestOf(1, [&] {
                                 runTool("/usr/bin/unzip", {"-p", path, "Metadata/plate_1.gcode"});
                             }));
        md5Time = std::min(md5Time, bestOf(1, [&] { runTool("/usr/bin/md5sum", {gcodeFile}); }));
        loadTime = std::min(loadTime, bestOf(1, [&] { Converter::load(QUrl::fromLocalFile(path), true); }));
        plainLoadTime =
            std::min(plainLoadTime, bestOf(1, [&] { Converter::load(QUrl::fromLocalFile(path), false); }));
        dataTime = std::min(dataTime, bestOf(1, [&] { archive.data("Metadata/plate_1.gcode"); }));
    }

    std::printf("unzip -p of the entry:           %8.1f ms\n", unzipTime);
    std::printf("md5sum of the same bytes:        %8.1f ms\n", md5Time);
    std::printf("Archive::data of the entry:      %8.1f ms\n", dataTime);
    std::printf("load without verification:       %8.1f ms\n", plainLoadTime);
    std::printf("load with verification:          %8.1f ms\n", loadTime);
    std::printf("ratio load / (unzip -p + md5sum): %7.2f (target <= 1.30)\n",
                loadTime / (unzipTime + md5Time));

    std::printf("\nhead-wrap visit removal, 500 sections:\n");
    for (qint64 megabytes : {12, 25, 50, 100}) {
        GcodeGenerator::Spec sized;
        sized.layers = 500;
        sized.headWrapSections = 500;
        sized.targetBytes = megabytes * 1024 * 1024;
        const QByteArray original = GcodeGenerator::generate(sized);
        QByteArray edited;
        double time = 1e300;
        for (int i = 0; i < runs; ++i) {
            // The copy is made, and its pages touched, before the clock starts.
            edited = original;
            edited.detach();
            QElapsedTimer timer;
            timer.start();
            Converter::suppressPitVisit(edited);
            time = std::min(time, timer.nsecsElapsed() / 1e6);
        }
        std::printf("  %6.1f MB: %8.2f ms  (%.3f ms per MB, %lld bytes removed)\n",
                    original.size() / 1048576.0, time, time / (original.size() / 1048576.0),
                    static_cast<long long>(original.size() - edited.size()));
    }
    return 0;
}
