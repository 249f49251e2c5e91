/*
 * Checks that the three stores of an account refuse a data file that is no regular file or is too
 * large, with a message naming the path, and leave the account folder as it was. Each row plants
 * one such entry at the place of one data file, takes a listing of the account, reads through the
 * store that owns the file and compares the listing again. A further case pins the size limit of
 * FileHelpers::readAll, which is inclusive.
 */
#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/printhistorystore.h"
#include "data/productionstore.h"
#include "data/slicecatalogstore.h"
#include "support/asynctest.h"
#include "support/testsupport.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString readerUser = QStringLiteral("Operator");

// Relative path -> kind and size of every entry, links not followed.
QMap<QString, QString> entries(const QString& root) {
    // Maps the relative path to the file type bits and the size. A link to /dev/zero is recorded
    // as "40960 9": the type value of a symbolic link, and the nine characters of its target.
    // QDir::System is needed for the listing to include pipes and links to devices.
    QMap<QString, QString> found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        // An entry that cannot be examined is left out, so one that vanished between two listings
        // shows up as a difference.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        found[QDir(root).relativeFilePath(path)] =
            QStringLiteral("%1 %2").arg(info.st_mode & S_IFMT).arg(qint64(info.st_size));
    }
    return found;
}

// Puts something other than a readable data file at `path`.
bool plant(const QString& path, const QString& kind) {
    // Returns whether the entry could be made, so that the caller stops before testing an ordinary
    // path. A pipe without a writer would block a plain open for reading, and /dev/zero never
    // ends; a kind not named here falls through to the oversized file.
    const QByteArray native = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(native.constData(), 0600) == 0;
    if (kind == QLatin1String("link to a device"))
        return ::symlink("/dev/zero", native.constData()) == 0;
    if (kind == QLatin1String("folder"))
        return ::mkdir(native.constData(), 0700) == 0;
    // Sparse: past the limit without a byte on the disk.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(FileHelpers::readLimit + 1);
}

} // namespace

// Every data file of an account is read the same careful way: what is no
// regular file of bounded size fails its store's read at once and changes
// nothing.
class AccountFileReadsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void hostileEntryFailsTheRead_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        // Three files times four kinds give twelve rows, each named after both.
        for (const QString file : {"products.json", "history.json", "Library/index.json"}) {
            for (const QString kind : {"fifo", "link to a device", "oversized", "folder"})
                QTest::newRow(qPrintable(file + QStringLiteral(" · ") + kind)) << file << kind;
        }
    }

    void hostileEntryFailsTheRead() {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const AccountFiles files(readerUser, dir.path() + QStringLiteral("/Zarvo"));
        // The returned lease is dropped at once; the call is made for the folders it creates.
        files.prepare(false);
        QVERIFY(QDir().mkpath(files.library()));
        const QString path = files.current() + QLatin1Char('/') + file;
        QVERIFY(plant(path, kind));
        // Listed after planting but before the stores are built, so that anything their
        // constructors write would count as a change too.
        const QMap<QString, QString> before = entries(files.home());

        ProductionStore production(files.base + QStringLiteral("/Accounts"));
        PrintHistoryStore history(files.base, true);
        SliceCatalogStore library(files.library());
        QString message;
        if (file == QLatin1String("products.json"))
            message =
                TestSupport::failure([&] { AsyncTest::finished(production.read(readerUser)).result(); });
        else if (file == QLatin1String("history.json"))
            message = TestSupport::failure([&] {
                AsyncTest::finished(history.list(readerUser, QDateTime::currentDateTimeUtc())).result();
            });
        else
            message = TestSupport::failure([&] { AsyncTest::finished(library.read()).result(); });

        // Only the oversized file is a regular one and is refused for its size; the other three
        // kinds are refused for what they are.
        QCOMPARE(message, QStringLiteral("无法读取：") + path +
                              (kind == QLatin1String("oversized") ? QStringLiteral(" 超出大小上限。")
                                                                  : QStringLiteral(" 不是普通文件。")));
        QCOMPARE(entries(files.home()), before);
    }

    void boundedReadTakesAWholeFile() {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/data.json");
        // 3 << 20 is 3,145,728 bytes. A limit of exactly that size still reads the whole file,
        // while a limit one byte lower fails instead of returning a shortened result.
        const QByteArray bytes(3 << 20, 'x');
        FileHelpers::writeAtomically(path, bytes);
        QCOMPARE(FileHelpers::readAll(path), bytes);
        QCOMPARE(FileHelpers::readAll(path, bytes.size()), bytes);
        QCOMPARE(TestSupport::failure([&] { FileHelpers::readAll(path, bytes.size() - 1); }),
                 QStringLiteral("无法读取：") + path + QStringLiteral(" 超出大小上限。"));
    }
};

QTEST_GUILESS_MAIN(AccountFileReadsTest)
#include "tst_accountfilereads.moc"
