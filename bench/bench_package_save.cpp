// Saving the migration package of an account of about 1 GB to a folder on
// another file system: its time, and the bytes this process wrote to the
// account's disk meanwhile (write_bytes of /proc/self/io), against the
// package's size. The package goes to a tmpfs by default: its pages are
// never written back to a disk, so what write_bytes counts is what the save
// cost the account's disk. zip streams the package through this process and
// writes nothing itself.
//
//   bench_package_save [account folder] [destination folder] [MB] [rounds]
//       the account is made in a scratch folder inside the first (default
//       /var/tmp, a real disk), the package saved into the second (default
//       /dev/shm); MB is the account's size in decimal megabytes

#include "composer/json.h"
#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/slicecatalog.h"
#include "data/workpackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr double writtenTarget = 0.01;
constexpr qint64 sliceBytes = 25'000'000;

// What /proc/self/io tells of the bytes this process sent towards a disk.
struct Io {
    qint64 written = 0;
    qint64 cancelled = 0;
};

Io io() {
    QFile file(QStringLiteral("/proc/self/io"));
    Io counted;
    if (!file.open(QIODevice::ReadOnly))
        return counted;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("write_bytes:"))
            counted.written = line.mid(12).trimmed().toLongLong();
        else if (line.startsWith("cancelled_write_bytes:"))
            counted.cancelled = line.mid(22).trimmed().toLongLong();
    }
    return counted;
}

// An account whose library holds `bytes` of slices of random bytes, which
// no disk stores in less room; each file is synced, so nothing of making
// it is written back while the package is saved.
AccountFiles makeAccount(const QString& base, qint64 bytes) {
    AccountFiles account(QStringLiteral("Bench"), base);
    QDir().mkpath(account.current());
    SliceCatalog catalog;
    QByteArray data(sliceBytes, Qt::Uninitialized);
    for (qint64 made = 0; made < bytes; made += sliceBytes) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()),
                                              data.size() / qsizetype(sizeof(quint32)));
        SavedSlice entry;
        entry.id = QUuid::createUuid();
        entry.filename = QStringLiteral("plate-%1.gcode.3mf").arg(catalog.entries.size() + 1);
        const QString folder = account.library() + QStringLiteral("/Files/") + Json::uuidText(entry.id);
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + entry.filename);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush() ||
            ::fsync(file.handle()) != 0)
            qFatal("cannot write %s", qPrintable(file.fileName()));
        entry.fingerprint = FileHelpers::sha256(data);
        catalog.entries.push_back(entry);
    }
    FileHelpers::writeAtomically(account.library() + QStringLiteral("/index.json"), catalog.encoded());
    ::sync();
    return account;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString accountIn = arguments.value(1, QStringLiteral("/var/tmp"));
    const QString destinationIn = arguments.value(2, QStringLiteral("/dev/shm"));
    const qint64 megabytes = arguments.value(3, QStringLiteral("1000")).toLongLong();
    const int rounds = std::max(1, arguments.value(4, QStringLiteral("3")).toInt());

    QTemporaryDir scratch(accountIn + QStringLiteral("/bench_package_save-XXXXXX"));
    QTemporaryDir destination(destinationIn + QStringLiteral("/bench_package_save-XXXXXX"));
    if (!scratch.isValid() || !destination.isValid())
        qFatal("cannot make the scratch folders");
    const AccountFiles account = makeAccount(scratch.path(), megabytes * 1'000'000);

    std::printf("account of %lld MB in %s, package saved into %s\n", megabytes, qPrintable(accountIn),
                qPrintable(destinationIn));
    std::vector<double> seconds, ratios;
    for (int round = 0; round < rounds; ++round) {
        const QString package = destination.path() + QStringLiteral("/换盘工作台资料.zarvo");
        QFile::remove(package);
        ::sync();
        const Io before = io();
        QElapsedTimer timer;
        timer.start();
        try {
            WorkPackage::exportFolder(account.current(), package, &account);
        } catch (const PlateError& error) {
            std::printf("save failed: %s\n", qPrintable(error.message()));
            return 1;
        }
        const double elapsed = timer.nsecsElapsed() / 1e9;
        const Io after = io();
        const qint64 size = QFileInfo(package).size();
        const qint64 written = after.written - before.written;
        seconds.push_back(elapsed);
        ratios.push_back(double(written) / double(size));
        std::printf("  round %d: %.2f s, package %lld bytes, written on the account's disk %lld bytes "
                    "(%.3f %% of the package; cancelled %lld)\n",
                    round + 1, elapsed, size, written, 100.0 * ratios.back(),
                    after.cancelled - before.cancelled);
    }
    std::sort(seconds.begin(), seconds.end());
    const double worst = *std::max_element(ratios.begin(), ratios.end());
    std::printf("time median %.2f s; written on the account's disk at most %.3f %% of the package   "
                "target: <= %.0f %% %s\n",
                seconds[seconds.size() / 2], 100.0 * worst, 100.0 * writtenTarget,
                worst <= writtenTarget ? "(met)" : "(MISSED)");
    return 0;
}
