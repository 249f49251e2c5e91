#include "composer/archive.h"
#include "composer/platerror.h"
#include "composer/workfolder.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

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
