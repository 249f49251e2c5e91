// Reading figures of the composer: loading a 3MF with a 62 MB plate, and one
// with a 1 MB plate (where the fixed cost of the tool calls shows), with
// verification, beside `unzip -p <file> <G-code> | md5sum` on the same file
// as the median of paired runs with an idle control alongside; reading the
// entry whole as the export does; loading files of 20 and 50 small plates,
// where the calls per plate show; and the head-wrap visit removal at
// growing G-code sizes (it must stay linear).
//
//   bench_composer_read [rounds]

#include "composer/archive.h"
#include "composer/converter.h"
#include "pairedruns.h"
#include "support/gcodegenerator.h"
#include "support/threemfbuilder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int runs = 7;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    constexpr double loadTarget = 1.1;

    for (const qint64 megabytes : {62, 1}) {
        GcodeGenerator::Spec spec;
        spec.layers = 200;
        spec.headWrapSections = 200;
        spec.targetBytes = megabytes * 1000 * 1000;
        spec.seed = 424242;
        const QByteArray gcode = GcodeGenerator::generate(spec);
        ThreeMf::PlateSpec plate;
        plate.gcode = gcode;
        plate.md5 = ThreeMf::md5Text(gcode);
        const QString path = ThreeMf::Builder().plate(plate).write(
            dir.filePath(QStringLiteral("plate-%1.gcode.3mf").arg(megabytes)));
        std::printf("\nplate G-code: %.1f MB, 3MF file: %.1f MB\n", gcode.size() / 1e6,
                    QFile(path).size() / 1e6);

        // Warm the page cache and the tools once before measuring.
        Converter::load(QUrl::fromLocalFile(path), true);
        const QString floor = QStringLiteral("/usr/bin/unzip -p %1 Metadata/plate_1.gcode | /usr/bin/md5sum")
                                  .arg(Bench::quoted(path));
        const std::vector<Bench::Pair> pairs = Bench::paired(
            rounds, [&] { Converter::load(QUrl::fromLocalFile(path), true); }, [&] { Bench::shell(floor); });
        Bench::report("verified load / (unzip -p | md5sum)", pairs, loadTarget);

        std::vector<double> plain, whole;
        const Archive archive(QUrl::fromLocalFile(path));
        for (int round = 0; round < runs; ++round) {
            plain.push_back(bestOf(1, [&] { Converter::load(QUrl::fromLocalFile(path), false); }));
            whole.push_back(bestOf(1, [&] { archive.data("Metadata/plate_1.gcode"); }));
        }
        std::printf("  load without verification median %.1f ms; Archive::data of the entry median %.1f ms\n",
                    Bench::median(plain), Bench::median(whole));
        std::fflush(stdout);
    }

    std::printf("\nfiles of many small plates (median and range of %d loads):\n", runs);
    for (const int count : {20, 50}) {
        ThreeMf::Builder builder;
        for (int number = 1; number <= count; ++number)
            builder.plate(ThreeMf::PlateSpec::generated(number));
        const QString path = builder.write(dir.filePath(QStringLiteral("plates-%1.gcode.3mf").arg(count)));
        for (const bool verify : {false, true}) {
            Converter::load(QUrl::fromLocalFile(path), verify);
            std::vector<double> times;
            for (int round = 0; round < runs; ++round)
                times.push_back(bestOf(1, [&] { Converter::load(QUrl::fromLocalFile(path), verify); }));
            std::printf("  %d plates, %-12s %7.1f ms  (%.1f–%.1f)\n", count,
                        verify ? "verified:" : "unverified:", Bench::median(times), Bench::lowest(times),
                        Bench::highest(times));
        }
        std::fflush(stdout);
    }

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
