/*
 * Checks Archive against real files: each test writes a zip archive, or something that only looks
 * like one, into a temporary folder, opens it through Archive and compares names, bytes, tool
 * counts or the text of the PlateError thrown. The helpers build an archive from a map of names to
 * bytes and then alter its stored names in place, which gives contents a zip tool would not write
 * itself. Data-driven tests take their rows from the _data slot of the same name. The tests call
 * the system's zip, unzip and shell by absolute path, so those must be installed. Some change the
 * process's environment or limits and put them back through scope guards.
 */
#include "composer/archive.h"
#include "composer/platerror.h"
#include "support/gcodegenerator.h"
#include "support/testsupport.h"
#include "support/threemfbuilder.h"
#include "support/zippatch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// fromLocalFile takes the text as a plain path, so a file named "q?.3mf" keeps its question mark
// instead of having it read as the start of a query.
QUrl fileUrl(const QString& path) {
    return QUrl::fromLocalFile(path);
}

// Turns the outcome of a call into one string, so a test can compare success and failure alike.
// Only PlateError is caught; an exception of another type goes on to the caller.
QString errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const PlateError& error) {
        return error.message();
    }
    return QStringLiteral("(no error)");
}

// Writes `entries` as files under a fresh folder and zips them to `archive`.
void zipEntries(const QString& archive, const std::map<QString, QByteArray>& entries) {
    // The folder is deleted when the function returns, so the archive must be written somewhere
    // outside it.
    QTemporaryDir tree;
    // The names are map keys and also files on disk, so two entries cannot share a name here;
    // tests that need a duplicate make it afterwards with patchNames.
    for (const auto& [name, bytes] : entries) {
        const QString path = tree.filePath(name);
        // An entry such as "a b/x y.txt" needs the folder "a b" first, or the open below fails.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    ThreeMf::zipFolder(tree.path(), archive);
}

// Renames stored entry names in place (same length), as a damaged or
// hand-made archive would hold them.
void patchNames(const QString& archive, const QByteArray& from, const QByteArray& to) {
    // Zip headers store the length of each name and the offsets of what follows. A replacement of
    // another length would shift the bytes and break the archive in a way the test does not mean
    // to check.
    QCOMPARE(from.size(), to.size());
    QFile file(archive);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // Without this check a misspelt name would leave the archive unchanged, and a test could pass
    // without trying what it is for.
    QVERIFY(bytes.contains(from));
    // A zip archive holds each name twice, in the entry's local header and in the central
    // directory. Replacing every occurrence keeps the two in agreement.
    bytes.replace(from, to);
    // readAll leaves the position at the end, so without the seek the patched copy would be
    // appended. As the size is unchanged, writing from the start covers the old bytes exactly.
    file.seek(0);
    file.write(bytes);
}

} // namespace

class ArchiveTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Plate 1 has CRLF line ends and the file name has a blank, so a read that converts text or a
    // path split at blanks would show up as a difference.
    void listsAndReadsEveryEntry() {
        QTemporaryDir dir;
        ThreeMf::Builder builder;
        auto plate = ThreeMf::PlateSpec::generated(1);
        GcodeGenerator::Spec crlf;
        crlf.crlf = true;
        plate.gcode = GcodeGenerator::generate(crlf);
        builder.plate(plate).plate(ThreeMf::PlateSpec::generated(2));
        const QString path = builder.write(dir.filePath("two plates.gcode.3mf"));

        const Archive archive(fileUrl(path));
        const auto expected = builder.entries();
        // The count catches an additional entry, which the loop below would pass over since it
        // looks up only the expected names.
        QCOMPARE(archive.names().size(), qsizetype(expected.size()));
        for (const auto& [name, bytes] : expected) {
            QVERIFY2(archive.contains(name), qPrintable(name));
            QCOMPARE(archive.data(name), bytes);
        }
    }

    // Sizes as the directory declares them, for names with blanks too; a
    // bounded read stops at its limit whatever the directory says.
    void declaredSizesAndBoundedReads() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sizes.3mf");
        zipEntries(path, {{" lead", "abc"}, {"a b/x y.txt", QByteArray(5000, 'x')}, {"plain", "12"}});
        const auto sizes = Archive::declaredSizes(path);
        // operator[] gives 0 for a name that is not in the map. None of the three sizes is 0, so a
        // name lost in the listing fails its comparison.
        std::map<QString, qint64> byName(sizes.begin(), sizes.end());
        QCOMPARE(byName[" lead"], qint64(3));
        QCOMPARE(byName["a b/x y.txt"], qint64(5000));
        QCOMPARE(byName["plain"], qint64(2));

        const Archive archive(fileUrl(path));
        QCOMPARE(archive.declaredSize("a b/x y.txt"), std::optional<qint64>(5000));
        QCOMPARE(archive.declaredSize("missing"), std::nullopt);
        // The limit is inclusive: 5000 bytes pass under a limit of 5000, while 4999 throws the
        // text the caller gave.
        QCOMPARE(archive.data("a b/x y.txt", 5000, "too large"), QByteArray(5000, 'x'));
        QCOMPARE(errorOf([&] { archive.data("a b/x y.txt", 4999, "too large"); }), QString("too large"));

        // A directory that understates the size does not widen the bound.
        QVERIFY(ZipPatch::setDeclaredSize(path, "a b/x y.txt", 10));
        // A new Archive is built after the patch, so that what it knows of the directory comes
        // from the altered file.
        const Archive patched(fileUrl(path));
        QCOMPARE(patched.declaredSize("a b/x y.txt"), std::optional<qint64>(10));
        // The declared 10 is below 4999, so a check of the directory alone would let this read
        // through. The 5000 bytes that really come out must trip the limit.
        QCOMPARE(errorOf([&] { patched.data("a b/x y.txt", 4999, "too large"); }), QString("too large"));
    }

    // Every read gives the entry's own bytes whatever sizes the directory
    // declares, also when it moves bytes from one entry to another (the sum
    // kept, every CRC still true, so unzip's test finds nothing wrong).
    void readsIgnoreDeclaredSizes_data() {
        QTest::addColumn<qint64>("bb");    // declared for "b b"; -1: as stored
        QTest::addColumn<qint64>("large"); // declared for "large"; -1: as stored
        QTest::newRow("honest directory") << qint64(-1) << qint64(-1);
        QTest::newRow("understated size") << qint64(3) << qint64(-1);
        QTest::newRow("overstated size") << qint64(9000) << qint64(-1);
        // 1044 bytes move from "large" to "b b": 6044 and 68956 are declared where 5000 and 70000
        // are stored. Both pairs add up to 75000, so comparing totals cannot reveal the change.
        QTest::newRow("bytes moved between entries") << qint64(5000 + 1044) << qint64(70000 - 1044);
    }
    // Reads the same five entries in three ways, whole, streamed and held, with the directory
    // altered as the row says. The names include a leading blank, a leading dash and a star, and
    // one entry is empty, since each could go wrong when names are passed to a tool or output is
    // split up.
    void readsIgnoreDeclaredSizes() {
        QFETCH(qint64, bb);
        QFETCH(qint64, large);
        QTemporaryDir dir;
        const QString path = dir.filePath("held [1].3mf");
        const std::map<QString, QByteArray> entries{{" lead", "abc"},
                                                    {"b b", QByteArray(5000, 'b')},
                                                    {"empty", QByteArray()},
                                                    {"-dash*", "wild"},
                                                    {"large", QByteArray(70000, 'l')}};
        zipEntries(path, entries);
        if (bb >= 0)
            QVERIFY(ZipPatch::setDeclaredSize(path, "b b", quint32(bb)));
        if (large >= 0)
            QVERIFY(ZipPatch::setDeclaredSize(path, "large", quint32(large)));
        QProcess test;
        // Input ends at once, so unzip cannot sit waiting for an answer until waitForFinished
        // gives up.
        test.setStandardInputFile(QProcess::nullDevice());
        test.start("/usr/bin/unzip", {"-tqq", path});
        QVERIFY(test.waitForFinished());
        // Shows that unzip itself accepts the altered archive, so a correct read below cannot be
        // owed to the tool's having refused the wrong sizes.
        QCOMPARE(test.exitCode(), 0);

        const Archive archive(fileUrl(path));
        for (const auto& [name, bytes] : entries) {
            QCOMPARE(archive.data(name), bytes);
            QByteArray streamed;
            // The pieces are joined before comparing, so the check holds however stream divides an
            // entry.
            archive.stream(name, [&streamed](QByteArrayView piece) { streamed += piece; });
            QCOMPARE(streamed, bytes);
        }
        QCOMPARE(errorOf([&] { archive.data(" lead", 2, "too large"); }), QString("too large"));
        QCOMPARE(errorOf([&] { archive.data("missing"); }), QString("3MF 缺少 missing。"));

        // Several entries held out of one call, each from a file of its own,
        // are read again without a tool; an entry over the bound stops the
        // call and none is held.
        const QStringList names{" lead", "b b", "empty", "-dash*", "missing"};
        // hold is called on copies. The check on overrun further down needs a copy that starts
        // with nothing held, whatever this one has taken in.
        Archive held = archive;
        // The four entries present have 3, 5000, 0 and 4 bytes, well within 65536. "missing" is in
        // the list too: hold must pass over it without throwing, and held must then say no.
        held.hold(names, 65536);
        // The counter is read after hold and again after the four reads. An equal value proves
        // that the bytes came from what was held and that no tool was run again.
        const quint64 started = Archive::toolsStarted();
        for (const QString& name : names.first(4))
            QCOMPARE(held.data(name), entries.at(name));
        QCOMPARE(Archive::toolsStarted(), started);
        QVERIFY(!held.held("missing"));
        Archive overrun = archive;
        // "large" comes last and has 70000 bytes against the bound of 65536. The entries listed
        // before it would fit, yet they must not stay held either.
        overrun.hold(QStringList(names) << "large", 65536);
        for (const QString& name : names)
            QVERIFY(!overrun.held(name));
    }

    // A listed name that leads out of the folder the entries come out into
    // is never read there; read on its own, it gives the entry it names.
    void heldNamesStayInside_data() {
        QTest::addColumn<QByteArray>("stored"); // zipped under this name, then renamed
        QTest::addColumn<QByteArray>("name");
        // The entry is zipped under a harmless name, because a file called "../secret" would land
        // outside the folder being zipped. Stored and final names have equal lengths, as
        // patchNames requires.
        QTest::newRow("parent") << QByteArray("xx/secret") << QByteArray("../secret");
        // Going into "a" and then up twice ends one level above the start, so a check of only the
        // first component would miss it.
        QTest::newRow("parent further in") << QByteArray("a/xx/xx/secret") << QByteArray("a/../../secret");
        QTest::newRow("absolute") << QByteArray("xsecret") << QByteArray("/secret");
    }
    void heldNamesStayInside() {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, name);
        const TestSupport::OwnTemporaryFolder temporary;
        // A decoy with the entry's last name but other contents. If a read followed the stored
        // path out to this file, data would give "outside the archive" and the comparison would
        // fail.
        QFile outside(temporary.path() + "/secret");
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write("outside the archive");
        outside.close();
        const QString path = temporary.besides("names.3mf");
        zipEntries(path, {{QString::fromLatin1(stored), "the entry"}});
        patchNames(path, stored, name);

        Archive archive(fileUrl(path));
        QVERIFY(archive.contains(QString::fromLatin1(name)));
        // The test does not ask whether the entry was held. It asks only that hold does not throw
        // and that data gives the right bytes afterwards.
        archive.hold({QString::fromLatin1(name)}, 65536);
        QCOMPARE(archive.data(QString::fromLatin1(name)), QByteArray("the entry"));
    }

    // An entry stored as a link is given as unzip reads it to memory (the
    // link's text), never as the file it points at.
    void apartReadsNoLinkTarget() {
        QTemporaryDir dir;
        QFile secret(dir.filePath("secret"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("not in the archive");
        secret.close();
        QVERIFY(QDir().mkpath(dir.filePath("tree")));
        // The link points at the absolute path of the secret file, so following it would work from
        // whatever folder it came out into.
        QVERIFY(QFile::link(secret.fileName(), dir.filePath("tree/link")));
        QProcess zip;
        // Run from inside the tree, zip stores the entry as plain "link", with no folder before
        // it.
        zip.setWorkingDirectory(dir.filePath("tree"));
        zip.setStandardInputFile(QProcess::nullDevice());
        // -y: the link itself is stored.
        zip.start("/usr/bin/zip", {"-q", "-y", "-X", dir.filePath("links.3mf"), "link"});
        QVERIFY(zip.waitForFinished());
        QCOMPARE(zip.exitCode(), 0);

        Archive archive(fileUrl(dir.filePath("links.3mf")));
        archive.hold({"link"}, 65536);
        // For a stored link the entry's data is the target path, so the expected bytes are the
        // file name in the encoding used on disk.
        QCOMPARE(archive.data("link"), QFile::encodeName(secret.fileName()));
    }

    // The 22 bytes are the least a zip archive can have: a four-byte signature and 18 zero bytes,
    // which declare no entries and no comment. Opening it must give an empty set and not an
    // exception.
    void emptyArchiveHasNoNames() {
        QTemporaryDir dir;
        QFile file(dir.filePath("empty.3mf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The end-of-central-directory record alone: a valid archive without entries.
        file.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
        file.close();
        const Archive archive(fileUrl(file.fileName()));
        QVERIFY(archive.names().isEmpty());
    }

    void failures_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a zip") << "garbage"
                                   << "读取或打包 3MF 失败（unzip 9）。";
        // No branch in failures() matches "missing", so nothing is written at the path.
        QTest::newRow("no such file") << "missing"
                                      << "找不到 3MF 文件。";
        // unzip would read "broken.3mf.zip" for a missing "broken.3mf".
        QTest::newRow("missing beside its zip") << "missing beside zip"
                                                << "找不到 3MF 文件。";
        // unzip would wait on a FIFO for ever.
        QTest::newRow("fifo") << "fifo"
                              << "所选的 3MF 不是普通文件。";
        QTest::newRow("folder") << "folder"
                                << "所选的 3MF 不是普通文件。";
        QTest::newRow("dangling link") << "dangling link"
                                       << "找不到 3MF 文件。";
        QTest::newRow("name listed twice") << "duplicate"
                                           << "3MF 中有重复文件条目。";
        QTest::newRow("name not UTF-8") << "latin"
                                        << "无法读取 3MF 文件目录。";
        QTest::newRow("entry not listed") << "unlisted"
                                          << "3MF 缺少 Metadata/slice_info.config。";
    }

    void failures() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath("broken.3mf");
        if (kind == "garbage") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("; HEADER_BLOCK_START\nnot an archive\n");
        } else if (kind == "duplicate") {
            zipEntries(path,
                       {{"Metadata/slice_info.configA", "one"}, {"Metadata/slice_info.configB", "two"}});
            // Both entries now carry the name the test asks for, and Archive must refuse instead
            // of choosing between "one" and "two".
            patchNames(path, "slice_info.configB", "slice_info.configA");
        } else if (kind == "latin") {
            zipEntries(path, {{"Metadata/plate_1.gcodeX", "G28\n"}});
            // The byte 0xff never occurs in valid UTF-8, so the name cannot be decoded. It takes
            // the place of the one-byte "X", which keeps the length.
            patchNames(path, "plate_1.gcodeX", "plate_1.gcode\xff");
        } else if (kind == "unlisted") {
            zipEntries(path, {{"Metadata/plate_1.gcode", "G28\n"}});
        } else if (kind == "missing beside zip") {
            // The neighbour is a sound archive holding the wanted entry, so if it were read by
            // mistake the result would be "(no error)" instead of the expected message.
            zipEntries(path + ".zip", {{"Metadata/slice_info.config", "<config/>"}});
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(path));
        } else if (kind == "dangling link") {
            QVERIFY(QFile::link(dir.filePath("gone.3mf"), path));
        }
        // Opening and reading stand in one call, so the row's message counts whichever of the two
        // throws it.
        QCOMPARE(errorOf([&] { Archive(fileUrl(path)).data("Metadata/slice_info.config"); }), message);
    }

    // unzip reads the archive's last path component and entry names as
    // patterns; each must still name exactly one file and one entry.
    void namesAreLiteral_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("neighbour");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("entryNeighbour");
        // Each neighbour is a name the pattern would match: "[v2]" stands for one character, v or
        // 2, so "Benchy [v2].3mf" taken as a pattern finds "Benchy 2.3mf".
        QTest::newRow("brackets") << "Benchy [v2].3mf"
                                  << "Benchy 2.3mf"
                                  << "Metadata/plate_[1].png"
                                  << "Metadata/plate_1.png";
        QTest::newRow("star") << "x*y.3mf"
                              << "xay.3mf"
                              << "Metadata/a*b"
                              << "Metadata/acb";
        QTest::newRow("question mark") << "q?.3mf"
                                       << "qz.3mf"
                                       << "Metadata/q?"
                                       << "Metadata/qz";
        // On disk the name has a single backslash. If it is dropped as an escape and "[d]" is read
        // as a pattern, the result is the neighbour "cd.3mf".
        QTest::newRow("backslash and bracket") << "c\\[d].3mf"
                                               << "cd.3mf"
                                               << "Metadata/back\\slash"
                                               << "Metadata/backslash";
        // To unzip "-x" is the switch that excludes entries, so the entry name must not reach it
        // in a form it takes for an option.
        QTest::newRow("leading dash") << "-x.3mf"
                                      << "x.3mf"
                                      << "-x"
                                      << "x";
        QTest::newRow("bracket in folder") << "dir[1]/f.3mf"
                                           << "dir1/f.3mf"
                                           << "[Content_Types].xml"
                                           << "C";
    }

    void namesAreLiteral() {
        QFETCH(QString, fileName);
        QFETCH(QString, neighbour);
        QFETCH(QString, entry);
        QFETCH(QString, entryNeighbour);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        const QString other = dir.filePath(neighbour);
        // The last row puts its files into subfolders, which must exist before zip can write
        // there. For the other rows the folder is already present and the call changes nothing.
        QDir().mkpath(QFileInfo(path).path());
        QDir().mkpath(QFileInfo(other).path());
        // Listed in this order, the neighbour comes first for unzip's folder scan.
        zipEntries(other, {{entry, "wrong file"}, {entryNeighbour, "wrong file"}});
        // Both archives list the same two names and differ only in contents, so the bytes alone
        // tell which file and which entry were read.
        zipEntries(path, {{entry, "the entry"}, {entryNeighbour, "the neighbour entry"}});

        const Archive archive(fileUrl(path));
        QCOMPARE(archive.names(), (QSet<QString>{entry, entryNeighbour}));
        QCOMPARE(archive.data(entry), QByteArray("the entry"));
        QCOMPARE(archive.data(entryNeighbour), QByteArray("the neighbour entry"));
    }

    // Default options from the environment must not change what is listed or read.
    void environmentDoesNotChangeTheTools_data() {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("UNZIP text conversion") << QByteArray("UNZIP") << QByteArray("-aa");
        QTest::newRow("UNZIPOPT text conversion") << QByteArray("UNZIPOPT") << QByteArray("-aa");
        QTest::newRow("UNZIP zipinfo mode") << QByteArray("UNZIP") << QByteArray("-Z");
        QTest::newRow("ZIPINFO long listing") << QByteArray("ZIPINFO") << QByteArray("-l");
        QTest::newRow("ZIPINFOOPT") << QByteArray("ZIPINFOOPT") << QByteArray("-v");
    }

    void environmentDoesNotChangeTheTools() {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QTemporaryDir dir;
        // Text conversion would turn each CRLF into a single line feed and shrink these 10 bytes
        // to 8, so the comparison below notices it.
        const QByteArray crlf = "G28\r\nM84\r\n";
        const QString path = dir.filePath("crlf.3mf");
        zipEntries(path, {{"Metadata/plate_1.gcode", crlf}});
        qputenv(variable.constData(), value);
        // A failed QCOMPARE returns from the function early. The guard still clears the variable
        // then, so it cannot affect the tests that follow.
        const auto restore = qScopeGuard([&] { qunsetenv(variable.constData()); });
        const Archive archive(fileUrl(path));
        QCOMPARE(archive.names(), QSet<QString>{"Metadata/plate_1.gcode"});
        QCOMPARE(archive.data("Metadata/plate_1.gcode"), crlf);
    }

    // Status 5 is reported as lack of memory, a passing failure, in failedReadsArePassing. Here
    // the entry is encrypted, so the same status must give the plain tool error and must not count
    // as passing.
    void encryptedEntryFailsWithoutWaiting() {
        QTemporaryDir dir;
        QFile plain(dir.filePath("secret.gcode"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("G28\n");
        plain.close();
        QProcess zip;
        zip.setWorkingDirectory(dir.path());
        // -P hands the password over on the command line, so zip does not prompt for it.
        zip.start("/usr/bin/zip", {"-q", "-P", "password", "locked.3mf", "secret.gcode"});
        QVERIFY(zip.waitForFinished());
        QCOMPARE(zip.exitCode(), 0);
        const Archive archive(fileUrl(dir.filePath("locked.3mf")));
        // unzip answers as it does when it lacks memory; the listing tells.
        std::optional<PlateError> failure;
        // The exception is kept whole, not reduced to its text by errorOf, because isPassing is
        // checked as well.
        try {
            archive.data("secret.gcode");
        } catch (const PlateError& error) {
            failure = error;
        }
        QVERIFY(failure);
        QCOMPARE(failure->message(), QString("读取或打包 3MF 失败（unzip 5）。"));
        QVERIFY(!failure->isPassing());
    }

    // unzip ends alike for a damaged file and one whose reading failed, and
    // ends well when its output could not be written: only a file read whole
    // is refused for what it holds. Everything else is a passing failure
    // that says why, in words, and names the file.
    void failedReadsArePassing_data() {
        QTest::addColumn<QString>("when");   // the call the stand-in fails
        QTest::addColumn<QString>("script"); // what it does then
        QTest::addColumn<int>("readError");  // fails the reading through
        QTest::addColumn<bool>("passing");
        QTest::addColumn<QString>("message");
        // Whether the program reads the file through itself: only where
        // unzip's status leaves its verdict open.
        QTest::addColumn<bool>("readsThrough");
        const QString eio = "无法读取切片 slice.3mf：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。";
        // unzip's own status says only that something went wrong. The program then reads the file
        // itself, that read fails with EIO, and the message names the disk instead of the status.
        QTest::newRow("I/O error under the listing") << "-Z"
                                                     << "exit 9" << EIO << true << eio << true;
        QTest::newRow("I/O error under an entry") << "-p"
                                                  << "exit 3" << EIO << true << eio << true;
        QTest::newRow("share timed out")
            << "-p"
            << "exit 9" << ETIMEDOUT << true << "无法读取切片 slice.3mf：等待磁盘或网络位置超时。" << true;
        QTest::newRow("stick pulled") << "-Z"
                                      << "exit 2" << ENODEV << true
                                      << "无法读取切片 slice.3mf：磁盘已断开（U盘被拔出、它的驱动已停止，"
                                         "或网络位置不再应答）。"
                                      << true;
        QTest::newRow("card taken out")
            << "-p"
            << "exit 9" << ENOMEDIUM << true
            << "无法读取切片 slice.3mf：读卡器或驱动器里没有磁盘（存储卡或光盘已取出）。" << true;
        QTest::newRow("share reset")
            << "-Z"
            << "exit 9" << ECONNRESET << true
            << "无法读取切片 slice.3mf：网络位置不再应答（网络已断开，或对方已关闭）。" << true;
        // The same status 9 as in the rows above, but the file reads through without error, so the
        // fault lies in its contents. This is the one row where the failure is not passing.
        QTest::newRow("damaged, read whole")
            << "-p"
            << "exit 9" << 0 << false << "读取或打包 3MF 失败（unzip 9）。" << true;
        // mkdir succeeds only while the folder does not exist, so the folder serves as a mark: the
        // first matching call exits 9 and later ones go past the if.
        QTest::newRow("failed once, then read whole")
            << "-p"
            << "if mkdir \"$0.once\" 2>/dev/null; then exit 9; fi" << 0 << true
            << "无法读取切片 slice.3mf：读取时 unzip 报告出错（状态 9），再读一次却无误，请稍后再试。"
            << true;
        // $$ is the shell's own process id, so the tool ends by a signal and not with a status.
        // That says nothing about the file, which is therefore not read through.
        QTest::newRow("killed") << "-p"
                                << "kill -9 $$" << 0 << true
                                << "无法读取切片 slice.3mf：读取它的 unzip 被中止（信号 9）。" << false;
        QTest::newRow("terminated under the listing")
            << "-Z"
            << "kill -15 $$" << 0 << true << "无法读取切片 slice.3mf：读取它的 unzip 被中止（信号 15）。"
            << false;
        // unzip uses statuses 4 to 7 for failed memory allocations. They settle the cause, so the
        // file is not read through.
        for (int status : {4, 5, 6, 7})
            QTest::addRow("no memory, status %d", status)
                << "-p" << QString("exit %1").arg(status) << 0 << true << "无法读取切片 slice.3mf：内存不足。"
                << false;
        QTest::newRow("tool could not load")
            << "-Z"
            << "exit 127" << 0 << true << "无法读取切片 slice.3mf：读取它的 unzip 异常结束（状态 127）。"
            << false;
        // A success status with no output must not pass for an archive without entries; compare
        // emptyArchiveHasNoNames, where the empty result is right.
        QTest::newRow("listing lost")
            << "-Z"
            << "exit 0" << 0 << true << "无法读取切片 slice.3mf：unzip 列出的文件目录没有完整传回本程序。"
            << false;
        // sed strips the name but leaves its line, and does so for every -Z call, so no listing
        // can supply it. With only the long listing affected the name is recovered, as
        // nameLostFromTheLongListing shows.
        QTest::newRow("a name lost from both listings")
            << "-Z"
            << "/usr/bin/unzip \"$@\" | sed 's/Metadata.slice_info.config$//'; exit 0" << 0 << true
            << "无法读取切片 slice.3mf：unzip 列出的文件目录没有完整传回本程序。" << false;
        QTest::newRow("listing cut short")
            << "-Z"
            << "/usr/bin/unzip \"$@\" | head -n 2; exit 0" << 0 << true
            << "无法读取切片 slice.3mf：unzip 列出的文件目录没有完整传回本程序。" << false;
        // Only the first read is cut, to 10 bytes with status 0, so the shortfall has to be
        // noticed from the bytes and not from the status.
        QTest::newRow("entry cut short once")
            << "-p"
            << "if mkdir \"$0.once\" 2>/dev/null; then "
               "/usr/bin/unzip \"$@\" | head -c 10; exit 0; fi"
            << 0 << true << "无法读取切片 slice.3mf：unzip 读出的内容没有完整传回本程序。" << false;
    }

    // Runs each row twice at most: first for an entry that is required, where every fault must be
    // reported, then for a picture read through dataWithin, where only passing failures may be.
    void failedReadsArePassing() {
        QFETCH(QString, when);
        QFETCH(QString, script);
        QFETCH(int, readError);
        QFETCH(bool, passing);
        QFETCH(QString, message);
        QFETCH(bool, readsThrough);
        QTemporaryDir dir;
        const QString path = dir.filePath("slice.3mf");
        zipEntries(path, {{"Metadata/slice_info.config", QByteArray(3000, 'c')},
                          {"Metadata/plate_1.gcode", "G28\n"},
                          {"Metadata/plate_1.png", QByteArray(300, 'p')}});
        {
            // The inner block ends this object's life before the second one is set up, so the two
            // never overlap and reads() covers the first attempt alone.
            const TestSupport::FailingUnzip unzip(when, script, readError);
            std::optional<PlateError> failure;
            try {
                Archive(fileUrl(path)).data("Metadata/slice_info.config");
            } catch (const PlateError& error) {
                failure = error;
            }
            QVERIFY(failure);
            QCOMPARE(failure->message(), message);
            QCOMPARE(failure->isPassing(), passing);
            QCOMPARE(unzip.reads() > 0, readsThrough);
        }
        // A thumbnail goes without for its own faults only.
        if (when == "-p") {
            const TestSupport::FailingUnzip unzip(when, script, readError);
            const Archive archive(fileUrl(path));
            // The picture's 300 bytes lie within the limit of 1000, so size is not what fails. For
            // the damaged row dataWithin must not throw; a passing failure still comes out with
            // its message.
            QCOMPARE(errorOf([&] { archive.dataWithin("Metadata/plate_1.png", 1000); }),
                     passing ? message : QString("(no error)"));
        }
    }

    // A name lost from the long listing leaves its line whole but for the
    // name: the entries are named by the names-only listing instead.
    void nameLostFromTheLongListing() {
        QTemporaryDir dir;
        const QString path = dir.filePath("slice.3mf");
        zipEntries(path, {{"Metadata/slice_info.config", "<config/>"}, {"Metadata/plate_1.gcode", "G28\n"}});
        // The second argument tells the listings apart: only the call with -l has the name
        // removed, while the names-only listing goes past the if unaltered.
        const TestSupport::FailingUnzip unzip("-Z", "if [ \"$2\" = -l ]; then /usr/bin/unzip \"$@\" | sed "
                                                    "'s/ Metadata.slice_info.config$/ /'; exit 0; fi");
        const Archive archive(fileUrl(path));
        QCOMPARE(archive.names(), (QSet<QString>{"Metadata/slice_info.config", "Metadata/plate_1.gcode"}));
        QCOMPARE(archive.data("Metadata/slice_info.config"), QByteArray("<config/>"));
    }

    void runReportsHowTheToolEnded_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("outputSize");
        // What a tool writes to standard error must not be mixed into the output, so the size
        // stays 0.
        QTest::newRow("standard error only") << "echo complaint >&2"
                                             << "" << 0;
        // Three million bytes fill the pipe many times over. run must take the output while the
        // tool is still writing, or each would wait for the other.
        QTest::newRow("more than a pipe holds") << "head -c 3000000 /dev/zero"
                                                << "" << 3000000;
        // "partial" was written before the failure, yet run throws instead of returning it, so the
        // caller's output stays empty.
        QTest::newRow("exit status") << "echo partial; exit 3"
                                     << "读取或打包 3MF 失败（sh 3）。" << 0;
        QTest::newRow("signal") << "kill -9 $$"
                                << "读取或打包 3MF 失败（sh 9）。" << 0;
        // read meets the end of input at once and leaves the variable empty, so the output is "[]"
        // and a line feed, 3 bytes.
        QTest::newRow("reads no terminal") << "read answer; echo \"[$answer]\""
                                           << "" << 3;
    }

    void runReportsHowTheToolEnded() {
        QFETCH(QString, script);
        QFETCH(QString, message);
        QFETCH(int, outputSize);
        QByteArray output;
        const QString error = errorOf([&] { output = Archive::run("/bin/sh", {"-c", script}); });
        QCOMPARE(error, message.isEmpty() ? QStringLiteral("(no error)") : message);
        QCOMPARE(output.size(), outputSize);
    }

    // A tool stopped at its size limit dies of a signal that leaves a core
    // file where core files are allowed: tools run with none allowed,
    // whatever the program's own limit.
    void toolsRunWithoutCoreFiles() {
        struct rlimit own;
        QCOMPARE(::getrlimit(RLIMIT_CORE, &own), 0);
        // With a hard limit of 0 an ordinary process cannot raise the soft one, and the child
        // would print 0 whether or not run set it.
        if (own.rlim_max == 0)
            QSKIP("core files cannot be allowed here");
        // Only the soft limit goes up, to the hard one. The hard limit stays as it was, so the
        // guard below can put back the original pair.
        const struct rlimit allowed { own.rlim_max, own.rlim_max };
        QCOMPARE(::setrlimit(RLIMIT_CORE, &allowed), 0);
        const auto restore = qScopeGuard([&own] { ::setrlimit(RLIMIT_CORE, &own); });
        QCOMPARE(Archive::run("/bin/sh", {"-c", "ulimit -c"}), QByteArray("0\n"));
    }

    void runUsesTheWorkingDirectory() {
        QTemporaryDir dir;
        // pwd -P prints the path with links resolved, and the temporary folder may itself lie
        // behind a link, so the expected path is resolved too.
        const QString canonical = QFileInfo(dir.path()).canonicalFilePath();
        QCOMPARE(Archive::run("/bin/pwd", {"-P"}, dir.path()), canonical.toUtf8() + "\n");
        // With no folder given, the tool runs in the program's own current directory.
        QCOMPARE(Archive::run("/bin/pwd", {"-P"}), QDir::current().canonicalPath().toUtf8() + "\n");
    }

    // The exact text depends on the system, so the test only requires a message that is not empty,
    // is not errorOf's mark for success and does not claim that a tool ran and failed.
    void runThrowsThePlatformErrorWhenTheToolIsMissing() {
        const QString error = errorOf([] { Archive::run("/nonexistent/unzip", {}); });
        QVERIFY(!error.isEmpty());
        QVERIFY(error != "(no error)");
        QVERIFY(!error.startsWith("读取或打包 3MF 失败"));
    }
};

// The guiless main sets up a core application only, so the tests run without a display.
QTEST_GUILESS_MAIN(ArchiveTest)
#include "tst_archive.moc"
