#include "composer/durable.h"
#include "composer/platerror.h"
#include "composer/systemerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/printhistorystore.h"
#include "data/productionstore.h"
#include "data/slicelibrary.h"
#include "support/testsupport.h"

#include <QtTest>

#include <functional>
#include <sys/stat.h>

namespace {

// The stores' own write steps, reached without their threads: the forked
// child that runs them has only the calling thread.
class HistoryWriter : public PrintHistoryStore {
public:
    using PrintHistoryStore::PrintHistoryStore;
    using PrintHistoryStore::url;
    using PrintHistoryStore::write;
};

class BookWriter : public ProductionStore {
public:
    using ProductionStore::ProductionStore;
    using ProductionStore::url;
    using ProductionStore::writeNow;
};

const QString writerUser = QStringLiteral("maker");

ExportReceipt receiptNumbered(int number) {
    ExportReceipt value;
    value.id = QUuid::createUuid();
    value.path = QStringLiteral("/tmp/批次 %1.gcode.3mf").arg(number);
    value.generatedAt = 800000000 + number;
    value.profile = QStringLiteral("A1");
    value.openedAt = 800000000 + number;
    value.items.push_back({1, QStringLiteral("零件 %1.3mf").arg(number), 1, 1});
    return value;
}

std::vector<ExportReceipt> receipts(int count) {
    std::vector<ExportReceipt> list;
    for (int i = 0; i < count; ++i)
        list.push_back(receiptNumbered(i));
    return list;
}

// One save: `prepare` writes the old file and returns its path, `save`
// writes the new data over it.
struct Save {
    std::function<QString(const QString& root)> prepare;
    std::function<void(const QString& root)> save;
};

} // namespace

Q_DECLARE_METATYPE(Save)

class AtomicWriteTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refusedWriteKeepsOldFile_data() {
        QTest::addColumn<Save>("save");
        QTest::addColumn<qint64>("limit");
        // The step said before the reason, %1 the file; none from the helper
        // itself, which knows no step.
        QTest::addColumn<QString>("step");

        const auto plain = [](int oldSize, int newSize) {
            return Save{[oldSize](const QString& root) {
                            const QString path = root + "/data.json";
                            FileHelpers::writeAtomically(path, QByteArray(oldSize, 'o'));
                            return path;
                        },
                        [newSize](const QString& root) {
                            FileHelpers::writeAtomically(root + "/data.json", QByteArray(newSize, 'n'));
                        }};
        };
        // A payload far below any write buffer, and one above it.
        QTest::newRow("small file") << plain(642, 200) << qint64(100) << QString();
        QTest::newRow("large file") << plain(642, 300000) << qint64(65536) << QString();
        QTest::newRow("shorter over longer") << plain(4000, 3000) << qint64(1000) << QString();

        QTest::newRow("print log") << Save{[](const QString& root) {
                                               HistoryWriter store(root, false);
                                               store.write(receipts(2), writerUser);
                                               return store.url(writerUser);
                                           },
                                           [](const QString& root) {
                                               HistoryWriter store(root, false);
                                               store.write(receipts(40), writerUser);
                                           }}
                                   << qint64(2000) << QStringLiteral("无法保存打印记录 %1");

        QTest::newRow("production book") << Save{[](const QString& root) {
                                                     BookWriter store(root, false);
                                                     ProductionBook book;
                                                     book.stock = CountMap{{QStringLiteral("A-1"), 3}};
                                                     store.writeNow(book, writerUser);
                                                     return store.url(writerUser);
                                                 },
                                                 [](const QString& root) {
                                                     BookWriter store(root, false);
                                                     ProductionBook book;
                                                     book.stock = CountMap();
                                                     for (int i = 0; i < 200; ++i)
                                                         (*book.stock)[QStringLiteral("B-%1").arg(i)] = i;
                                                     store.writeNow(book, writerUser);
                                                 }}
                                         << qint64(1000) << QStringLiteral("无法保存产品和生产计划 %1");

        QTest::newRow("library index")
            << Save{[](const QString& root) {
                        SliceLibrary library(root + "/Library");
                        QDir().mkpath(library.root());
                        FileHelpers::writeAtomically(library.index(), SliceCatalog().encoded());
                        library.saveCategory(std::nullopt, QStringLiteral("支架"));
                        return library.index();
                    },
                    [](const QString& root) {
                        SliceLibrary library(root + "/Library");
                        library.saveCategory(std::nullopt, QStringLiteral("新的分类"));
                    }}
            << qint64(20) << QStringLiteral("无法保存切片库目录 %1");
    }

    // The write fails when the data reaches the disk: the save is refused
    // saying which file and why in words, the old file keeps every byte and
    // no half-written file stays beside it.
    void refusedWriteKeepsOldFile() {
        QFETCH(Save, save);
        QFETCH(qint64, limit);
        QFETCH(QString, step);
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString path = save.prepare(root);
        const QByteArray before = FileHelpers::readAll(path);
        const QStringList namesBefore =
            QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden);

        const QString message = TestSupport::failureWithFileSizeLimit(limit, [&] { save.save(root); });
        QCOMPARE(message, step.isEmpty() ? SystemError::reason(EFBIG)
                                         : SystemError::failure(step.arg(path), EFBIG).message());
        QCOMPARE(FileHelpers::readAll(path), before);
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden), namesBefore);

        // Without the limit the same save goes through.
        save.save(root);
        QVERIFY(FileHelpers::readAll(path) != before);
    }

    // Once the rename has put the new file in place, the old bytes are gone:
    // a sync of the folder that fails after it leaves the new file, says it
    // is there but not confirmed, and leaves nothing beside it.
    void unconfirmedRenameKeepsNewFile_data() { refusedWriteKeepsOldFile_data(); }

    void unconfirmedRenameKeepsNewFile() {
        QFETCH(Save, save);
        QTemporaryDir dir;
        const QString root = dir.path();
        const QString path = save.prepare(root);
        const QByteArray before = FileHelpers::readAll(path);
        const QString folder = QFileInfo(path).path();
        const QStringList namesBefore = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden);

        const auto allow = qScopeGuard([] { Durable::setFault({}); });
        Durable::setFault([&](Durable::Kind kind, int descriptor) {
            return kind == Durable::Kind::Folder && TestSupport::descriptorPath(descriptor) == folder ? EIO
                                                                                                      : 0;
        });
        const QString message = TestSupport::failure([&] { save.save(root); });
        Durable::setFault({});
        QVERIFY2(message.startsWith(path + " 已换成新写入的内容，但磁盘没有确认它已保存：磁盘读写出错"),
                 qPrintable(message));
        QVERIFY(FileHelpers::readAll(path) != before);
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden), namesBefore);
    }

    // A library whose new index was not confirmed on the disk holds that
    // index all the same: what it holds is what the disk holds.
    void unconfirmedIndexIsHeld() {
        QTemporaryDir dir;
        SliceLibrary library(dir.path() + "/Library");
        QDir().mkpath(library.root());
        FileHelpers::writeAtomically(library.index(), SliceCatalog().encoded());
        library.saveCategory(std::nullopt, QStringLiteral("支架"));
        const auto allow = qScopeGuard([] { Durable::setFault({}); });
        Durable::setFault([](Durable::Kind kind, int) { return kind == Durable::Kind::Folder ? EIO : 0; });
        QVERIFY(!TestSupport::failure([&] {
                     library.saveCategory(std::nullopt, QStringLiteral("新的分类"));
                 }).isEmpty());
        Durable::setFault({});
        QVERIFY(library.catalog());
        QCOMPARE(library.catalog()->encoded(), FileHelpers::readAll(library.index()));
        QCOMPARE(library.catalog()->categories.size(), size_t(2));
    }

    void writeKeepsModeAndFollowsLinks() {
        QTemporaryDir dir;
        const QString path = dir.path() + "/data.json";
        FileHelpers::writeAtomically(path, "old");
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        FileHelpers::writeAtomically(path, "new");
        QCOMPARE(FileHelpers::readAll(path), QByteArray("new"));
        struct stat info;
        QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));

        const QString link = dir.path() + "/link.json";
        QVERIFY(QFile::link(path, link));
        FileHelpers::writeAtomically(link, "through the link");
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(FileHelpers::readAll(path), QByteArray("through the link"));
    }

    void unlookedFileIsNotWrittenOver_data() {
        QTest::addColumn<QString>("written"); // the name the save writes to
        QTest::addColumn<QString>("unread");  // the name the disk fails to look at
        QTest::addColumn<QString>("step");    // what the save says before the reason; none from the helper
        QTest::newRow("file") << "data.json"
                              << "data.json" << QString();
        QTest::newRow("link, the link unread") << "link.json"
                                               << "link.json" << QString();
        QTest::newRow("link, its file unread") << "link.json"
                                               << "data.json" << QString();
        QTest::newRow("production book") << "products.json"
                                         << "products.json" << QStringLiteral("无法保存产品和生产计划 %1");
    }

    // A look at the file about to be replaced that fails for the moment (a
    // failing disk, a share that stopped answering) is no answer that
    // nothing is there: the save is refused, passing, and the file, its mode
    // and a link to it stay as they were.
    void unlookedFileIsNotWrittenOver() {
        QFETCH(QString, written);
        QFETCH(QString, unread);
        QFETCH(QString, step);
        QTemporaryDir dir;
        const QString file = dir.filePath("data.json");
        const QString link = dir.filePath("link.json");
        const QString book = BookWriter(dir.path(), false).url(writerUser);
        const auto pathOf = [&](const QString& name) {
            return name == "products.json" ? book : dir.filePath(name);
        };
        const auto save = [&] {
            if (written == "products.json")
                BookWriter(dir.path(), false).writeNow(ProductionBook(), writerUser);
            else
                FileHelpers::writeAtomically(pathOf(written), "new");
        };
        for (const QString& path : {file, book})
            FileHelpers::writeAtomically(path, "old");
        QVERIFY(QFile::link(file, link));
        const QString target = written == "link.json" ? file : pathOf(written);
        QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
        const QStringList namesBefore = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);

        const QString failing = pathOf(unread);
        FileHelpers::setFault([failing](FileHelpers::Call call, const QString& path) {
            return call == FileHelpers::Call::Look && path == failing ? EIO : 0;
        });
        const auto allow = qScopeGuard([] { FileHelpers::setFault({}); });
        std::optional<PlateError> refused;
        try {
            save();
        } catch (const PlateError& error) {
            refused = error;
        }
        FileHelpers::setFault({});
        QVERIFY(refused);
        // The helper leaves the step, and so the judgement, to its caller.
        QVERIFY(step.isEmpty() ? refused->isReasonOnly() : refused->isPassing());
        QCOMPARE(refused->systemError(), EIO);
        const QString diskFailed = QStringLiteral("磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）");
        QCOMPARE(refused->message(),
                 step.isEmpty() ? diskFailed
                                : step.arg(book) + QStringLiteral("：") + diskFailed + QStringLiteral("。"));
        QCOMPARE(FileHelpers::readAll(target), QByteArray("old"));
        struct stat info;
        QVERIFY(::lstat(QFile::encodeName(target).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), namesBefore);

        // Once the file can be looked at, the same save goes through.
        save();
        QVERIFY(FileHelpers::readAll(target) != QByteArray("old"));
        QVERIFY(::lstat(QFile::encodeName(target).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    void refusedCopyLeavesNothing() {
        QTemporaryDir dir;
        const QString source = dir.path() + "/slice.3mf";
        FileHelpers::writeAtomically(source, QByteArray(200000, 's'));
        const QString copy = dir.path() + "/copy.3mf";
        const QString message =
            TestSupport::failureWithFileSizeLimit(150000, [&] { FileHelpers::copyFile(source, copy); });
        QCOMPARE(message, SystemError::reason(EFBIG));
        QVERIFY(!FileHelpers::look(copy).there());
        FileHelpers::copyFile(source, copy);
        QCOMPARE(FileHelpers::readAll(copy), FileHelpers::readAll(source));
    }
};

QTEST_GUILESS_MAIN(AtomicWriteTest)
#include "tst_atomicwrite.moc"
