// Library import figures: 200 and 2,000 one-plate slices taken into an empty
// library, beside the serial floor of one `unzip -p <file> <G-code> | md5sum`
// per file, with the import's peak memory at both counts. Each import runs in
// a child process of its own, so its peak resident memory is its own. The
// child also reloads every imported slice as the queue does right after an
// import; that must read no file again.
//
//   bench_library_import [rounds for 200] [rounds for 2000] [G-code MiB per slice]

#include "data/slicelibrary.h"
#include "pairedruns.h"
#include "support/gcodegenerator.h"
#include "support/threemfbuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

constexpr double importTarget = 1.0;

qint64 peakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    }
    return 0;
}

// The child: imports the files listed in `list` into the library at `root`,
// then loads every matched entry's plates, and prints
// "<peak KiB> <reload ms> <added>".
int importChild(const QString& root, const QString& list) {
    QFile file(list);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    QList<QUrl> urls;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            urls << QUrl::fromLocalFile(QString::fromUtf8(line));
    }
    SliceLibrary library(root);
    const CatalogImport result = library.importFiles(urls, false, std::nullopt, std::nullopt);
    QElapsedTimer reload;
    reload.start();
    for (const QUuid& id : result.matchedIDs)
        library.loadPlates(id);
    std::printf("%lld %.1f %d\n", peakKiB(), reload.nsecsElapsed() / 1e6, result.added);
    return result.rejected.isEmpty() ? 0 : 3;
}

// A copy of the template whose zip comment differs, so every file has a
// digest of its own while unzip reads the same entries.
void writeVariant(const QByteArray& archive, int number, const QString& path) {
    const QByteArray comment = QByteArray::number(number);
    QByteArray bytes = archive;
    // The template has no comment: its end record is its last 22 bytes, and
    // the comment length the last two of them.
    const qsizetype lengthAt = bytes.size() - 2;
    bytes[lengthAt] = char(comment.size() & 0xff);
    bytes[lengthAt + 1] = char(comment.size() >> 8);
    bytes += comment;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

struct ChildFigures {
    qint64 peakKiB = 0;
    double reloadMs = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--import"))
        return importChild(arguments.at(2), arguments.at(3));

    const int smallRounds = arguments.size() > 1 ? arguments.at(1).toInt() : 5;
    const int largeRounds = arguments.size() > 2 ? arguments.at(2).toInt() : 3;
    const double gcodeMiB = arguments.size() > 3 ? arguments.at(3).toDouble() : 1.0;

    QTemporaryDir dir;
    GcodeGenerator::Spec spec;
    spec.layers = 50;
    spec.targetBytes = qint64(gcodeMiB * 1024 * 1024);
    ThreeMf::PlateSpec plate;
    plate.gcode = GcodeGenerator::generate(spec);
    plate.md5 = ThreeMf::md5Text(*plate.gcode);
    const QString templatePath = ThreeMf::Builder().plate(plate).write(dir.filePath("template.3mf"));
    QFile templateFile(templatePath);
    if (!templateFile.open(QIODevice::ReadOnly))
        qFatal("cannot read the template");
    const QByteArray templateBytes = templateFile.readAll();
    std::printf("one-plate slice: %.1f MiB G-code, %.2f MiB file; %d cores\n",
                plate.gcode->size() / 1048576.0, templateBytes.size() / 1048576.0,
                QThread::idealThreadCount());

    QDir().mkpath(dir.filePath("in"));
    const int largest = 2000;
    QStringList paths;
    for (int number = 1; number <= largest; ++number) {
        const QString path = dir.filePath(QStringLiteral("in/切片 %1.gcode.3mf").arg(number));
        writeVariant(templateBytes, number, path);
        paths << path;
    }

    for (const auto& [count, rounds] : {std::pair{200, smallRounds}, std::pair{largest, largeRounds}}) {
        const QStringList files = paths.mid(0, count);
        const QString list = dir.filePath(QStringLiteral("list-%1.txt").arg(count));
        {
            QFile out(list);
            if (!out.open(QIODevice::WriteOnly))
                qFatal("cannot write the list");
            out.write(files.join(QLatin1Char('\n')).toUtf8());
        }
        // Warm the page cache for the sources once.
        for (const QString& file : files)
            Bench::shell(QStringLiteral("cat %1 >/dev/null").arg(Bench::quoted(file)));

        std::vector<ChildFigures> children;
        int run = 0;
        const auto subject = [&] {
            const QString root = dir.filePath(QStringLiteral("library-%1-%2").arg(count).arg(run++));
            QProcess child;
            child.setStandardInputFile(QProcess::nullDevice());
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--import"), root, list});
            if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
                child.exitCode() != 0)
                qFatal("the import failed (%d)", child.exitCode());
            const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
            if (fields.size() != 3 || fields.at(2).toInt() != count)
                qFatal("the import took %s files", fields.value(2).constData());
            children.push_back({fields.at(0).toLongLong(), fields.at(1).toDouble()});
            QDir(root).removeRecursively();
        };
        const auto floor = [&] {
            for (const QString& file : files)
                Bench::shell(QStringLiteral("/usr/bin/unzip -p %1 Metadata/plate_1.gcode | /usr/bin/md5sum")
                                 .arg(Bench::quoted(file)));
        };
        const std::vector<Bench::Pair> pairs = Bench::paired(rounds, subject, floor);
        Bench::report(
            qPrintable(QStringLiteral("import of %1 one-plate slices / one unzip -p | md5sum per file "
                                      "(the import may use every core, the floor uses one)")
                           .arg(count)),
            pairs, importTarget);
        std::vector<double> peaks, reloads;
        for (const ChildFigures& figures : children) {
            peaks.push_back(figures.peakKiB / 1024.0);
            reloads.push_back(figures.reloadMs);
        }
        std::printf("  peak memory median %.1f MiB (%.1f-%.1f)   target: flat in the number of files\n",
                    Bench::median(peaks), Bench::lowest(peaks), Bench::highest(peaks));
        std::printf(
            "  reloading every imported slice after the import: median %.1f ms   target: no file read "
            "again\n",
            Bench::median(reloads));
        std::fflush(stdout);
    }
    return 0;
}
