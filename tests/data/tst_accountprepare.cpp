#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/productionbook.h"
#include "data/slicecatalog.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/stat.h>

namespace {

const QString refused = QStringLiteral("这个账号的数据正在另一份工作台中使用，请先关闭另一窗口。");

mode_t modeOf(const QString& path) {
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

QString prepareFailure(const std::function<void()>& call) {
    return TestSupport::failure(call, QStringLiteral("no failure"));
}

QStringList entriesOf(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    return names;
}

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
    QTemporaryDir dir;
    QString base = dir.path() + QStringLiteral("/Zarvo");
    AccountFiles files{QStringLiteral("Maker"), base};
    SliceCatalog library;
    SavedSlice linked, unlinked, secondLinked;
    QUuid kept, dropped, empty;

    void writeLibrary() {
        library = SliceCatalog();
        kept = library.addCategory(QStringLiteral("支架"));
        dropped = library.addCategory(QStringLiteral("测试"));
        empty = library.addCategory(QStringLiteral("空"));
        unlinked = slice(QStringLiteral("unlinked.3mf"), dropped);
        linked = slice(QStringLiteral("linked.gcode.3mf"), kept);
        secondLinked = slice(QStringLiteral("second.3mf"));
        library.entries = {unlinked, linked, secondLinked};
        FileHelpers::makeFolders(base + QStringLiteral("/Library"));
        FileHelpers::writeAtomically(base + QStringLiteral("/Library/index.json"), library.encoded());
        for (const SavedSlice& entry : library.entries) {
            const QString folder = base + QStringLiteral("/Library/Files/") + Json::uuidText(entry.id);
            FileHelpers::makeFolders(folder);
            FileHelpers::writeAtomically(folder + QLatin1Char('/') + entry.filename, entry.filename.toUtf8());
        }
    }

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
        auto lease = data.files.prepare(false);
        QVERIFY(lease);
        QVERIFY(QFileInfo(data.files.current()).isDir());
        QVERIFY(entriesOf(data.files.current()).isEmpty());
        QCOMPARE(entriesOf(data.files.home()), (QStringList{".open", "Current"}));
        for (const QString& folder : {data.base, data.base + QStringLiteral("/Accounts"), data.files.home()})
            QCOMPARE(modeOf(folder), mode_t(0700));

        // The same account in other letter case is the same locked folder.
        const AccountFiles other(QStringLiteral("MAKER"), data.base);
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
        data.files.prepare(false);
        QCOMPARE(FileHelpers::readAll(data.files.current() + QStringLiteral("/products.json")), book);
        QCOMPARE(FileHelpers::readAll(data.files.current() + QStringLiteral("/history.json")), log);

        // Only linked slices, and only the categories that still hold one.
        const auto copied = Json::decodeDocument<SliceCatalog>(
            FileHelpers::readAll(data.files.library() + QStringLiteral("/index.json")));
        QCOMPARE(copied.entries, (std::vector<SavedSlice>{data.linked, data.secondLinked}));
        QCOMPARE(copied.categories.size(), size_t(1));
        QCOMPARE(copied.categories.front().id, data.kept);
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
        QFile::remove(data.files.current() + QStringLiteral("/history.json"));
        data.files.prepare(false);
        QCOMPARE(FileHelpers::readAll(data.files.current() + QStringLiteral("/products.json")), book);
        QVERIFY(!QFileInfo::exists(data.files.current() + QStringLiteral("/history.json")));
    }

    void libraryCopyDependsOnOwnership_data() {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("production");
        QTest::addColumn<int>("slices");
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
            QVERIFY(!FileHelpers::entryExists(data.files.library()));
            return;
        }
        const auto copied = Json::decodeDocument<SliceCatalog>(FileHelpers::readAll(index));
        QCOMPARE(int(copied.entries.size()), slices);
        QCOMPARE(entriesOf(data.files.library() + QStringLiteral("/Files")).size(), slices);
        if (owner)
            QCOMPARE(FileHelpers::readAll(index), data.library.encoded());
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
        const QString folder =
            data.base + QStringLiteral("/Library/Files/") + Json::uuidText(data.secondLinked.id);
        const QString aside = data.dir.path() + QStringLiteral("/aside");
        QByteArray saved;
        if (fault == QLatin1String("missing folder")) {
            QVERIFY(QDir().rename(folder, aside));
        } else {
            const QString file = fault == QLatin1String("bad book") ? production : index;
            saved = FileHelpers::readAll(file);
            FileHelpers::writeAtomically(file, "{\"products\":[]}");
        }

        QVERIFY(prepareFailure([&] { data.files.prepare(false); }) != QStringLiteral("no failure"));
        QCOMPARE(entriesOf(data.files.home()), QStringList{".open"});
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

    // The copy of older data fails when its bytes reach the disk: refused
    // with the system's text, the older data untouched, no half copy left.
    void olderDataCopyOnAFullDisk() {
        OlderData data;
        data.writeLibrary();
        const QByteArray book = data.writeProduction();
        const QString production = data.base + QStringLiteral("/Production/") + data.files.key() + ".json";
        const QString index = data.base + QStringLiteral("/Library/index.json");
        const QByteArray indexBytes = FileHelpers::readAll(index);
        QVERIFY(book.size() > 64);

        const QString message = TestSupport::failureWithFileSizeLimit(64, [&] { data.files.prepare(false); });
        QCOMPARE(message, QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(entriesOf(data.files.home()), QStringList{".open"});
        QCOMPARE(FileHelpers::readAll(production), book);
        QCOMPARE(FileHelpers::readAll(index), indexBytes);

        QVERIFY(data.files.prepare(false));
        QCOMPARE(FileHelpers::readAll(data.files.current() + QStringLiteral("/products.json")), book);
    }

    void stagingFailureReleasesTheLock_data() {
        QTest::addColumn<bool>("longPath");
        QTest::newRow("account folder takes no new entry") << false;
        // The super-user writes into any folder, but no one makes a path
        // longer than the system allows: the lock file still fits, the
        // staging folder's name does not.
        QTest::newRow("staging path too long") << true;
    }

    void stagingFailureReleasesTheLock() {
        QFETCH(bool, longPath);
        if (!longPath && ::geteuid() == 0)
            QSKIP("the super-user writes into any folder");
        OlderData data;
        if (longPath) {
            const int homeLength = PATH_MAX - 30;
            QString base = data.dir.path();
            const int baseLength = homeLength - int(QStringLiteral("/Accounts/").size()) - 64;
            while (base.size() < baseLength)
                base += QLatin1Char('/') +
                        QString(std::min<qsizetype>(200, baseLength - base.size() - 1), QLatin1Char('d'));
            data.base = base;
            data.files = AccountFiles(data.files.user, base);
            QCOMPARE(data.files.home().size(), homeLength);
        }
        data.writeLog();
        FileHelpers::makeFolders(data.files.home());
        FileHelpers::writeAtomically(data.files.lockFile(), {});
        // An account folder that takes no new entry refuses the staging folder.
        if (!longPath)
            QVERIFY(QFile::setPermissions(data.files.home(), QFile::ReadOwner | QFile::ExeOwner));
        const QString error = prepareFailure([&] { data.files.prepare(false); });
        QVERIFY(
            QFile::setPermissions(data.files.home(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(error != QStringLiteral("no failure"));
        QVERIFY(error != refused);
        QCOMPARE(entriesOf(data.files.home()), QStringList{".open"});
        QVERIFY(AccountLease(data.files.lockFile()).handle() >= 0);
    }

    // What an interrupted run left in the account folder may be large: the
    // opening hands its removal on and returns at once, with the account
    // ready. The removal, when it runs, takes the leftovers whole.
    void leftoversGoAfterTheOpening() {
        OlderData data;
        data.files.prepare(false);
        const QString leftover = data.files.home() + QLatin1Char('/') + Json::uuidText(QUuid::createUuid());
        FileHelpers::makeFolders(leftover + QStringLiteral("/tree/slices"));
        AccountFiles::markUnfinished(leftover);
        const QString large = leftover + QStringLiteral("/tree/slices/a.3mf");
        FileHelpers::writeAtomically(large, QByteArray(1 << 20, 's'));
        // An empty one is no data either.
        const QString empty = data.files.home() + QLatin1Char('/') + Json::uuidText(QUuid::createUuid());
        FileHelpers::makeFolders(empty);

        std::vector<std::function<void()>> handedOn;
        auto lease = data.files.prepare(
            false, [&](std::function<void()> work) { handedOn.push_back(std::move(work)); });
        QVERIFY(lease);
        QVERIFY(FileHelpers::isRegularFile(large));
        QCOMPARE(handedOn.size(), size_t(2));
        for (const auto& work : handedOn)
            work();
        QCOMPARE(entriesOf(data.files.home()), (QStringList{".open", "Current"}));

        // By default the removal runs on a thread of its own.
        lease.reset();
        FileHelpers::makeFolders(leftover + QStringLiteral("/tree"));
        AccountFiles::markUnfinished(leftover);
        lease = data.files.prepare(false);
        QTRY_COMPARE(entriesOf(data.files.home()), (QStringList{".open", "Current"}));
    }
};

QTEST_GUILESS_MAIN(AccountPrepareTest)
#include "tst_accountprepare.moc"
