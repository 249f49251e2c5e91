#include "composer/converter.h"
#include "composer/durable.h"
#include "composer/platerror.h"
#include "composer/workfolder.h"
#include "data/filehelpers.h"
#include "data/slicelibrary.h"
#include "support/testsupport.h"
#include "support/threemfbuilder.h"

#include <QDirIterator>
#include <QtTest>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString notASlice = QStringLiteral("请选择 Bambu Studio 导出的 3MF 切片。");
const QString emptyFolder = QStringLiteral("文件夹里没有 3MF 文件。");

// Writes a one-plate slice; `seconds` makes files of one test differ.
QString makeSlice(const QString& path, int seconds = 2882, bool brokenChecksum = false) {
    QDir().mkpath(QFileInfo(path).path());
    ThreeMf::PlateSpec plate = ThreeMf::PlateSpec::generated(1);
    plate.prediction = QString::number(seconds);
    if (brokenChecksum)
        plate.md5 = QByteArray(32, '0');
    return ThreeMf::Builder().plate(plate).write(path);
}

// A copy of `slice` whose zip comment holds `number`: a file of its own
// digest that unzip reads exactly like the original. The builder writes no
// comment, so the last two bytes are the comment's length.
QString variantOf(const QString& slice, int number, const QString& path) {
    QFile in(slice);
    if (!in.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(slice));
    QByteArray bytes = in.readAll();
    const QByteArray comment = QByteArray::number(number);
    bytes[bytes.size() - 2] = char(comment.size());
    bytes += comment;
    FileHelpers::writeAtomically(path, bytes);
    return path;
}

QUrl url(const QString& path) {
    return QUrl::fromLocalFile(path);
}

// Entry folders under the library's "Files".
QStringList storedFolders(const SliceLibrary& library) {
    return QDir(library.root() + "/Files").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A library of `count` entries that each hold a copy of `file`, its index
// written.
SliceCatalog storeCopies(const SliceLibrary& library, const QString& file, int count) {
    SliceCatalog catalog;
    const QString name = QFileInfo(file).fileName();
    for (int i = 0; i < count; ++i) {
        SavedSlice entry;
        entry.id = QUuid::createUuid();
        entry.filename = name;
        entry.fingerprint = FileHelpers::sha256OfFile(file);
        QDir().mkpath(library.storedFolder(entry.id));
        if (!QFile::copy(file, library.storedFolder(entry.id) + "/" + name))
            qFatal("cannot copy %s", qPrintable(file));
        catalog.entries.push_back(entry);
    }
    QDir().mkpath(library.root());
    FileHelpers::writeAtomically(library.index(), catalog.encoded());
    return catalog;
}

// What the process holds in memory now.
qint64 residentBytes() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    }
    return 0;
}

struct Setup {
    QTemporaryDir dir;
    QString source = dir.path() + "/in";
    SliceLibrary library{dir.path() + "/Current/Library"};
};

} // namespace

class SliceImportTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sameFileTwiceIsStoredOnce() {
        Setup s;
        const QString file = makeSlice(s.source + "/盒子.gcode.3mf");
        const CatalogImport first =
            s.library.importFiles({url(file), url(file)}, false, std::nullopt, std::nullopt);
        QCOMPARE(first.added, 1);
        QCOMPARE(first.duplicates, 1);
        QVERIFY(first.rejected.isEmpty());
        QCOMPARE(first.catalog.entries.size(), size_t(1));
        const SavedSlice& entry = first.catalog.entries.front();
        QCOMPARE(first.matchedIDs, (QList<QUuid>{entry.id, entry.id}));
        QCOMPARE(storedFolders(s.library), QStringList{Json::uuidText(entry.id)});
        QCOMPARE(entry.filename, QString("盒子.gcode.3mf"));
        QCOMPARE(entry.fingerprint, FileHelpers::sha256OfFile(file));
        QCOMPARE(entry.seconds, 2882);
        QVERIFY(!entry.bundled && !entry.categoryID && entry.preview);
        QVERIFY(s.library.plateCache().contains(entry.id));
        QCOMPARE(Json::decodeDocument<SliceCatalog>(FileHelpers::readAll(s.library.index())), first.catalog);

        // Already in the library in another category: matched, left where it is.
        const QUuid other = s.library.saveCategory(std::nullopt, "另一类").second;
        const CatalogImport again = s.library.importFiles({url(file)}, false, other, std::nullopt);
        QCOMPARE(again.added, 0);
        QCOMPARE(again.duplicates, 1);
        QCOMPARE(again.matchedIDs, QList<QUuid>{entry.id});
        QVERIFY(!again.catalog.entries.front().categoryID);
        QCOMPARE(storedFolders(s.library).size(), 1);
    }

    // Files are read side by side, but every outcome is the one of reading
    // them one after the other: duplicates count against the first file with
    // those bytes, rejections and new entries keep the given order, and no
    // folder is left for a file that was not kept.
    void outcomesFollowTheGivenOrder() {
        Setup s;
        const QString base = makeSlice(s.source + "/base.3mf", 1);
        const QString broken = makeSlice(s.source + "/broken.3mf", 2, true);
        const QString present = variantOf(base, 0, s.source + "/present.3mf");
        const QUuid presentID =
            s.library.importFiles({url(present)}, false, std::nullopt, std::nullopt).matchedIDs.front();
        QString brokenReason;
        try {
            Converter::load(url(broken), true);
        } catch (const PlateError& error) {
            brokenReason = error.message();
        }
        QVERIFY(!brokenReason.isEmpty());
        FileHelpers::writeAtomically(s.source + "/notes.txt", "text");

        // Enough files to pass through the workers' window several times.
        QList<QUrl> urls{url(variantOf(base, 1, s.source + "/v1.3mf")), url(broken),
                         url(variantOf(base, 2, s.source + "/v2.3mf")), url(s.source + "/v1.3mf"),
                         url(s.source + "/notes.txt")};
        for (int n = 3; n <= 40; ++n) {
            urls << url(variantOf(base, n, s.source + QString("/v%1.3mf").arg(n)));
            if (n % 9 == 0)
                urls << url(broken) << url(s.source + QString("/v%1.3mf").arg(n - 5));
        }
        urls << url(present) << url(broken) << url(s.source + "/v40.3mf");

        // The outcome of taking the files one after the other.
        QHash<QString, QString> firstWithDigest{{FileHelpers::sha256OfFile(present), "present.3mf"}};
        QStringList rejected, added, matchedNames;
        int duplicates = 0;
        for (const QUrl& file : std::as_const(urls)) {
            const QString name = file.fileName();
            if (name.endsWith(".txt")) {
                rejected << name + " · " + notASlice;
                continue;
            }
            if (name == "broken.3mf") {
                rejected << name + " · " + brokenReason;
                continue;
            }
            const QString digest = FileHelpers::sha256OfFile(file.toLocalFile());
            if (firstWithDigest.contains(digest)) {
                ++duplicates;
            } else {
                firstWithDigest.insert(digest, name);
                added << name;
            }
            matchedNames << firstWithDigest.value(digest);
        }

        const CatalogImport result = s.library.importFiles(urls, false, std::nullopt, std::nullopt);
        QCOMPARE(result.rejected, rejected);
        QCOMPARE(result.duplicates, duplicates);
        QCOMPARE(result.added, int(added.size()));
        QHash<QString, QUuid> idOf;
        QStringList entryNames;
        for (const SavedSlice& entry : result.catalog.entries) {
            idOf.insert(entry.filename, entry.id);
            entryNames << entry.filename;
        }
        QCOMPARE(entryNames, QStringList{"present.3mf"} + added);
        QCOMPARE(idOf.value("present.3mf"), presentID);
        QList<QUuid> matched;
        for (const QString& name : std::as_const(matchedNames))
            matched << idOf.value(name);
        QCOMPARE(result.matchedIDs, matched);
        QStringList folders;
        for (const QUuid& id : idOf)
            folders << Json::uuidText(id);
        folders.sort();
        QStringList stored = storedFolders(s.library);
        stored.sort();
        QCOMPARE(stored, folders);
        QCOMPARE(Json::decodeDocument<SliceCatalog>(FileHelpers::readAll(s.library.index())), result.catalog);
    }

    // The plates an import set aside for the queue are bounded in size,
    // however many files came; every entry still loads, from its file when
    // it was not kept.
    void platesSetAsideAreBounded() {
        const int pictureBytes = 1000000;
        const int extra = int(SliceLibrary::importedAsideBytes / pictureBytes) + 8; // files beyond the cache
        Setup s;
        ThreeMf::Builder builder;
        for (int number = 1; number <= 2; ++number) {
            ThreeMf::PlateSpec plate = ThreeMf::PlateSpec::generated(number);
            plate.prediction = "7";
            builder.plate(plate);
        }
        // The second plate's: the library's index keeps only the first one.
        builder.entry("Metadata/plate_2_small.png", QByteArray(pictureBytes, 'p'));
        QDir().mkpath(s.source);
        const QString base = builder.write(s.source + "/base.3mf");
        QList<QUrl> urls;
        for (int n = 1; n <= SliceLibrary::plateCacheLimit + extra; ++n)
            urls << url(variantOf(base, n, s.source + QString("/v%1.3mf").arg(n)));
        const CatalogImport result = s.library.importFiles(urls, false, std::nullopt, std::nullopt);
        QCOMPARE(result.added, int(urls.size()));
        const auto& aside = s.library.importedAside();
        QVERIFY(!aside.isEmpty());
        QCOMPARE(aside.begin()->back().preview->size(), pictureBytes);
        QVERIFY2(qint64(aside.size()) * pictureBytes <= SliceLibrary::importedAsideBytes,
                 qPrintable(QString::number(aside.size())));
        for (const QUuid& id : result.matchedIDs)
            QCOMPARE(s.library.loadPlates(id).front().seconds, 7);
        QVERIFY(s.library.importedAside().isEmpty());
    }

    // The queue loads the slices an import made right after it: none of
    // them is read from its file again, as long as they fit what is set
    // aside.
    void importedPlatesAreNotReadAgain() {
        Setup s;
        const QString base = makeSlice(s.source + "/base.3mf", 1);
        QList<QUrl> urls;
        for (int n = 1; n <= SliceLibrary::plateCacheLimit + 12; ++n)
            urls << url(variantOf(base, n, s.source + QString("/v%1.3mf").arg(n)));
        const CatalogImport result = s.library.importFiles(urls, false, std::nullopt, std::nullopt);
        QCOMPARE(result.added, int(urls.size()));
        for (const SavedSlice& entry : result.catalog.entries)
            FileHelpers::writeAtomically(s.library.storedFolder(entry.id) + "/" + entry.filename, "damaged");
        for (const QUuid& id : result.matchedIDs) {
            const std::vector<Plate> plates = s.library.loadPlates(id);
            QCOMPARE(plates.size(), size_t(1));
            QCOMPARE(plates.front().seconds, 1);
        }
        QVERIFY(s.library.plateCache().size() <= SliceLibrary::plateCacheLimit);
    }

    // Without a temporary folder to take a file's small entries apart in, an
    // import still stores the entry with its picture, and its plates keep
    // theirs when the library reads the file again.
    void entryKeepsItsPicturesWithoutATemporaryFolder_data() {
        QTest::addColumn<bool>("aFile");
        QTest::newRow("missing") << false;
        QTest::newRow("a file in its place") << true;
    }
    void entryKeepsItsPicturesWithoutATemporaryFolder() {
        QFETCH(bool, aFile);
        Setup s;
        QDir().mkpath(s.source);
        const QString file = ThreeMf::Builder()
                                 .plate(ThreeMf::PlateSpec::generated(1))
                                 .plate(ThreeMf::PlateSpec::generated(2))
                                 .write(s.source + "/two.gcode.3mf");
        const TestSupport::OwnTemporaryFolder temporary;
        QVERIFY(QDir(temporary.path()).removeRecursively());
        if (aFile)
            FileHelpers::writeAtomically(temporary.path(), "not a folder");

        const CatalogImport result = s.library.importFiles({url(file)}, false, std::nullopt, std::nullopt);
        QCOMPARE(result.added, 1);
        QCOMPARE(result.catalog.entries.front().preview, std::optional(ThreeMf::picture(1, true)));
        s.library.invalidate();
        for (const Plate& plate : s.library.loadPlates(result.matchedIDs.front()))
            QCOMPARE(plate.preview, std::optional(ThreeMf::picture(plate.number, true)));
    }

    void refusedFilesLeaveNothing_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason"); // empty: the composer's own message
        QTest::newRow("text file") << "a.txt" << notASlice;
        QTest::newRow("zip") << "b.zip" << notASlice;
        QTest::newRow("backslash in the name")
            << "c\\d.3mf"
            << "文件名含有反斜杠或控制字符，或长度超过 255 字节，请改名后再导入。";
        QTest::newRow("control character in the name")
            << "e\x01.3mf"
            << "文件名含有反斜杠或控制字符，或长度超过 255 字节，请改名后再导入。";
        QTest::newRow("fails verification") << "f.3mf"
                                            << "";
    }

    void refusedFilesLeaveNothing() {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        Setup s;
        const QString file = makeSlice(s.source + "/" + name, 100, reason.isEmpty());
        if (reason.isEmpty()) {
            // Only the G-code check finds the damage: the plain read passes.
            QCOMPARE(Converter::load(url(file), false).size(), size_t(1));
            try {
                Converter::load(url(file), true);
                QFAIL("verification passed");
            } catch (const PlateError& error) {
                reason = error.message();
            }
        }
        const CatalogImport result = s.library.importFiles({url(file)}, false, std::nullopt, std::nullopt);
        QCOMPARE(result.rejected, QStringList{name + " · " + reason});
        QCOMPARE(result.added, 0);
        QVERIFY(result.matchedIDs.isEmpty());
        QVERIFY(storedFolders(s.library).isEmpty());
    }

    // A slice that could not be read is refused for now with the reason in
    // words, never for what it holds, and leaves nothing in the way of the
    // next import, which takes it.
    void unreadSliceIsSaidUnread_data() {
        QTest::addColumn<QString>("option"); // the unzip call that fails
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("readError");
        QTest::addColumn<QString>("reason");
        const QString eio = "无法读取切片 s.3mf：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。";
        QTest::newRow("listing's output lost")
            << "-Z"
            << "exit 0" << 0 << "无法读取切片 s.3mf：unzip 列出的文件目录没有完整传回本程序。";
        QTest::newRow("I/O error under the listing") << "-Z"
                                                     << "exit 9" << EIO << eio;
        QTest::newRow("I/O error under the G-code") << "-p"
                                                    << "exit 3" << EIO << eio;
        QTest::newRow("G-code cut short once")
            << "-p"
            << "if mkdir \"$0.once\" 2>/dev/null; then /usr/bin/unzip \"$@\" | head -c 100; exit 0; fi" << 0
            << "无法读取切片 s.3mf：unzip 读出的内容没有完整传回本程序。";
        QTest::newRow("unzip killed")
            << "-p"
            << "kill -9 $$" << 0 << "无法读取切片 s.3mf：读取它的 unzip 被中止（信号 9）。";
        QTest::newRow("unzip out of memory") << "-Z"
                                             << "exit 6" << 0 << "无法读取切片 s.3mf：内存不足。";
    }

    void unreadSliceIsSaidUnread() {
        QFETCH(QString, option);
        QFETCH(QString, script);
        QFETCH(int, readError);
        QFETCH(QString, reason);
        Setup s;
        const QString file = makeSlice(s.source + "/s.3mf");
        {
            const TestSupport::FailingUnzip unzip(option, script, readError);
            const CatalogImport result =
                s.library.importFiles({url(file)}, false, std::nullopt, std::nullopt);
            QCOMPARE(result.rejected, QStringList{"s.3mf · " + reason});
            QCOMPARE(result.added, 0);
            QVERIFY(storedFolders(s.library).isEmpty());
        }
        const CatalogImport again = s.library.importFiles({url(file)}, false, std::nullopt, std::nullopt);
        QVERIFY(again.rejected.isEmpty());
        QCOMPARE(again.added, 1);
    }

    // A slice that cannot be copied says which file could not be read or
    // stored, and why, in words: never the system's bare text, nor the
    // entry folder's name.
    void unreadableSourceIsSaidUnread() {
        Setup s;
        const QString file = makeSlice(s.source + "/s.3mf");
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0), 0);
        CatalogImport result;
        {
            const TestSupport::PermissionsHold permissions;
            result = s.library.importFiles({url(file)}, false, std::nullopt, std::nullopt);
        }
        QCOMPARE(result.rejected, QStringList{"s.3mf · 无法读取切片 s.3mf：当前用户没有读写它的权限。"});
        QVERIFY(storedFolders(s.library).isEmpty());
    }

    // Slice metadata nested a million levels deep: a 12 KB file that must be
    // refused like any other unreadable slice, with no stored copy left.
    void deeplyNestedMetadataIsRefused() {
        Setup s;
        QDir().mkpath(s.source);
        const QByteArray deep = QByteArray("<a>").repeated(1000000) + QByteArray("</a>").repeated(1000000);
        const QString file = ThreeMf::Builder()
                                 .plate(ThreeMf::PlateSpec::generated(1))
                                 .sliceInfo(deep)
                                 .write(s.source + "/deep.3mf");
        QVERIFY(QFileInfo(file).size() < 100000);
        const CatalogImport result = s.library.importFiles({url(file)}, false, std::nullopt, std::nullopt);
        QCOMPARE(result.rejected, QStringList{"deep.3mf · XML 文档嵌套层级过深，无法读取。"});
        QCOMPARE(result.added, 0);
        QVERIFY(storedFolders(s.library).isEmpty());
    }

    // Opening a FIFO to copy it would wait for a writer for ever.
    void fifoIsRefused() {
        Setup s;
        QDir().mkpath(s.source);
        const QString fifo = s.source + "/fifo.3mf";
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const CatalogImport result = s.library.importFiles({url(fifo)}, false, std::nullopt, std::nullopt);
        QCOMPARE(result.rejected, QStringList{"fifo.3mf · " + notASlice});
        QVERIFY(storedFolders(s.library).isEmpty());
        QVERIFY_THROWS_EXCEPTION(PlateError, FileHelpers::copyFile(fifo, s.source + "/copy.3mf"));
        QVERIFY(!FileHelpers::look(s.source + "/copy.3mf").there());
    }

    void wrongExpectedDigestIsRefused() {
        Setup s;
        const QString file = makeSlice(s.source + "/a.3MF");
        const QString digest = FileHelpers::sha256OfFile(file);
        const CatalogImport refused =
            s.library.importFiles({url(file)}, false, std::nullopt, QString(64, 'a'));
        QCOMPARE(refused.rejected, QStringList{"a.3MF · 源文件已变化，请重新选择切片并确认每盘产出。"});
        QCOMPARE(refused.added, 0);
        QVERIFY(refused.matchedIDs.isEmpty());
        QVERIFY(storedFolders(s.library).isEmpty());

        const CatalogImport accepted = s.library.importFiles({url(file)}, false, std::nullopt, digest);
        QCOMPARE(accepted.added, 1);
    }

    void failedSaveRemovesNewFolders() {
        Setup s;
        const QString a = makeSlice(s.source + "/a.3mf", 1);
        const QString b = makeSlice(s.source + "/b.3mf", 2);
        const SliceCatalog before =
            s.library.importFiles({url(a)}, false, std::nullopt, std::nullopt).catalog;
        // A folder in the document's place makes the final write fail.
        QVERIFY(QFile::remove(s.library.index()));
        QVERIFY(QDir().mkpath(s.library.index()));
        const QString c = makeSlice(s.source + "/c.3mf", 3);
        // More files than the workers take at once, so some are still in hand.
        QList<QUrl> urls{url(b), url(c)};
        for (int n = 1; n <= 40; ++n)
            urls << url(variantOf(c, n, s.source + QString("/c%1.3mf").arg(n)));
        QVERIFY_THROWS_EXCEPTION(PlateError, s.library.importFiles(urls, false, std::nullopt, std::nullopt));
        QCOMPARE(storedFolders(s.library), QStringList{Json::uuidText(before.entries.front().id)});
        QCOMPARE(s.library.read(), before);
        QCOMPARE(s.library.plateCache().size(), 1);
    }

    // The work folder an import reads a slice's entries into goes from the
    // temporary folder though its removal fails: at once when a second try
    // takes it, else at the next reading, once it can go. What is left
    // meanwhile carries the mark that tells it as the program's own.
    void workFolderGoesThoughItsRemovalFails_data() {
        QTest::addColumn<bool>("once");
        QTest::newRow("fails once") << true;
        QTest::newRow("fails until the next reading") << false;
    }
    void workFolderGoesThoughItsRemovalFails() {
        QFETCH(bool, once);
        Setup s;
        const QString a = makeSlice(s.source + "/a.3mf", 1);
        const QString b = makeSlice(s.source + "/b.3mf", 2);
        const TestSupport::OwnTemporaryFolder temporary;
        const auto workFolders = [&temporary] { return temporary.entries().filter("zarvo-entries-"); };
        std::mutex mutex;
        QString pinned;
        bool unpinnable = false;
        WorkFolder::setWatcher([&](const QString& folder, const char* moment) {
            if (!QFileInfo(folder).fileName().startsWith("zarvo-entries-"))
                return;
            const std::lock_guard lock(mutex);
            if (qstrcmp(moment, "ran") == 0 && pinned.isEmpty() && !unpinnable) {
                QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
                const QString file = files.hasNext() ? files.next() : QString();
                if (!file.isEmpty() && TestSupport::pin(file))
                    pinned = file;
                else
                    unpinnable = true;
            } else if (qstrcmp(moment, "unremoved") == 0 && once && pinned.startsWith(folder + "/")) {
                TestSupport::unpin(pinned);
            }
        });
        const auto unwatch = qScopeGuard([&] {
            WorkFolder::setWatcher({});
            if (!pinned.isEmpty())
                TestSupport::unpin(pinned);
        });
        QCOMPARE(s.library.importFiles({url(a)}, false, std::nullopt, std::nullopt).added, 1);
        if (unpinnable)
            QSKIP("this file system cannot keep a file from being removed");
        QVERIFY(!pinned.isEmpty());
        if (!once) {
            const QStringList left = workFolders();
            QCOMPARE(left.size(), 1);
            QVERIFY(QFileInfo::exists(temporary.path() + "/" + left.front() + "/" + WorkFolder::madeMark));
            TestSupport::unpin(pinned);
            QCOMPARE(s.library.importFiles({url(b)}, false, std::nullopt, std::nullopt).added, 1);
        }
        QCOMPARE(workFolders(), QStringList());
    }

    // After a power cut the catalogue must not name a slice whose file is
    // empty: by the time "index.json" is written (its new bytes synced),
    // the copies it names are on the disk, every one of them, through a
    // sync of their file system (or of each file) that came once each copy
    // was whole.
    void copiesReachTheDiskBeforeTheCatalogue() {
        Setup s;
        const QString base = makeSlice(s.source + "/base.3mf", 1);
        QList<QUrl> urls{url(base)};
        QSet<QString> sources{FileHelpers::sha256OfFile(base)};
        for (int n = 1; n <= 5; ++n) {
            const QString variant = variantOf(base, n, s.source + QString("/v%1.3mf").arg(n));
            urls << url(variant);
            sources << FileHelpers::sha256OfFile(variant);
        }
        QCOMPARE(sources.size(), 6);
        QDir().mkpath(s.library.root());
        const QString root = QDir(s.library.root()).canonicalPath();
        const auto isWholeCopy = [&sources](const QString& path) {
            return sources.contains(FileHelpers::sha256OfFile(path));
        };
        QStringList seen;
        QStringList copiesAtIndex;
        // At each sync: how many copies in "Files" were whole by then.
        QList<int> wholeAtSync;
        Durable::setWatcher([&](Durable::Kind kind, int descriptor) {
            const QString path = TestSupport::descriptorPath(descriptor);
            if (kind == Durable::Kind::FileSystem && path.startsWith(root)) {
                seen << "file system";
                int whole = 0;
                QDirIterator files(root + "/Files", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                while (files.hasNext())
                    whole += isWholeCopy(files.next()) ? 1 : 0;
                wholeAtSync << whole;
            } else if (kind == Durable::Kind::File && path.startsWith(root + "/Files/")) {
                seen << "copy";
                wholeAtSync << (isWholeCopy(path) ? 1 : 0);
            } else if (kind == Durable::Kind::File && QFileInfo(path).path() == root &&
                       QFileInfo(path).fileName().startsWith(".zarvo-save-")) {
                seen << "index";
                wholeAtSync << -1;
                copiesAtIndex = storedFolders(s.library);
            }
        });
        const auto unwatch = qScopeGuard([] { Durable::setWatcher({}); });
        const CatalogImport result = s.library.importFiles(urls, false, std::nullopt, std::nullopt);
        QCOMPARE(result.added, 6);
        QCOMPARE(copiesAtIndex.size(), 6);
        // The first reading writes the empty catalogue; the import's own
        // index is the last one written.
        const qsizetype index = seen.lastIndexOf("index");
        QVERIFY(index > 0);
        const QStringList before = seen.mid(0, index);
        const qsizetype batch = before.lastIndexOf("file system");
        if (batch >= 0) {
            // One sync of the file system for the whole batch is enough,
            // once every copy is whole.
            QCOMPARE(wholeAtSync.at(batch), 6);
        } else {
            QVERIFY2(before.count("copy") == 6, qPrintable(seen.join(", ")));
            for (qsizetype at = 0; at < index; ++at)
                QVERIFY(seen.at(at) != "copy" || wholeAtSync.at(at) == 1);
        }
    }

    // A batch that cannot be brought to the disk is not taken: the import
    // fails naming the library, and nothing of it is named or left.
    void unsyncedBatchIsNotTaken() {
        Setup s;
        const QString a = makeSlice(s.source + "/a.3mf", 1);
        const QString b = makeSlice(s.source + "/b.3mf", 2);
        const SliceCatalog before =
            s.library.importFiles({url(a)}, false, std::nullopt, std::nullopt).catalog;
        const QByteArray index = FileHelpers::readAll(s.library.index());
        Durable::setFault([](Durable::Kind kind, int) {
            return kind == Durable::Kind::FileSystem || kind == Durable::Kind::File ? EIO : 0;
        });
        const auto allow = qScopeGuard([] { Durable::setFault({}); });
        QCOMPARE(
            TestSupport::failure([&] { s.library.importFiles({url(b)}, false, std::nullopt, std::nullopt); }),
            QString("无法将导入的切片写入切片库 %1：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。")
                .arg(s.library.root()));
        QCOMPARE(storedFolders(s.library), QStringList{Json::uuidText(before.entries.front().id)});
        QCOMPARE(FileHelpers::readAll(s.library.index()), index);
        QCOMPARE(s.library.read(), before);
    }

    // Someone renames a new entry's folder aside as soon as it is made and
    // puts a folder of their files, or a link to one, in its place, a slice
    // of the same name among them: the import copies and digests the file
    // only into the folder it made, and nothing of theirs is written, taken
    // for the entry or removed.
    void swappedEntryFolder_data() {
        QTest::addColumn<bool>("link");
        QTest::newRow("a folder in its place") << false;
        QTest::newRow("a link in its place") << true;
    }

    void swappedEntryFolder() {
        QFETCH(bool, link);
        Setup s;
        const QString file = makeSlice(s.source + "/盒子.3mf");
        const QString files = s.library.root() + "/Files";
        const QString aside = files + "/aside";
        QString victim;
        QMap<QString, QString> victimBefore;
        std::mutex mutex;
        WorkFolder::setWatcher([&](const QString& folder, const char* moment) {
            const std::lock_guard lock(mutex);
            if (!victim.isEmpty() || qstrcmp(moment, "made") != 0 || QFileInfo(folder).path() != files)
                return;
            victim = TestSupport::swapFolder(
                folder, aside, link ? s.dir.path() + "/documents" : QString(), [](const QString& theirs) {
                    makeSlice(theirs + "/盒子.3mf", 999);
                    FileHelpers::writeAtomically(theirs + "/letter.txt", "keep me");
                });
            for (const QString& name : QDir(victim).entryList(QDir::Files | QDir::Hidden))
                victimBefore.insert(name, FileHelpers::sha256OfFile(victim + "/" + name));
        });
        const auto unwatch = qScopeGuard([] { WorkFolder::setWatcher({}); });
        const CatalogImport result = s.library.importFiles({url(file)}, false, std::nullopt, std::nullopt);
        WorkFolder::setWatcher({});
        QVERIFY(!victim.isEmpty());
        QMap<QString, QString> victimAfter;
        for (const QString& name : QDir(victim).entryList(QDir::Files | QDir::Hidden))
            victimAfter.insert(name, FileHelpers::sha256OfFile(victim + "/" + name));
        QCOMPARE(victimAfter, victimBefore);
        // An entry whose folder is no longer where it was made would name
        // theirs: the file is refused.
        QCOMPARE(result.added, 0);
        QVERIFY(result.catalog.entries.empty());
        QCOMPARE(result.rejected.size(), 1);
        QVERIFY2(result.rejected.front().startsWith("盒子.3mf · "), qPrintable(result.rejected.front()));
        // Its copy went with its folder, wherever that was.
        QCOMPARE(QDir(aside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    void linkedFilesResolveToTheirTarget() {
        Setup s;
        const QString file = makeSlice(s.source + "/real.3mf");
        QVERIFY(QFile::link(file, s.source + "/link.3mf"));
        const CatalogImport result =
            s.library.importFiles({url(s.source + "/link.3mf")}, false, std::nullopt, std::nullopt);
        QCOMPARE(result.added, 1);
        const SavedSlice& entry = result.catalog.entries.front();
        const QFileInfo stored(s.library.storedFolder(entry.id) + "/link.3mf");
        QVERIFY(stored.isFile() && !stored.isSymLink());
        QCOMPARE(entry.fingerprint, FileHelpers::sha256OfFile(file));
    }

    void folderWithoutVisibleSlices() {
        Setup s;
        const QString folder = s.source + "/只有隐藏";
        makeSlice(folder + "/.hidden.3mf", 1);
        makeSlice(folder + "/.inside/x.3mf", 2);
        const QString outside = makeSlice(s.source + "/elsewhere/y.3mf", 3);
        QVERIFY(QFile::link(outside, folder + "/link.3mf"));
        QVERIFY(QFile::link(s.source + "/elsewhere", folder + "/linkdir"));
        const CatalogImport result = s.library.importFiles({url(folder)}, true, std::nullopt, std::nullopt);
        QCOMPARE(result.rejected, QStringList{"只有隐藏 · " + emptyFolder});
        QVERIFY(result.catalog.categories.empty());
        QVERIFY(!result.categoryID);
        QVERIFY(storedFolders(s.library).isEmpty());
    }

    void folderFilesInNaturalOrder() {
        Setup s;
        const QString folder = s.source + "/批次";
        for (int n : {10, 2, 1})
            makeSlice(folder + QString("/%1.3mf").arg(n), n);
        makeSlice(folder + "/sub/3.3mf", 3);
        const CatalogImport result = s.library.importFiles({url(folder)}, true, std::nullopt, std::nullopt);
        QVERIFY(result.rejected.isEmpty());
        QStringList names;
        for (const SavedSlice& entry : result.catalog.entries) {
            names << entry.name();
            QCOMPARE(entry.categoryID, result.categoryID);
        }
        QCOMPARE(names, (QStringList{"1", "2", "10", "3"}));
        QCOMPARE(result.catalog.categories.size(), size_t(1));
        QCOMPARE(result.catalog.categories.front().name, QString("批次"));
        QCOMPARE(result.catalog.categories.front().id, *result.categoryID);
    }

    void foldersAndTheirCategories() {
        Setup s;
        const QUuid rack = s.library.saveCategory(std::nullopt, "Rack").second;
        makeSlice(s.source + "/rack/a.3mf", 1);
        makeSlice(s.source + "/未分类/b.3mf", 2);
        makeSlice(s.source + "/" + QString(61, 'x') + "/c.3mf", 3);
        makeSlice(s.source + "/坏的/d.3mf", 4, true);
        QDir().mkpath(s.source + "/空的");

        CatalogImport result = s.library.importFiles(
            {url(s.source + "/rack"), url(s.source + "/未分类"), url(s.source + "/" + QString(61, 'x'))},
            true, std::nullopt, std::nullopt);
        QCOMPARE(result.added, 1);
        QCOMPARE(result.catalog.entries.front().categoryID, std::optional<QUuid>(rack));
        QCOMPARE(result.categoryID, std::optional<QUuid>(rack));
        QCOMPARE(result.rejected, (QStringList{"未分类 · 已有同名分类。",
                                               QString(61, 'x') + " · 分类名称需要 1–60 个字符。"}));

        // The category made for a folder stays although its only file failed;
        // an empty second folder leaves the first folder's category.
        result = s.library.importFiles({url(s.source + "/坏的"), url(s.source + "/空的")}, true, std::nullopt,
                                       std::nullopt);
        QCOMPARE(result.added, 0);
        QCOMPARE(result.rejected.size(), 2);
        QVERIFY(result.rejected[0].startsWith("d.3mf · "));
        QCOMPARE(result.rejected[1], "空的 · " + emptyFolder);
        QCOMPARE(result.catalog.categories.size(), size_t(2));
        QCOMPARE(result.catalog.categories.back().name, QString("坏的"));
        QCOMPARE(result.categoryID, std::optional<QUuid>(result.catalog.categories.back().id));
    }

    void removedCategoryFilesAsUnclassified() {
        Setup s;
        const QUuid gone = s.library.saveCategory(std::nullopt, "旧").second;
        s.library.removeCategory(gone);
        const QString file = makeSlice(s.source + "/a.3mf");
        const CatalogImport result = s.library.importFiles({url(file)}, false, gone, std::nullopt);
        QCOMPARE(result.added, 1);
        QVERIFY(!result.catalog.entries.front().categoryID);
    }

    void recordSumsThePlates() {
        Setup s;
        ThreeMf::Builder builder;
        const char* types[] = {"PLA", "PETG", "PLA", nullptr};
        for (int n = 1; n <= 2; ++n) {
            ThreeMf::PlateSpec plate = ThreeMf::PlateSpec::generated(n);
            plate.prediction = QString::number(100 * n);
            plate.weight = n == 1 ? "1.25" : "2.5";
            plate.filaments.clear();
            for (int i = (n - 1) * 2; i < n * 2; ++i) {
                ThreeMf::Attributes filament{{"id", QString::number(i + 1)}};
                if (types[i])
                    filament.push_back({"type", types[i]});
                plate.filaments.push_back(filament);
            }
            builder.plate(plate);
        }
        QDir().mkpath(s.source);
        const QString file = builder.write(s.source + "/two.3mf");
        const SavedSlice entry =
            s.library.importFiles({url(file)}, false, std::nullopt, std::nullopt).catalog.entries.front();
        QCOMPARE(entry.plateCount, 2);
        QCOMPARE(entry.seconds, 300);
        QCOMPARE(entry.grams, 3.75);
        QCOMPARE(entry.material, QString("PETG / PLA"));
        QCOMPARE(entry.preview, std::optional<QByteArray>(ThreeMf::picture(1, true)));
    }

    void inspectionTouchesNothing() {
        Setup s;
        const QString file = makeSlice(s.source + "/a.3mf");
        const SliceLibrary::Inspection inspection = s.library.inspectProductSlice(url(file));
        QCOMPARE(inspection.fingerprint, FileHelpers::sha256OfFile(file));
        QCOMPARE(inspection.plates.size(), size_t(1));
        QVERIFY(!QFileInfo::exists(s.library.root()));
        QVERIFY(s.library.plateCache().isEmpty());
        try {
            s.library.inspectProductSlice(url(s.source + "/a.gcode"));
            QFAIL("accepted");
        } catch (const PlateError& error) {
            QCOMPARE(error.message(), QString("请选择已切片的 3MF 文件。"));
        }
    }

    // A FIFO or a link to a device answers at once, as a load does, and so
    // never holds the library's queue. A hang fails here after a deadline
    // rather than blocking the run.
    void inspectionRefusesWhatIsNoFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
    }

    void inspectionRefusesWhatIsNoFile() {
        QFETCH(QString, kind);
        Setup s;
        QDir().mkpath(s.source);
        const QByteArray path = QFile::encodeName(s.source + "/a.3mf");
        if (kind == "fifo")
            QCOMPARE(::mkfifo(path.constData(), 0600), 0);
        else
            QCOMPARE(::symlink("/dev/zero", path.constData()), 0);

        struct Outcome {
            std::mutex mutex;
            std::condition_variable ended;
            std::optional<QString> message;
        };
        const auto outcome = std::make_shared<Outcome>();
        auto library = std::make_shared<SliceLibrary>(s.library.root());
        std::thread([outcome, library, file = url(QFile::decodeName(path))] {
            QString message;
            try {
                library->inspectProductSlice(file);
                message = "accepted";
            } catch (const PlateError& error) {
                message = error.message();
            }
            const std::lock_guard lock(outcome->mutex);
            outcome->message = message;
            outcome->ended.notify_all();
        }).detach();
        std::unique_lock lock(outcome->mutex);
        const bool answered = outcome->ended.wait_for(lock, std::chrono::seconds(30),
                                                      [&] { return outcome->message.has_value(); });
        lock.unlock();
        if (!answered && kind == "fifo") {
            // Lets a reader stuck on the FIFO go before the folder goes.
            const int writer = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        QVERIFY2(answered, "the inspection still runs");
        QCOMPARE(*outcome->message, QString("所选的 3MF 不是普通文件。"));
    }

    // Many files whose thumbnails each fill a good part of a file's budget,
    // in one import: what the workers hold for the files not yet decided
    // shares one bound, so the import stays within its memory beside the
    // plates the library keeps, at its peak and afterwards.
    void manyFilesOfPicturesStayBounded() {
        Setup s;
        const TestSupport::OwnTemporaryFolder temporary;
        QDir().mkpath(s.source);
        const QString base = ThreeMf::filledThumbnails(31).write(s.source + "/base.3mf");
        QList<QUrl> urls;
        for (int n = 1; n <= 48; ++n)
            urls << url(variantOf(base, n, s.source + QString("/v%1.3mf").arg(n)));

        const TestSupport::PeakMemory memory;
        const qint64 before = TestSupport::PeakMemory::peak();
        const CatalogImport result = s.library.importFiles(urls, false, std::nullopt, std::nullopt);
        QCOMPARE(result.added, 48);
        QVERIFY2(memory.growth() < qint64(512) << 20, qPrintable(QString::number(memory.growth())));
        const qint64 kept = residentBytes() - before;
        QVERIFY2(kept < qint64(512) << 20, qPrintable(QString::number(kept)));
    }

    // Files of many plates, each described and each with a mebibyte
    // thumbnail of zeros that packs into almost nothing: a load of 1,500
    // plates, and an import of three files of 200 whose plates the library
    // keeps afterwards, stay within a bound of memory, and so does what they
    // write to the temporary folder at a time. (An import verifies every
    // plate with a call of its own, which costs unzip dearly in a file of
    // thousands of entries: fewer plates show the same.)
    void manyPicturesStayBounded() {
        Setup s;
        const TestSupport::OwnTemporaryFolder temporary;
        const QByteArray zeros(Converter::maximumPreviewSize, '\0');
        ThreeMf::PlateSpec plate = ThreeMf::PlateSpec::generated(1);
        plate.picture = plate.plateJson = false;
        const auto slice = [&](int plates, const QString& path) {
            ThreeMf::Builder builder;
            for (int number = 1; number <= plates; ++number) {
                plate.number = number;
                builder.plate(plate).entry(QString("Metadata/plate_%1_small.png").arg(number), zeros);
            }
            builder.write(path);
            QVERIFY(QFileInfo(path).size() < 16 << 20);
        };
        QDir().mkpath(s.source);
        const QString large = s.source + "/large.gcode.3mf";
        slice(1500, large);
        slice(200, s.source + "/base.gcode.3mf");
        QList<QUrl> urls;
        for (int n = 1; n <= 3; ++n)
            urls << url(
                variantOf(s.source + "/base.gcode.3mf", n, s.source + QString("/v%1.gcode.3mf").arg(n)));

        std::mutex mutex;
        qint64 largestWork = 0;
        WorkFolder::setWatcher([&](const QString& folder, const char* moment) {
            if (qstrcmp(moment, "ran") != 0)
                return;
            qint64 bytes = 0;
            for (QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                 files.hasNext();)
                bytes += files.nextFileInfo().size();
            const std::lock_guard lock(mutex);
            largestWork = std::max(largestWork, bytes);
        });
        const auto unwatch = qScopeGuard([] { WorkFolder::setWatcher({}); });

        const TestSupport::PeakMemory memory;
        QCOMPARE(Converter::load(url(large), false).size(), size_t(1500));
        QVERIFY2(memory.growth() < qint64(512) << 20, qPrintable(QString::number(memory.growth())));
        const CatalogImport result = s.library.importFiles(urls, false, std::nullopt, std::nullopt);
        QCOMPARE(result.added, 3);
        for (const QUuid& id : result.matchedIDs)
            QCOMPARE(s.library.loadPlates(id).size(), size_t(200));
        QVERIFY2(memory.growth() < qint64(512) << 20, qPrintable(QString::number(memory.growth())));
        QVERIFY2(largestWork <= Converter::maximumPreviewsSize, qPrintable(QString::number(largestWork)));
    }

    // Entries whose thumbnails fill a file's budget: the cache lets go of
    // some before it holds more than its bytes, and each still loads.
    void plateCacheIsBoundedByBytes() {
        Setup s;
        ThreeMf::Builder builder;
        const QByteArray zeros(Converter::maximumPreviewSize, '\0');
        const int plates = int(Converter::maximumPreviewsSize / Converter::maximumPreviewSize);
        for (int number = 1; number <= plates; ++number) {
            ThreeMf::PlateSpec plate = ThreeMf::PlateSpec::generated(number);
            plate.picture = false;
            builder.plate(plate).entry(QString("Metadata/plate_%1_small.png").arg(number), zeros);
        }
        QDir().mkpath(s.source);
        const QString file = builder.write(s.source + "/full.3mf");
        const SliceCatalog catalog = storeCopies(
            s.library, file, int(SliceLibrary::plateCacheBytes / Converter::maximumPreviewsSize) + 2);

        for (const SavedSlice& entry : catalog.entries) {
            const std::vector<Plate> loaded = s.library.loadPlates(entry.id);
            QCOMPARE(loaded.size(), size_t(plates));
            QVERIFY(loaded.front().preview);
        }
        qint64 cached = 0;
        for (const std::vector<Plate>& list : s.library.plateCache()) {
            for (const Plate& plate : list)
                cached += plate.preview ? plate.preview->size() : 0;
        }
        QVERIFY2(cached <= SliceLibrary::plateCacheBytes, qPrintable(QString::number(cached)));
        QVERIFY(!s.library.plateCache().isEmpty());
    }

    void loadedPlatesAreCached() {
        Setup s;
        const QString file = makeSlice(s.source + "/a.3mf");
        SliceCatalog catalog = storeCopies(s.library, file, SliceLibrary::plateCacheLimit + 1);
        catalog.entries.front().customName = "起名";
        FileHelpers::writeAtomically(s.library.index(), catalog.encoded());

        const QUuid first = catalog.entries.front().id;
        std::vector<Plate> plates = s.library.loadPlates(first);
        QCOMPARE(plates.front().displayName, std::optional<QString>("起名"));
        QVERIFY(!s.library.plateCache().value(first).front().displayName);
        // A cached entry is not read again: a damaged file goes unnoticed.
        FileHelpers::writeAtomically(s.library.storedFolder(first) + "/a.3mf", "damaged");
        QCOMPARE(s.library.loadPlates(first).size(), size_t(1));

        for (const SavedSlice& entry : catalog.entries)
            s.library.loadPlates(entry.id);
        QCOMPARE(s.library.plateCache().size(), SliceLibrary::plateCacheLimit);

        QFile::remove(s.library.storedFolder(catalog.entries.back().id) + "/a.3mf");
        try {
            s.library.loadPlates(catalog.entries.back().id);
            QFAIL("loaded");
        } catch (const PlateError& error) {
            QCOMPARE(error.message(), QString("找不到切片库中的源文件。"));
        }
    }
};

QTEST_GUILESS_MAIN(SliceImportTest)
#include "tst_sliceimport.moc"
