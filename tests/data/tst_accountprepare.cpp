/*
 * Checks how AccountFiles::prepare opens an account: it takes the lease, carries older single-user
 * data into a staging folder, renames that to "Current", and deals with what earlier runs left
 * behind. OlderData builds the older files in a temporary folder, and each case then calls prepare
 * and inspects the account folder. Faults come from hooks in FileHelpers and Durable, from folder
 * permissions, or from damaged input. The recurring rule is that a failed carry leaves only the
 * lock file, releases the lock, and lets the next call start over. A lease must be dropped before
 * the same account is prepared again, and a hook must be cleared before the retry.
 */
#include "composer/durable.h"
#include "composer/platerror.h"
#include "composer/systemerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/productionbook.h"
#include "data/slicecatalog.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString refused = QStringLiteral("这个账号的数据正在另一份工作台中使用，请先关闭另一窗口。");

// Permission bits only, and 0 when the path cannot be examined, so a missing folder fails a
// comparison with 0700.
mode_t modeOf(const QString& path) {
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// Returns the message of the failure, or "no failure" when the call went through. Cases that only
// need some failure compare with that text.
QString prepareFailure(const std::function<void()>& call) {
    return TestSupport::failure(call, QStringLiteral("no failure"));
}

// Hidden names are included because the lock file and the unfinished mark begin with a dot. The
// sort goes by character code, so ".open" comes before "Current" and "Files" before "index.json".
// A folder that does not exist gives an empty list as well.
QStringList entriesOf(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

// Name -> content of every file directly in `folder`; a file itself as "".
QMap<QString, QByteArray> contentsOf(const QString& path) {
    // Every entry of a folder is read as a file, so this serves only folders without subfolders.
    QMap<QString, QByteArray> contents;
    if (FileHelpers::isRegularFile(path)) {
        contents[QString()] = FileHelpers::readAll(path);
        return contents;
    }
    for (const QString& name : entriesOf(path))
        contents[name] = FileHelpers::readAll(path + QLatin1Char('/') + name);
    return contents;
}

// Each call makes a new random id, so entries with equal fields still differ. Without a category
// the entry stands outside all of them.
SavedSlice slice(const QString& file, std::optional<QUuid> category = std::nullopt) {
    SavedSlice entry;
    entry.id = QUuid::createUuid();
    entry.categoryID = category;
    entry.filename = file;
    entry.fingerprint = QString(64, QLatin1Char('0'));
    entry.plateCount = 1;
    return entry;
}

// An older single-user data root: a production file and print log for the
// account, and a library of three slices in three categories, of which the
// products link only `linked`.
struct OlderData {
    // The order of these members matters: base is built from dir, and files from base, and members
    // are initialised in the order they are declared.
    QTemporaryDir dir;
    QString base = dir.path() + QStringLiteral("/Zarvo");
    AccountFiles files{QStringLiteral("Maker"), base};
    SliceCatalog library;
    SavedSlice linked, unlinked, secondLinked;
    QUuid kept, dropped, empty;

    // Must run before writeProduction, which takes the ids of the two linked slices from here.
    void writeLibrary() {
        library = SliceCatalog();
        kept = library.addCategory(QStringLiteral("支架"));
        dropped = library.addCategory(QStringLiteral("测试"));
        empty = library.addCategory(QStringLiteral("空"));
        // The three entries cover the cases of the filter: one that no product links, in a
        // category of its own; one linked with a category; and one linked without any. The third
        // category never holds a slice.
        unlinked = slice(QStringLiteral("unlinked.3mf"), dropped);
        linked = slice(QStringLiteral("linked.gcode.3mf"), kept);
        secondLinked = slice(QStringLiteral("second.3mf"));
        library.entries = {unlinked, linked, secondLinked};
        FileHelpers::makeFolders(base + QStringLiteral("/Library"));
        FileHelpers::writeAtomically(base + QStringLiteral("/Library/index.json"), library.encoded());
        // Each slice file contains its own name as text, so a copy that mixed up two slices would
        // be seen from its content.
        for (const SavedSlice& entry : library.entries) {
            const QString folder = base + QStringLiteral("/Library/Files/") + Json::uuidText(entry.id);
            FileHelpers::makeFolders(folder);
            FileHelpers::writeAtomically(folder + QLatin1Char('/') + entry.filename, entry.filename.toUtf8());
        }
    }

    // One product links two of the three slices. The file is named after the account key, which is
    // how prepare finds the book belonging to this user. The bytes are returned so that cases can
    // check for an exact copy.
    QByteArray writeProduction() {
        ProductionBook book;
        Product product;
        product.name = QStringLiteral("支架");
        ProductSlice first;
        first.id = linked.id;
        ProductSlice second;
        second.id = secondLinked.id;
        product.slices = {first, second};
        book.products = {product};
        const QByteArray bytes = Json::encodeDocument(book);
        FileHelpers::makeFolders(base + QStringLiteral("/Production"));
        FileHelpers::writeAtomically(
            base + QStringLiteral("/Production/") + files.key() + QStringLiteral(".json"), bytes);
        return bytes;
    }

    // An empty list is enough here, as the log is compared byte for byte.
    QByteArray writeLog() {
        const QByteArray bytes = "[]";
        FileHelpers::makeFolders(base + QStringLiteral("/Logs"));
        FileHelpers::writeAtomically(base + QStringLiteral("/Logs/") + files.key() + QStringLiteral(".json"),
                                     bytes);
        return bytes;
    }

    QString stagedFolderName() const {
        for (const QString& name : entriesOf(files.home())) {
            if (Json::parseUuid(name))
                return name;
        }
        return {};
    }
};

} // namespace

class AccountPrepareTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshAccountGetsAnEmptyCurrent() {
        OlderData data;
        // Kept in a variable on purpose: while it lives the account is locked, which the second
        // attempt below relies on.
        auto lease = data.files.prepare(false);
        QVERIFY(lease);
        QVERIFY(QFileInfo(data.files.current()).isDir());
        QVERIFY(entriesOf(data.files.current()).isEmpty());
        QCOMPARE(entriesOf(data.files.home()), (QStringList{".open", "Current"}));
        // All three levels are created by prepare and must be closed to other users.
        for (const QString& folder : {data.base, data.base + QStringLiteral("/Accounts"), data.files.home()})
            QCOMPARE(modeOf(folder), mode_t(0700));

        // The same account in other letter case is the same locked folder.
        const AccountFiles other(QStringLiteral("MAKER"), data.base);
        // A refused opening must not disturb the data of the one that holds the account, even
        // though it passes a different ownership flag.
        QCOMPARE(prepareFailure([&] { other.prepare(true); }), refused);
        QVERIFY(QFileInfo(data.files.current()).isDir());

        lease.reset();
        QVERIFY(other.prepare(true));
    }

    void olderDataIsCopiedOnce() {
        OlderData data;
        data.writeLibrary();
        const QByteArray book = data.writeProduction();
        const QByteArray log = data.writeLog();
        // The returned lease is not kept, so it ends with this statement and the second prepare
        // further down can take the lock.
        data.files.prepare(false);
        QCOMPARE(FileHelpers::readAll(data.files.current() + QStringLiteral("/products.json")), book);
        QCOMPARE(FileHelpers::readAll(data.files.current() + QStringLiteral("/history.json")), log);

        // Only linked slices, and only the categories that still hold one.
        const auto copied = Json::decodeDocument<SliceCatalog>(
            FileHelpers::readAll(data.files.library() + QStringLiteral("/index.json")));
        // The older order of the entries is kept, with the unlinked one missing from the front. Of
        // the three categories only the one holding the linked slice is left: one held nothing but
        // the unlinked slice, and one was empty from the start.
        QCOMPARE(copied.entries, (std::vector<SavedSlice>{data.linked, data.secondLinked}));
        QCOMPARE(copied.categories.size(), size_t(1));
        QCOMPARE(copied.categories.front().id, data.kept);
        // Sorted because the ids are random, while entriesOf returns names in order.
        QStringList folders{Json::uuidText(data.linked.id), Json::uuidText(data.secondLinked.id)};
        folders.sort();
        QCOMPARE(entriesOf(data.files.library() + QStringLiteral("/Files")), folders);
        const QString copiedFile = data.files.library() + QStringLiteral("/Files/") +
                                   Json::uuidText(data.linked.id) + QStringLiteral("/linked.gcode.3mf");
        QCOMPARE(FileHelpers::readAll(copiedFile), QByteArray("linked.gcode.3mf"));

        // The older files stay; a later preparation copies nothing again.
        QVERIFY(QFileInfo::exists(data.base + QStringLiteral("/Production/") + data.files.key() + ".json"));
        FileHelpers::writeAtomically(data.base + QStringLiteral("/Production/") + data.files.key() + ".json",
                                     "changed");
        // With the older book changed and the copied log removed, a second carry would show in
        // both files: the book would read "changed" and the log would be back. An existing
        // "Current" is what stops it.
        QFile::remove(data.files.current() + QStringLiteral("/history.json"));
        data.files.prepare(false);
        QCOMPARE(FileHelpers::readAll(data.files.current() + QStringLiteral("/products.json")), book);
        QVERIFY(!QFileInfo::exists(data.files.current() + QStringLiteral("/history.json")));
    }

    void libraryCopyDependsOnOwnership_data() {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("production");
        QTest::addColumn<int>("slices");
        // The last column is the number of slices expected in the account, with -1 meaning that no
        // library folder is made at all. Without a production file nothing links a slice, so an
        // account that is not the owner has nothing to take.
        QTest::newRow("owner takes everything") << true << true << 3;
        QTest::newRow("owner without production file") << true << false << 3;
        QTest::newRow("others take linked slices") << false << true << 2;
        QTest::newRow("others without production file") << false << false << -1;
    }

    void libraryCopyDependsOnOwnership() {
        QFETCH(bool, owner);
        QFETCH(bool, production);
        QFETCH(int, slices);
        OlderData data;
        data.writeLibrary();
        if (production)
            data.writeProduction();
        data.files.prepare(owner);
        const QString index = data.files.library() + QStringLiteral("/index.json");
        if (slices < 0) {
            QVERIFY(!FileHelpers::look(data.files.library()).there());
            return;
        }
        const auto copied = Json::decodeDocument<SliceCatalog>(FileHelpers::readAll(index));
        QCOMPARE(int(copied.entries.size()), slices);
        QCOMPARE(entriesOf(data.files.library() + QStringLiteral("/Files")).size(), slices);
        // The owner gets the index byte for byte, including the unlinked entry and the empty
        // category, not a filtered and newly encoded one.
        if (owner)
            QCOMPARE(FileHelpers::readAll(index), data.library.encoded());
    }

    // A file whose name is no UTF-8 text, left in the older library by some
    // other program, can belong to no entry: it stays where it is, and the
    // account opens with everything else copied.
    void undecodableOlderNameStaysBehind_data() {
        QTest::addColumn<bool>("owner");
        QTest::newRow("owner") << true;
        QTest::newRow("another account") << false;
    }

    void undecodableOlderNameStaysBehind() {
        QFETCH(bool, owner);
        OlderData data;
        data.writeLibrary();
        data.writeProduction();
        // The bytes 0xff and 0xfe occur in no valid UTF-8 text, so this name cannot be held in a
        // QString without loss. That is why the files are created and checked through system calls
        // on raw bytes.
        const QByteArray name = "\xff\xfe.3mf";
        // The path of the slice folder relative to the data root. The account keeps the same
        // layout below "Current", so the same suffix serves for the older folder and for its copy.
        const QString slice = QStringLiteral("/Library/Files/") + Json::uuidText(data.linked.id);
        // Declared after data, so the clean-up that uses this list runs before the temporary
        // folder is removed, also when a check ends the function early.
        QList<QByteArray> strays;
        // QTemporaryDir cannot remove a name it cannot decode.
        const auto unlinkStrays = qScopeGuard([&] {
            for (const QByteArray& stray : std::as_const(strays))
                ::unlink(stray.constData());
        });
        // One stray lies directly in the library and one beside the file of a linked slice, so
        // both the copy of a whole library and the copy of single slices meet one.
        for (const QString& folder : {QStringLiteral("/Library"), slice}) {
            const QByteArray path = QFile::encodeName(data.base + folder) + '/' + name;
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            QVERIFY2(fd >= 0, std::strerror(errno));
            QCOMPARE(::write(fd, "stray", 5), ssize_t(5));
            QCOMPARE(::close(fd), 0);
            // Noted only once the file exists, so the clean-up touches nothing the test did not
            // create.
            strays << path;
        }

        QVERIFY(data.files.prepare(owner));
        QCOMPARE(entriesOf(data.files.home()), (QStringList{".open", "Current"}));
        const auto copied = Json::decodeDocument<SliceCatalog>(
            FileHelpers::readAll(data.files.library() + QStringLiteral("/index.json")));
        QCOMPARE(int(copied.entries.size()), owner ? 3 : 2);
        const QString copiedSlice = data.files.current() + slice;
        QCOMPARE(entriesOf(copiedSlice), QStringList{QStringLiteral("linked.gcode.3mf")});
        QCOMPARE(FileHelpers::readAll(copiedSlice + QStringLiteral("/linked.gcode.3mf")),
                 QByteArray("linked.gcode.3mf"));
        struct stat info;
        // The strays must still be there under their raw names: carrying reads the older data and
        // moves nothing out of it.
        for (const QByteArray& stray : std::as_const(strays))
            QCOMPARE(::lstat(stray.constData(), &info), 0);
        if (owner)
            QCOMPARE(entriesOf(data.files.library()), (QStringList{QStringLiteral("Files"), "index.json"}));
    }

    void failureLeavesNothingBehind_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("linked slice folder missing") << QStringLiteral("missing folder");
        QTest::newRow("older production file unreadable") << QStringLiteral("bad book");
        QTest::newRow("older library index unreadable") << QStringLiteral("bad index");
    }

    void failureLeavesNothingBehind() {
        QFETCH(QString, fault);
        OlderData data;
        data.writeLibrary();
        data.writeProduction();
        const QString production = data.base + QStringLiteral("/Production/") + data.files.key() + ".json";
        const QString index = data.base + QStringLiteral("/Library/index.json");
        // The folder of the second linked slice goes missing while the first stays whole, so a
        // carry that kept what it could copy would leave a library with one slice.
        const QString folder =
            data.base + QStringLiteral("/Library/Files/") + Json::uuidText(data.secondLinked.id);
        const QString aside = data.dir.path() + QStringLiteral("/aside");
        QByteArray saved;
        if (fault == QLatin1String("missing folder")) {
            QVERIFY(QDir().rename(folder, aside));
        } else {
            const QString file = fault == QLatin1String("bad book") ? production : index;
            saved = FileHelpers::readAll(file);
            // Well-formed JSON, but expected to be refused both as a book and as an index. The
            // older files therefore have to be decoded during the carry, not merely copied.
            FileHelpers::writeAtomically(file, "{\"products\":[]}");
        }

        QVERIFY(prepareFailure([&] { data.files.prepare(false); }) != QStringLiteral("no failure"));
        // Neither "Current" nor a staging folder may be left. A remaining "Current" would pass for
        // a finished carry, and the next opening would never fetch the rest.
        QCOMPARE(entriesOf(data.files.home()), QStringList{".open"});
        // Taking the lease directly shows that the failed call released it; the temporary lease
        // ends with the statement.
        QVERIFY(AccountLease(data.files.lockFile()).handle() >= 0);

        // Once the older data is whole again, the next attempt starts over.
        if (fault == QLatin1String("missing folder"))
            QVERIFY(QDir().rename(aside, folder));
        else
            FileHelpers::writeAtomically(fault == QLatin1String("bad book") ? production : index, saved);
        QVERIFY(data.files.prepare(false));
        QCOMPARE(entriesOf(data.files.home()), (QStringList{".open", "Current"}));
        QCOMPARE(entriesOf(data.files.library() + QStringLiteral("/Files")).size(), 2);
    }

    // An older file or folder that cannot be looked at for the moment fails
    // the carry, passing, naming it: nothing is carried by halves, "Current"
    // stays absent, and the next opening carries everything.
    void unlookedOlderDataFailsTheCarry_data() {
        QTest::addColumn<QString>("looked"); // what cannot be looked at
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QString>("message"); // %1: that path, %2: the account folder
        const QString reason = QStringLiteral("：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。");
        QTest::newRow("older book") << "book" << false << "无法读取旧版的产品和生产计划 %1" + reason;
        QTest::newRow("older print log") << "log" << false << "无法读取旧版的打印记录 %1" + reason;
        QTest::newRow("older library index") << "index" << false << "无法读取旧版的切片库 %1" + reason;
        // This row and the last one fail on the same slice file. For an account that takes only
        // linked slices the message names that slice's folder; for the owner, whose library is
        // copied as a whole, it names the library.
        QTest::newRow("a linked slice's file")
            << "linked slice" << false << "无法把旧版的切片库中的切片 %1 复制到账号目录 %2" + reason;
        QTest::newRow("the owner's older library") << "library" << true << "无法读取旧版的切片库 %1" + reason;
        QTest::newRow("a slice's file in the owner's library")
            << "slice" << true << "无法把旧版的切片库 %1 复制到账号目录 %2" + reason;
    }

    void unlookedOlderDataFailsTheCarry() {
        QFETCH(QString, looked);
        QFETCH(bool, owner);
        QFETCH(QString, message);
        OlderData data;
        data.writeLibrary();
        const QByteArray book = data.writeProduction();
        const QByteArray log = data.writeLog();
        const QString library = data.base + QStringLiteral("/Library");
        const QString linkedFolder = library + QStringLiteral("/Files/") + Json::uuidText(data.linked.id);
        const QString linkedFile = linkedFolder + QLatin1Char('/') + data.linked.filename;
        // Translates the short name in the row into a path, which is known only once the temporary
        // folder and the random ids exist.
        const QMap<QString, QString> paths{
            {"book", data.base + QStringLiteral("/Production/") + data.files.key() + QStringLiteral(".json")},
            {"log", data.base + QStringLiteral("/Logs/") + data.files.key() + QStringLiteral(".json")},
            {"index", library + QStringLiteral("/index.json")},
            {"linked slice", linkedFile},
            {"library", library},
            {"slice", linkedFile},
        };
        const QString path = paths.value(looked);
        // The hook is asked before file calls and returns the error number to report, with 0
        // letting the call through. Only looking at this one path fails; the file itself stays
        // intact.
        FileHelpers::setFault([path](FileHelpers::Call call, const QString& at) {
            return call == FileHelpers::Call::Look && at == path ? EIO : 0;
        });
        std::optional<PlateError> failure;
        try {
            data.files.prepare(owner);
        } catch (const PlateError& error) {
            failure = error;
        }
        // Cleared before the first check, since a failing QVERIFY returns at once and the hook
        // would otherwise stay set for the cases that follow.
        FileHelpers::setFault({});
        QVERIFY(failure);
        const QString named = looked == "linked slice" ? linkedFolder : looked == "slice" ? library : path;
        QCOMPARE(failure->message(), message.arg(named, data.files.home()));
        // A passing failure is one that may go away by itself, as opposed to damaged data. The
        // retry below, with nothing repaired but the hook gone, matches that.
        QVERIFY(failure->isPassing());
        QCOMPARE(entriesOf(data.files.home()), QStringList{".open"});
        QVERIFY(AccountLease(data.files.lockFile()).handle() >= 0);

        QVERIFY(data.files.prepare(owner));
        QCOMPARE(FileHelpers::readAll(data.files.current() + QStringLiteral("/products.json")), book);
        QCOMPARE(FileHelpers::readAll(data.files.current() + QStringLiteral("/history.json")), log);
        // The full set after the retry: three slices for the owner, two for another account. A
        // remnant of the first attempt taken for a finished carry would show up as a smaller
        // number.
        QCOMPARE(entriesOf(data.files.library() + QStringLiteral("/Files")).size(), owner ? 3 : 2);
        QCOMPARE(FileHelpers::readAll(data.files.library() + QStringLiteral("/Files/") +
                                      Json::uuidText(data.linked.id) + QLatin1Char('/') +
                                      data.linked.filename),
                 data.linked.filename.toUtf8());
    }

    // The copy of older data fails when its bytes reach the disk: refused
    // naming the older file and the account folder, and why in words; the
    // older data untouched, no half copy left.
    void olderDataCopyOnAFullDisk() {
        OlderData data;
        data.writeLibrary();
        const QByteArray book = data.writeProduction();
        const QString production = data.base + QStringLiteral("/Production/") + data.files.key() + ".json";
        const QString index = data.base + QStringLiteral("/Library/index.json");
        const QByteArray indexBytes = FileHelpers::readAll(index);
        // The limit set below is 64 bytes per file. The book has to be longer, or its copy would
        // fit and the failure would name some other file.
        QVERIFY(book.size() > 64);

        const QString message = TestSupport::failureWithFileSizeLimit(64, [&] { data.files.prepare(false); });
        // The expected text is built by SystemError from EFBIG, the error a write gets when it
        // would take a file past the size limit of the process.
        QCOMPARE(
            message,
            SystemError::failure(
                QString("无法把旧版的产品和生产计划 %1 复制到账号目录 %2").arg(production, data.files.home()),
                EFBIG)
                .message());
        QCOMPARE(entriesOf(data.files.home()), QStringList{".open"});
        QCOMPARE(FileHelpers::readAll(production), book);
        QCOMPARE(FileHelpers::readAll(index), indexBytes);

        QVERIFY(data.files.prepare(false));
        QCOMPARE(FileHelpers::readAll(data.files.current() + QStringLiteral("/products.json")), book);
    }

    // The older data carried into the account is on the disk before
    // "Current" names it, and that name is on the disk before the account
    // opens: after a power cut "Current" holds the whole copy or is absent
    // and the copy is made again.
    void carriedDataReachesTheDisk_data() {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("older");
        QTest::newRow("nothing older") << false << false;
        QTest::newRow("owner takes the whole library") << true << true;
        QTest::newRow("others take their linked slices") << false << true;
    }
    void carriedDataReachesTheDisk() {
        QFETCH(bool, owner);
        QFETCH(bool, older);
        OlderData data;
        if (older) {
            data.writeLibrary();
            data.writeProduction();
            data.writeLog();
        }
        // Created in advance because canonicalPath returns an empty string for a folder that does
        // not exist. The canonical form is needed for the comparison with paths obtained from open
        // descriptors.
        FileHelpers::makeFolders(data.files.home());
        const QString home = QDir(data.files.home()).canonicalPath();
        QStringList seen;
        // On every sync the watcher notes whether "Current" exists at that moment, so the list
        // records the order of syncs and rename together.
        Durable::setWatcher([&](Durable::Kind kind, int descriptor) {
            const QString path = TestSupport::descriptorPath(descriptor);
            const QString state = FileHelpers::look(data.files.current()).there() ? "named" : "unnamed";
            // The staging folder is recognised as a direct child of the account folder with a UUID
            // as its name. Other syncs, such as those of single files or deeper folders, are not
            // recorded.
            if (kind == Durable::Kind::FileSystem && QFileInfo(path).path() == home &&
                Json::parseUuid(QFileInfo(path).fileName()))
                seen << "staging synced, " + state;
            else if (kind == Durable::Kind::Folder && path == home)
                seen << "account folder synced, " + state;
        });
        const auto unwatch = qScopeGuard([] { Durable::setWatcher({}); });
        QVERIFY(data.files.prepare(owner));
        // Exactly two entries in this order: the content is brought to the disk while it has no
        // final name, then the rename, then the folder that holds the name. A rename before the
        // first sync would turn "unnamed" into "named" here.
        QCOMPARE(seen, (QStringList{"staging synced, unnamed", "account folder synced, named"}));
        QCOMPARE(entriesOf(data.files.home()), (QStringList{".open", "Current"}));
    }

    // A copy that cannot be brought to the disk does not open the account:
    // the message names the account folder, "Current" stays absent, the
    // lock is released and the next attempt starts over.
    void unsyncedCarriedDataIsNotNamed_data() {
        // Holds a Durable::Kind as a number and hides the message constant of the same name inside
        // the case that fetches it.
        QTest::addColumn<int>("refused");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QString>("message"); // %1: the account folder
        const QString notOnDisk =
            "无法将账号资料 %1 写入磁盘：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。";
        // With the owner flag set, both kinds of failed sync end in the same message, the one
        // about writing the account data to the disk.
        QTest::newRow("the copy's bytes") << int(Durable::Kind::FileSystem) << true << notOnDisk;
        QTest::newRow("the account folder's names") << int(Durable::Kind::Folder) << true << notOnDisk;
        // The staging folder goes: no save of that index is to be made again.
        QTest::newRow("the filtered library's index")
            << int(Durable::Kind::Folder) << false
            << "无法在账号目录 %1 "
               "中写入带入的切片库：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。";
    }
    void unsyncedCarriedDataIsNotNamed() {
        QFETCH(int, refused);
        QFETCH(bool, owner);
        QFETCH(QString, message);
        OlderData data;
        data.writeLibrary();
        const QByteArray book = data.writeProduction();
        {
            // Every sync of the chosen kind fails, whichever descriptor it is for. For the
            // filtered library the first folder sync to fail is therefore the one made while
            // saving its new index, earlier than that of the account folder.
            Durable::setFault([refused](Durable::Kind kind, int) { return int(kind) == refused ? EIO : 0; });
            const auto allow = qScopeGuard([] { Durable::setFault({}); });
            QCOMPARE(prepareFailure([&] { data.files.prepare(owner); }), message.arg(data.files.home()));
        }
        // Outside the block the fault is cleared, so from here on the calls show what a later
        // opening finds.
        QCOMPARE(entriesOf(data.files.home()), QStringList{".open"});
        QVERIFY(AccountLease(data.files.lockFile()).handle() >= 0);
        QVERIFY(data.files.prepare(owner));
        QCOMPARE(FileHelpers::readAll(data.files.current() + QStringLiteral("/products.json")), book);
        QVERIFY(FileHelpers::isRegularFile(data.files.library() + QStringLiteral("/index.json")));
    }

    void stagingFailureReleasesTheLock_data() {
        QTest::addColumn<bool>("immutable");
        QTest::newRow("account folder takes no new entry") << false;
        // The super-user writes into any folder, but into none made
        // immutable; the lock file that is there already still opens.
        QTest::newRow("account folder made immutable") << true;
    }

    void stagingFailureReleasesTheLock() {
        QFETCH(bool, immutable);
        // Only one of the two rows runs in a given session: the immutable one for the super-user,
        // the permission one for anybody else.
        if (immutable != (::geteuid() == 0))
            QSKIP(immutable ? "only the super-user makes a folder immutable"
                            : "the super-user writes into any folder");
        OlderData data;
        data.writeLog();
        FileHelpers::makeFolders(data.files.home());
        // The lock file must exist before the folder is closed to new entries. Otherwise taking
        // the lease would already fail and the staging step would never be reached.
        FileHelpers::writeAtomically(data.files.lockFile(), {});
        // An account folder that takes no new entry refuses the staging folder.
        if (immutable && !TestSupport::pin(data.files.home()))
            QSKIP("this file system cannot keep a folder from taking entries");
        if (!immutable)
            QVERIFY(QFile::setPermissions(data.files.home(), QFile::ReadOwner | QFile::ExeOwner));
        // The result is kept and checked only after the folder is writable again, so a failing
        // check does not leave a folder that the temporary directory cannot remove.
        const QString error = prepareFailure([&] { data.files.prepare(false); });
        if (immutable)
            TestSupport::unpin(data.files.home());
        QVERIFY(
            QFile::setPermissions(data.files.home(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(error != QStringLiteral("no failure"));
        // The failure has to come from making the staging folder, not from the account being in
        // use.
        QVERIFY(error != refused);
        QCOMPARE(entriesOf(data.files.home()), QStringList{".open"});
        QVERIFY(AccountLease(data.files.lockFile()).handle() >= 0);
    }

    // A restore ended after its exchange leaves the previous data under its
    // work folder's name, unmarked; the next opening names it as the
    // set-aside copy. That name, once given, stays: a sync of the account
    // folder that fails after it is said, with nothing lost, and the next
    // opening goes on. A rename that fails leaves the folder where it was,
    // for the opening after.
    void previousDataIsNamedAsTheSetAsideCopy_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("none") << QString();
        QTest::newRow("the account folder's sync") << QString("sync");
        QTest::newRow("the rename") << QString("rename");
    }
    void previousDataIsNamedAsTheSetAsideCopy() {
        QFETCH(QString, fault);
        OlderData data;
        data.files.prepare(false);
        // A UUID is the form of name that work folders carry. Without the unfinished mark and with
        // files in it, such a folder counts as previous data and must not be removed as a
        // leftover.
        const QString workName = Json::uuidText(QUuid::createUuid());
        const QString previous = data.files.home() + QLatin1Char('/') + workName;
        FileHelpers::makeFolders(previous);
        FileHelpers::writeAtomically(previous + QStringLiteral("/products.json"), "book");
        FileHelpers::writeAtomically(previous + QStringLiteral("/queue.json"), "queue");
        const QMap<QString, QByteArray> held = contentsOf(previous);
        // Lists the folder anew on each call, so the cases can ask before and after an opening.
        const auto setAside = [&] {
            return QDir(data.files.home()).entryList({QStringLiteral("恢复前-*")}, QDir::Dirs);
        };

        QString error;
        {
            const QString home = QFileInfo(data.files.home()).canonicalFilePath();
            // Only the sync of the account folder itself fails. Syncs of other folders go through,
            // so the failure falls after the rename and not on some earlier step.
            if (fault == "sync")
                Durable::setFault([home](Durable::Kind kind, int descriptor) {
                    return kind == Durable::Kind::Folder && TestSupport::descriptorPath(descriptor) == home
                               ? EIO
                               : 0;
                });
            const auto allow = qScopeGuard([] { Durable::setFault({}); });
            // The super-user renames in any folder, but in none made
            // immutable.
            const bool superUser = ::geteuid() == 0;
            if (fault == "rename" && superUser && !TestSupport::pin(data.files.home()))
                QSKIP("this file system cannot keep a folder from renaming its entries");
            if (fault == "rename" && !superUser)
                QVERIFY(QFile::setPermissions(data.files.home(), QFile::ReadOwner | QFile::ExeOwner));
            try {
                data.files.prepare(false);
            } catch (const Durable::Unconfirmed& unconfirmed) {
                error = unconfirmed.message();
            } catch (const PlateError& other) {
                // The prefix makes the text differ from both expected values, so a failure of any
                // other kind cannot pass for the unconfirmed name.
                error = QStringLiteral("not said as unconfirmed: ") + other.message();
            }
            if (fault == "rename" && superUser)
                TestSupport::unpin(data.files.home());
            QVERIFY(QFile::setPermissions(data.files.home(),
                                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        // A failed rename is not reported: the account opens, the folder keeps its name and
        // content, and the second opening, now with a writable folder, does the renaming.
        if (fault == "rename") {
            QCOMPARE(error, QString());
            QVERIFY(setAside().isEmpty());
            QCOMPARE(contentsOf(previous), held);
            QVERIFY(data.files.prepare(false));
        }
        QCOMPARE(setAside().size(), 1);
        const QString named = setAside().front();
        // Only the name changes; both files arrive with their content as it was.
        QCOMPARE(contentsOf(data.files.home() + QLatin1Char('/') + named), held);
        QCOMPARE(entriesOf(data.files.home()), (QStringList{".open", "Current", named}));
        if (fault == "sync") {
            QCOMPARE(
                error,
                QString(
                    "账号目录 %1 中恢复之前的资料已改名为「恢复前」副本 %2，但磁盘没有确认这个名字已保存："
                    "磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。没有资料丢失：它若仍在原来的名字 "
                    "%3 "
                    "下，下次打开账号时会再改名。检查这块磁盘之后再打开账号。")
                    .arg(data.files.home(), named, workName));
            // The name was given before the sync failed, so the next opening finds nothing left to
            // rename. The same single name shows that no second copy was made.
            QVERIFY(data.files.prepare(false));
            QCOMPARE(setAside(), QStringList{named});
        } else {
            QCOMPARE(error, QString());
        }
    }

    // A folder of the account folder whose mark could not be looked at (a
    // folder that may not be entered for the moment) is neither an
    // interrupted run's work nor the previous live data: it stays as it is,
    // under its name, and the next opening that can look takes it for what
    // it is.
    void unlookedWorkFolderStaysAsItIs() {
        OlderData data;
        data.files.prepare(false);
        const QString leftover = data.files.home() + QLatin1Char('/') + Json::uuidText(QUuid::createUuid());
        // With the mark and a tree inside, this is plainly an interrupted run's work once it can
        // be looked into, which the last opening confirms by removing it.
        FileHelpers::makeFolders(leftover + QStringLiteral("/tree"));
        TestSupport::markUnfinished(leftover);
        const QByteArray native = QFile::encodeName(leftover);
        // Mode 0600 takes away the right to search the folder: its own entry can still be
        // examined, but nothing inside it, the mark included.
        QCOMPARE(::chmod(native.constData(), 0600), 0);
        {
            // Permission bits do not hold back the super-user, hence this guard around the
            // opening.
            const TestSupport::PermissionsHold asTheOperator;
            // Running the handed-on work in place means that any removal is finished when prepare
            // returns, so the checks below need no waiting.
            QVERIFY(data.files.prepare(false, [](const std::function<void()>& work) { work(); }));
        }
        QVERIFY2(QDir(data.files.home()).entryList({QStringLiteral("恢复前-*")}, QDir::Dirs).isEmpty(),
                 "taken for the previous live data");
        // Given back before the mark is checked, as the test itself could not look inside either.
        QCOMPARE(::chmod(native.constData(), 0700), 0);
        QStringList kept{".open", "Current", QFileInfo(leftover).fileName()};
        kept.sort();
        QCOMPARE(entriesOf(data.files.home()), kept);
        QVERIFY(QFileInfo::exists(leftover + QLatin1Char('/') + AccountFiles::unfinishedMarker));

        // Nothing but the permission changed since the first opening, yet now the mark can be read
        // and the folder goes.
        QVERIFY(data.files.prepare(false, [](const std::function<void()>& work) { work(); }));
        QCOMPARE(entriesOf(data.files.home()), (QStringList{".open", "Current"}));
    }

    // What an interrupted run left in the account folder may be large: the
    // opening hands its removal on and returns at once, with the account
    // ready. The removal, when it runs, takes the leftovers whole.
    void leftoversGoAfterTheOpening() {
        OlderData data;
        data.files.prepare(false);
        const QString leftover = data.files.home() + QLatin1Char('/') + Json::uuidText(QUuid::createUuid());
        FileHelpers::makeFolders(leftover + QStringLiteral("/tree/slices"));
        TestSupport::markUnfinished(leftover);
        const QString large = leftover + QStringLiteral("/tree/slices/a.3mf");
        FileHelpers::writeAtomically(large, QByteArray(1 << 20, 's'));
        // An empty one is no data either.
        const QString empty = data.files.home() + QLatin1Char('/') + Json::uuidText(QUuid::createUuid());
        FileHelpers::makeFolders(empty);

        // Collects the removals instead of running them, which lets the test look at the folder
        // between the opening and the clean-up.
        std::vector<std::function<void()>> handedOn;
        auto lease = data.files.prepare(
            false, [&](std::function<void()> work) { handedOn.push_back(std::move(work)); });
        QVERIFY(lease);
        // The file is still there although prepare has returned with the lease, so the opening did
        // not wait for the removal.
        QVERIFY(FileHelpers::isRegularFile(large));
        // One piece of work for each leftover: the marked folder and the empty one.
        QCOMPARE(handedOn.size(), size_t(2));
        for (const auto& work : handedOn)
            work();
        QCOMPARE(entriesOf(data.files.home()), (QStringList{".open", "Current"}));

        // By default the removal runs on a thread of its own.
        lease.reset();
        // Put back under the same name for the default path, after the lease was dropped; with the
        // lease still held the next prepare would be refused.
        FileHelpers::makeFolders(leftover + QStringLiteral("/tree"));
        TestSupport::markUnfinished(leftover);
        lease = data.files.prepare(false);
        // The thread finishes at some time after prepare returns, so the listing is repeated until
        // it matches or the waiting time is over.
        QTRY_COMPARE(entriesOf(data.files.home()), (QStringList{".open", "Current"}));
    }

    // The work folder a note names is looked at once, at the opening, and
    // removed later through the folder that was looked at: swapped for a
    // link to someone's folder in between, nothing of theirs goes.
    void notedWorkSwappedBeforeItsRemoval() {
        OlderData data;
        data.files.prepare(false);
        QTemporaryDir outside;
        const QString work = outside.path() + QLatin1Char('/') + Json::uuidText(QUuid::createUuid());
        // The note is written before the work folder exists, so a run that ends between the two
        // steps leaves a note without a folder and not a folder nobody knows of.
        data.files.noteWorkElsewhere(work);
        FileHelpers::makeFolders(work + QStringLiteral("/tree"));
        TestSupport::markUnfinished(work);
        FileHelpers::writeAtomically(work + QStringLiteral("/tree/catalog.json"), "ours");
        // A folder of files that even looks like work.
        const QString victim = outside.path() + QStringLiteral("/documents");
        FileHelpers::makeFolders(victim);
        // The mark makes this folder pass for work if it is judged again by what it contains, so
        // only holding on to the folder looked at earlier protects it.
        TestSupport::markUnfinished(victim);
        FileHelpers::writeAtomically(victim + QStringLiteral("/letter.txt"), "keep me");

        std::vector<std::function<void()>> handedOn;
        auto lease = data.files.prepare(
            false, [&](std::function<void()> work) { handedOn.push_back(std::move(work)); });
        // The note and the folder it names lead to a single removal.
        QCOMPARE(handedOn.size(), size_t(1));
        // The real work folder moves aside and a link to the other folder takes over its path. A
        // removal that went by the path would now follow the link.
        QVERIFY(QDir().rename(work, outside.path() + QStringLiteral("/aside")));
        QVERIFY(QFile::link(victim, work));
        for (const auto& removal : handedOn)
            removal();
        QCOMPARE(entriesOf(victim), (QStringList{".unfinished", "letter.txt"}));
        QCOMPARE(FileHelpers::readAll(victim + QStringLiteral("/letter.txt")), QByteArray("keep me"));
        // The content of the real work folder is gone although it was renamed, which shows that
        // the removal followed the folder and not its name.
        QCOMPARE(entriesOf(outside.path() + QStringLiteral("/aside")), QStringList());

        lease.reset();
        // A further opening finds no note any more, and the link still standing at the noted path
        // leads to no harm for the folder behind it.
        lease = data.files.prepare(false, [](const std::function<void()>& removal) { removal(); });
        QCOMPARE(entriesOf(data.files.home()), (QStringList{".open", "Current"}));
        QCOMPARE(entriesOf(victim), (QStringList{".unfinished", "letter.txt"}));
    }

    // A note in the account folder names a work folder outside it. Only a
    // folder of this user, named by a UUID at the clean absolute path the
    // note was written with, that is marked or empty, is taken for work;
    // the note itself goes in every case.
    // Notes are files that hold the path; earlier runs left links to it.
    void notedWorkGuards_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<bool>("linkNote");
        // Nine kinds in two forms of note give eighteen rows. Only the marked and the empty folder
        // are removed; each other kind breaks one condition and keeps the rest as intact as it
        // can.
        for (const bool linkNote : {false, true}) {
            const char* note = linkNote ? "link note" : "file note";
            QTest::addRow("%s, marked", note) << "marked" << true << linkNote;
            QTest::addRow("%s, empty", note) << "empty" << true << linkNote;
            QTest::addRow("%s, relative path", note) << "relative" << false << linkNote;
            QTest::addRow("%s, path not clean", note) << "unclean" << false << linkNote;
            QTest::addRow("%s, not named by a UUID", note) << "name" << false << linkNote;
            QTest::addRow("%s, a file", note) << "file" << false << linkNote;
            QTest::addRow("%s, a link to a marked folder", note) << "link" << false << linkNote;
            QTest::addRow("%s, unmarked, not empty", note) << "unmarked" << false << linkNote;
            QTest::addRow("%s, someone else's", note) << "foreign" << false << linkNote;
        }
    }

    void notedWorkGuards() {
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        QFETCH(bool, linkNote);
        // Changing the owner of a folder needs the super-user, so this row is skipped in ordinary
        // sessions.
        if (kind == QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        OlderData data;
        data.files.prepare(false);
        QTemporaryDir outside;
        const QString name =
            kind == QLatin1String("name") ? QStringLiteral("work") : Json::uuidText(QUuid::createUuid());
        const QString target = outside.path() + QLatin1Char('/') + name;
        // What the note says, as opposed to where the folder is. The two differ only for the
        // relative and the unclean path, where the folder itself would qualify and just the
        // spelling must lead to refusal.
        QString noted = target;
        // What stands at the target; a link leads to a marked folder of files.
        const QString linked = outside.path() + QStringLiteral("/documents");
        const QString folder = kind == QLatin1String("link") ? linked : target;
        if (kind == QLatin1String("file")) {
            FileHelpers::writeAtomically(target, "a file");
        } else {
            FileHelpers::makeFolders(folder);
            // The letter makes the folder more than empty, and the mark added next makes it work.
            // The kind "unmarked" gets only the letter, so it looks like somebody's own folder.
            if (kind != QLatin1String("empty"))
                FileHelpers::writeAtomically(folder + QStringLiteral("/letter.txt"), "keep me");
            if (kind != QLatin1String("empty") && kind != QLatin1String("unmarked"))
                TestSupport::markUnfinished(folder);
        }
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(linked, target));
        if (kind == QLatin1String("relative"))
            noted = name;
        if (kind == QLatin1String("unclean")) {
            // The folder "sub" has to exist, or the path through it would lead nowhere and the row
            // would pass without testing the spelling.
            FileHelpers::makeFolders(outside.path() + QStringLiteral("/sub"));
            noted = outside.path() + QStringLiteral("/sub/../") + name;
        }
        if (kind == QLatin1String("foreign")) {
            // The mark and the letter change hands along with the folder, so everything in it
            // belongs to the other user.
            for (const QString& path :
                 {folder, folder + QStringLiteral("/letter.txt"), folder + QStringLiteral("/.unfinished")})
                QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        }
        const QString note = data.files.home() + QLatin1Char('/') + Json::uuidText(QUuid::createUuid());
        // The note is built by hand in its on-disk form: a marked folder with a UUID name whose
        // entry "work" is either a link to the path or a file holding its bytes.
        FileHelpers::makeFolders(note);
        TestSupport::markUnfinished(note);
        if (linkNote)
            QVERIFY(QFile::link(noted, note + QStringLiteral("/work")));
        else
            FileHelpers::writeAtomically(note + QStringLiteral("/work"), QFile::encodeName(noted));
        // Taken just before the opening. When a plain file stands at the target it is recorded
        // under the empty name, so that row can be compared in the same way.
        const QMap<QString, QByteArray> before = contentsOf(folder);

        // A relative path would be taken from the working folder.
        const QString working = QDir::currentPath();
        // From here the relative name really leads to the marked folder, so it survives only if
        // relative paths are refused as such.
        QDir::setCurrent(outside.path());
        const auto lease = data.files.prepare(false, [](const std::function<void()>& removal) { removal(); });
        // Put back straight after the opening, before any check can leave the function, because
        // the working folder belongs to the whole process.
        QDir::setCurrent(working);
        QCOMPARE(entriesOf(data.files.home()), (QStringList{".open", "Current"}));
        // Asked at the target, where the link itself stands in the "link" row; the content behind
        // it is compared separately below.
        QCOMPARE(FileHelpers::look(target).there(), !removed);
        if (!removed)
            QCOMPARE(contentsOf(folder), before);
    }
};

QTEST_GUILESS_MAIN(AccountPrepareTest)
#include "tst_accountprepare.moc"
