#include "composer/archive.h"
#include "composer/platerror.h"
#include "composer/workfolder.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void put(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

bool isLink(const QString& path) {
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

class WorkFolderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void madePrivate() {
        QTemporaryDir root;
        const WorkFolder folder = WorkFolder::make(root.path(), QStringLiteral("work"));
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(root.filePath("work")).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(folder.path(), root.filePath("work"));
        // A name that is taken is never taken over.
        QVERIFY(
            !TestSupport::failure([&] { WorkFolder::make(root.path(), QStringLiteral("work")); }).isEmpty());
    }

    // Renamed aside and replaced by a link to someone's folder while in use:
    // what is written and read stays in the folder that was made, and the
    // removal neither follows the link nor removes the name it now holds.
    void swappedFolderIsNeverReached() {
        QTemporaryDir root;
        put(root.filePath("victim/document.txt"), "keep me");
        WorkFolder folder = WorkFolder::make(root.path(), QStringLiteral("work"));
        folder.write(QStringLiteral("entries/one.txt"), "ours");
        QVERIFY(QDir(root.path()).rename("work", "aside"));
        QVERIFY(QFile::link(root.filePath("victim"), root.filePath("work")));
        put(root.filePath("victim/entries/one.txt"), "theirs");

        QCOMPARE(folder.read(QStringLiteral("entries/one.txt"), 100).value_or("(none)"), QByteArray("ours"));
        folder.write(QStringLiteral("two.txt"), "second");
        QCOMPARE(contentOf(root.filePath("aside/two.txt")), QByteArray("second"));
        QVERIFY(!QFile::exists(root.filePath("victim/two.txt")));

        QVERIFY(!folder.remove());
        QCOMPARE(contentOf(root.filePath("victim/document.txt")), QByteArray("keep me"));
        QCOMPARE(contentOf(root.filePath("victim/entries/one.txt")), QByteArray("theirs"));
        QVERIFY(isLink(root.filePath("work")));
        QVERIFY(QDir(root.filePath("aside")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    // Renamed and exchanged by its name only while that name is the folder:
    // once someone has put their own folder there, it stays where it is.
    void renamedOnlyUnderItsOwnName() {
        QTemporaryDir root;
        put(root.filePath("Current/live.txt"), "live");
        WorkFolder folder = WorkFolder::make(root.path(), QStringLiteral("work"));
        folder.write(QStringLiteral("new.txt"), "new");
        QVERIFY(folder.renameTo(QStringLiteral("staged")));
        QCOMPARE(folder.name(), QStringLiteral("staged"));

        std::optional<WorkFolder> previous;
        QVERIFY(folder.exchangeWith(QStringLiteral("Current"), &previous));
        QCOMPARE(folder.name(), QStringLiteral("Current"));
        QCOMPARE(contentOf(root.filePath("Current/new.txt")), QByteArray("new"));
        QVERIFY(previous && previous->name() == QStringLiteral("staged"));
        QVERIFY(previous->renameTo(QStringLiteral("old")));
        QCOMPARE(contentOf(root.filePath("old/live.txt")), QByteArray("live"));

        QVERIFY(QDir(root.path()).rename("Current", "aside"));
        put(root.filePath("Current/theirs.txt"), "theirs");
        QVERIFY(!folder.isNamed());
        QVERIFY(!folder.renameTo(QStringLiteral("elsewhere")));
        QVERIFY(!folder.exchangeWith(QStringLiteral("old")));
        QCOMPARE(contentOf(root.filePath("Current/theirs.txt")), QByteArray("theirs"));
        QCOMPARE(contentOf(root.filePath("old/live.txt")), QByteArray("live"));
        QVERIFY(!QFileInfo::exists(root.filePath("elsewhere")));
    }

    // Links inside are removed as links; nothing they lead to is touched.
    void removalNeverFollowsLinks() {
        QTemporaryDir root;
        put(root.filePath("victim/document.txt"), "keep me");
        WorkFolder folder = WorkFolder::make(root.path(), QStringLiteral("work"));
        folder.makeFolder(QStringLiteral("tree/deeper"));
        QVERIFY(QFile::link(root.filePath("victim"), root.filePath("work/tree/deeper/link")));
        QVERIFY(QFile::link(root.filePath("victim/document.txt"), root.filePath("work/file-link")));
        QVERIFY(folder.remove());
        QVERIFY(!QFileInfo::exists(root.filePath("work")));
        QCOMPARE(contentOf(root.filePath("victim/document.txt")), QByteArray("keep me"));
    }

    // A removal that cannot take everything keeps the marker, so what is left
    // still reads as unfinished work.
    void markerGoesLast() {
        QTemporaryDir root;
        WorkFolder folder = WorkFolder::make(root.path(), QStringLiteral("work"));
        folder.write(QStringLiteral(".unfinished"), QByteArray());
        folder.write(QStringLiteral("tree/stuck.txt"), "stuck");
        folder.write(QStringLiteral("other.txt"), "goes");
        const QString stuck = root.filePath("work/tree/stuck.txt");
        if (!TestSupport::pin(stuck))
            QSKIP("this file system cannot keep a file from being removed");
        const bool removed = folder.remove(QStringLiteral(".unfinished"));
        TestSupport::unpin(stuck);
        QVERIFY(!removed);
        QVERIFY(QFile::exists(root.filePath("work/.unfinished")));
        QVERIFY(!QFile::exists(root.filePath("work/other.txt")));

        std::optional<WorkFolder> again = WorkFolder::open(root.path(), QStringLiteral("work"));
        QVERIFY(again);
        QVERIFY(again->remove(QStringLiteral(".unfinished")));
        QVERIFY(!QFileInfo::exists(root.filePath("work")));
    }

    void plainPaths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("plain");
        QTest::newRow("name") << "a.txt" << true;
        QTest::newRow("nested") << "Metadata/plate_1.png" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("parent") << "../x" << false;
        QTest::newRow("parent inside") << "Metadata/../../x" << false;
        QTest::newRow("dot") << "./x" << false;
        QTest::newRow("double slash") << "a//b" << false;
        QTest::newRow("trailing slash") << "a/" << false;
    }
    void plainPaths() {
        QFETCH(QString, path);
        QFETCH(bool, plain);
        QCOMPARE(WorkFolder::isPlainPath(path), plain);
    }

    // Reads reach no file outside the folder, neither by ".." nor through a
    // link at any component.
    void readsStayInside() {
        QTemporaryDir root;
        put(root.filePath("secret.txt"), "secret");
        const WorkFolder folder = WorkFolder::make(root.path(), QStringLiteral("work"));
        QVERIFY(QFile::link(root.path(), root.filePath("work/up")));
        QVERIFY(QFile::link(root.filePath("secret.txt"), root.filePath("work/file")));
        folder.write(QStringLiteral("large.bin"), QByteArray(101, 'x'));
        QVERIFY(!folder.read(QStringLiteral("../secret.txt"), 100));
        QVERIFY(!folder.read(QStringLiteral("up/secret.txt"), 100));
        QVERIFY(!folder.read(QStringLiteral("file"), 100));
        QVERIFY(!folder.read(QStringLiteral("large.bin"), 100));
        QCOMPARE(folder.read(QStringLiteral("large.bin"), 101).value_or(QByteArray()).size(), 101);
        QVERIFY(
            !TestSupport::failure([&] { folder.write(QStringLiteral("up/planted.txt"), "x"); }).isEmpty());
        QVERIFY(!QFile::exists(root.filePath("planted.txt")));
    }

    // Left folders are tidied only when nobody holds them, and only this
    // user's own folders of the prefix.
    void abandonedFoldersAreTidied() {
        QTemporaryDir root;
        const QString prefix = QStringLiteral("zarvo-test-");
        std::optional<WorkFolder> held = WorkFolder::makeLocked(root.path(), prefix);
        QVERIFY(held->name().startsWith(prefix));
        held->write(QStringLiteral("a/b.txt"), "in use");
        WorkFolder::makeLocked(root.path(), prefix).write(QStringLiteral("left.txt"), "left by a kill");
        put(root.filePath("target/keep.txt"), "keep");
        QVERIFY(QFile::link(root.filePath("target"), root.filePath("zarvo-test-link")));
        put(root.filePath("unrelated/keep.txt"), "keep");

        WorkFolder::tidyAbandoned(root.path(), prefix);
        const auto left = [&root] {
            QStringList names =
                QDir(root.path())
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
            names.sort();
            return names;
        };
        QStringList expected{held->name(), "target", "unrelated", "zarvo-test-link"};
        expected.sort();
        QCOMPARE(left(), expected);
        QCOMPARE(contentOf(root.filePath("target/keep.txt")), QByteArray("keep"));

        expected.removeOne(held->name());
        held.reset();
        WorkFolder::tidyAbandoned(root.path(), prefix);
        QCOMPARE(left(), expected);
    }

    // A run killed between making its folder and naming it leaves the folder
    // under the name it was made with, marked: tidied like any other
    // leftover, and only when nobody holds it and it carries the mark.
    void killedBeforeNamingIsTidied_data() {
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("tidied");
        QTest::newRow("left by a kill") << false << true << true;
        QTest::newRow("still being made") << true << true << false;
        QTest::newRow("without the mark") << false << false << false;
    }
    void killedBeforeNamingIsTidied() {
        QFETCH(bool, held);
        QFETCH(bool, marked);
        QFETCH(bool, tidied);
        QTemporaryDir root;
        const QString prefix = QStringLiteral("zarvo-test-");
        std::optional<WorkFolder> folder = WorkFolder::makeLocked(root.path(), prefix);
        folder->write(QStringLiteral("Metadata/plate_1.gcode"), QByteArray(4096, 'g'));
        const QString making = QStringLiteral(".making-") + folder->name();
        QVERIFY(QDir(root.path()).rename(folder->name(), making));
        if (!marked)
            QVERIFY(QFile::remove(root.filePath(making + "/" + WorkFolder::madeMark)));
        if (!held)
            folder.reset();
        WorkFolder::tidyAbandoned(root.path(), prefix);
        QCOMPARE(!QFileInfo::exists(root.filePath(making)), tidied);
        if (!tidied)
            QCOMPARE(contentOf(root.filePath(making + "/Metadata/plate_1.gcode")), QByteArray(4096, 'g'));
    }

    // Someone who may rename entries in the temporary folder gives one of
    // the operator's own folders a work folder's name: only what the program
    // made and marked, in a folder only its user may write, is tidied.
    void tidiesOnlyWhatItMade_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("tidied");
        QTest::newRow("work a killed run left") << "work" << true;
        QTest::newRow("own folder") << "own" << false;
        QTest::newRow("own private folder") << "private" << false;
        QTest::newRow("own folder open to others, mark put in") << "planted" << false;
        QTest::newRow("own private folder, mark a link") << "link" << false;
    }
    void tidiesOnlyWhatItMade() {
        QFETCH(QString, kind);
        QFETCH(bool, tidied);
        QTemporaryDir root;
        const QString prefix = QStringLiteral("zarvo-entries-");
        QString name = prefix + QStringLiteral("a1B2c3D4e5F6");
        const QString mark = QLatin1String(WorkFolder::madeMark);
        if (kind == QLatin1String("work")) {
            WorkFolder left = WorkFolder::makeLocked(root.path(), prefix);
            left.write(QStringLiteral("Metadata/slice_info.config"), "left by a kill");
            name = left.name();
        } else {
            put(root.filePath("mine/document.txt"), "mine");
            put(root.filePath("mine/photos/one.jpg"), "photo");
            const QByteArray mine = QFile::encodeName(root.filePath("mine"));
            QCOMPARE(::chmod(mine.constData(), kind == QLatin1String("own")       ? 0755
                                               : kind == QLatin1String("planted") ? 0777
                                                                                  : 0700),
                     0);
            if (kind == QLatin1String("planted"))
                put(root.filePath("mine/" + mark), QByteArray());
            if (kind == QLatin1String("link"))
                QVERIFY(QFile::link(root.filePath("mine/document.txt"), root.filePath("mine/" + mark)));
            QVERIFY(QDir(root.path()).rename("mine", name));
        }
        WorkFolder::tidyAbandoned(root.path(), prefix);
        QCOMPARE(!QFileInfo::exists(root.filePath(name)), tidied);
        if (!tidied) {
            QCOMPARE(contentOf(root.filePath(name + "/document.txt")), QByteArray("mine"));
            QCOMPARE(contentOf(root.filePath(name + "/photos/one.jpg")), QByteArray("photo"));
        }
    }

    // A single call that fails leaves no folder that the tidy cannot tell as
    // the program's: the removal's last rmdir after the mark went, or the
    // open of a folder just made. An empty folder of the prefix is tidied
    // unless someone holds it; one not empty and without the mark stays.
    void failedCallsLeaveNothingUntidied_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("tidied");
        QTest::newRow("last rmdir of a removal failed") << "rmdir" << true;
        QTest::newRow("emptied, still held") << "held" << false;
        QTest::newRow("own files, no mark") << "files" << false;
    }
    void failedCallsLeaveNothingUntidied() {
        QFETCH(QString, kind);
        QFETCH(bool, tidied);
        QTemporaryDir root;
        const QString prefix = QStringLiteral("zarvo-entries-");
        QVERIFY(QDir(root.path()).mkdir("tmp"));
        const QString parent = root.filePath("tmp");
        std::optional<WorkFolder> folder = WorkFolder::makeLocked(parent, prefix);
        const QString name = folder->name();
        folder->write(QStringLiteral("Metadata/plate_1.gcode"), "g");
        if (kind == QLatin1String("rmdir")) {
            // The parent no longer lets names go, as a removal meets it.
            const TestSupport::PermissionsHold asTheOperator;
            QVERIFY(QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            const bool removed = folder->remove();
            QVERIFY(QFile::setPermissions(parent, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
            QVERIFY(!removed);
            folder.reset();
            QVERIFY(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) ==
                    QStringList{name});
            QVERIFY(
                QDir(parent + "/" + name).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        } else if (kind == QLatin1String("held")) {
            QVERIFY(QDir(parent + "/" + name + "/Metadata").removeRecursively());
            QVERIFY(QFile::remove(parent + "/" + name + "/" + WorkFolder::madeMark));
        } else {
            QVERIFY(QFile::remove(parent + "/" + name + "/" + WorkFolder::madeMark));
            folder.reset();
        }
        WorkFolder::tidyAbandoned(parent, prefix);
        QCOMPARE(!QFileInfo::exists(parent + "/" + name), tidied);
        if (kind == QLatin1String("files"))
            QCOMPARE(contentOf(parent + "/" + name + "/Metadata/plate_1.gcode"), QByteArray("g"));
    }

    // An empty folder goes only under a name as the program gives it: a
    // neighbour's in a shared temporary folder that merely starts with the
    // prefix stays, empty or not.
    void emptyNeighbourStays_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tidied");
        QTest::newRow("left by a failed removal") << "zarvo-entries-a1B2c3D4e5F6" << true;
        QTest::newRow("left by a failed making") << ".making-zarvo-entries-a1B2c3D4e5F6" << true;
        QTest::newRow("a neighbour's word") << "zarvo-entries-notes" << false;
        QTest::newRow("the prefix alone") << "zarvo-entries-" << false;
        QTest::newRow("a longer tail") << "zarvo-entries-a1B2c3D4e5F6g" << false;
        QTest::newRow("a tail of other letters") << "zarvo-entries-a1B2c3D4e5F-" << false;
        QTest::newRow("a neighbour's making") << ".making-zarvo-entries-mine" << false;
    }
    void emptyNeighbourStays() {
        QFETCH(QString, name);
        QFETCH(bool, tidied);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir(name));
        QVERIFY(QFile::setPermissions(root.filePath(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner));
        WorkFolder::tidyAbandoned(root.path(), QStringLiteral("zarvo-entries-"));
        QCOMPARE(!QFileInfo::exists(root.filePath(name)), tidied);
    }

    // Opening the folder just made fails (here: no descriptor left for it):
    // nothing of the attempts stays.
    void failedOpenLeavesNoFolder() {
        QTemporaryDir root;
        const QString prefix = QStringLiteral("zarvo-entries-");
        // Whatever a first making sets up for itself is set up.
        WorkFolder::makeLocked(root.path(), prefix).remove();
        struct rlimit before;
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &before), 0);
        const int lowest = ::dup(0);
        QVERIFY(lowest >= 0);
        ::close(lowest);
        // Room for the parent's descriptor, none for the folder's.
        const struct rlimit cap { rlim_t(lowest + 1), before.rlim_max };
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &cap), 0);
        const QString failure = TestSupport::failure([&] { WorkFolder::makeLocked(root.path(), prefix); });
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &before), 0);
        QVERIFY(!failure.isEmpty());
        QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // Whether a folder or file just made may be taken for the program's own
    // once its mode was asked for: on a file system with Unix owners and
    // modes only as asked; where the mount decides them (a USB stick, a
    // share) as the mount made it.
    void modeDecision_data() {
        QTest::addColumn<bool>("owned");
        QTest::addColumn<long>("fileSystem");
        QTest::addColumn<int>("error");
        QTest::addColumn<unsigned>("mode");
        QTest::addColumn<bool>("holds");
        const long ext4 = EXT4_SUPER_MAGIC, tmpfs = TMPFS_MAGIC, fuse = FUSE_SUPER_MAGIC,
                   fat = MSDOS_SUPER_MAGIC, exfat = EXFAT_SUPER_MAGIC, ntfs3 = 0x7366746e;
        QTest::newRow("private, as asked") << true << ext4 << 0 << 0700u << true;
        QTest::newRow("private in tmpfs") << true << tmpfs << 0 << 0700u << true;
        QTest::newRow("exFAT through FUSE ignores it") << true << fuse << 0 << 0777u << true;
        QTest::newRow("exFAT ignores it") << true << exfat << 0 << 0755u << true;
        QTest::newRow("FAT through FUSE: not implemented") << true << fuse << ENOSYS << 0700u << true;
        QTest::newRow("FAT refuses it") << true << fat << EPERM << 0755u << true;
        QTest::newRow("NTFS: not supported") << true << ntfs3 << EOPNOTSUPP << 0777u << true;
        QTest::newRow("FAT: the mount's owner for all") << false << fat << EPERM << 0755u << true;
        QTest::newRow("another user's folder") << false << ext4 << 0 << 0700u << false;
        QTest::newRow("another user's through FUSE") << false << fuse << 0 << 0777u << false;
        QTest::newRow("refused, open to others") << true << ext4 << EPERM << 0777u << false;
        QTest::newRow("ignored, open to others") << true << ext4 << 0 << 0755u << false;
        QTest::newRow("refused on a network folder") << true << long(0x6969) << EPERM << 0777u << false;
        QTest::newRow("read-only stick") << true << fuse << EROFS << 0777u << false;
        QTest::newRow("stick failing") << true << fat << EIO << 0755u << false;
    }
    void modeDecision() {
        QFETCH(bool, owned);
        QFETCH(long, fileSystem);
        QFETCH(int, error);
        QFETCH(unsigned, mode);
        QFETCH(bool, holds);
        QCOMPARE(WorkFolder::modeHolds({owned, fileSystem, error, mode, 0700u}), holds);
    }

    // A tool run in the folder works in the folder that was made, wherever
    // its name now leads.
    void toolsWorkInsideTheFolder() {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir("victim"));
        const WorkFolder folder = WorkFolder::make(root.path(), QStringLiteral("work"));
        QVERIFY(QDir(root.path()).rename("work", "aside"));
        QVERIFY(QFile::link(root.filePath("victim"), root.filePath("work")));
        QStringList moments;
        WorkFolder::setWatcher([&moments](const QString&, const char* moment) { moments << moment; });
        Archive::run(QStringLiteral("/usr/bin/touch"), {QStringLiteral("made.txt")}, folder);
        WorkFolder::setWatcher({});
        QVERIFY(QFile::exists(root.filePath("aside/made.txt")));
        QVERIFY(QDir(root.filePath("victim")).isEmpty());
        QCOMPARE(moments, QStringList{"ran"});

        // A runner that names its environment gives the tool that one alone.
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        QCOMPARE(Archive::run(QStringLiteral("/usr/bin/env"), {}, folder, &environment),
                 QByteArray("LANG=en_US.UTF-8\n"));
    }

    void foreignFolderIsNotOpened() {
        if (::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir("theirs"));
        QCOMPARE(::chown(QFile::encodeName(root.filePath("theirs")).constData(), 65534, 65534), 0);
        QVERIFY(!WorkFolder::open(root.path(), QStringLiteral("theirs")));
        WorkFolder::tidyAbandoned(root.path(), QStringLiteral("the"));
        QVERIFY(QFileInfo(root.filePath("theirs")).isDir());
    }
};

QTEST_GUILESS_MAIN(WorkFolderTest)
#include "tst_workfolder.moc"
