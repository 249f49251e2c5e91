#include "app/workspace.h"
#include "composer/failure.h"
#include "data/filehelpers.h"
#include "data/productionmodel.h"
#include "factory/factorydeskmodel.h"
#include "library/slicelibrarymodel.h"
#include "printlog/printhistorymodel.h"
#include "queue/printqueue.h"
#include "workbenchfixture.h"

#include <QFile>
#include <QtTest>

#include <cerrno>

using AsyncTest::waitFor;

namespace {

const QString unreadUser = QStringLiteral("ada");

// The bytes on the disk, read past the program's fault stand-in.
QByteArray bytesOnDisk(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Fails every `call` of the program's file helpers on `path` with `error`
// (EIO unless said) while it lives, as a failing disk does.
struct FailingFile {
    FailingFile(const QString& path, FileHelpers::Call call, int error = EIO) {
        FileHelpers::setFault([path, call, error](FileHelpers::Call made, const QString& at) {
            return made == call && at == path ? error : 0;
        });
    }
    ~FailingFile() { lift(); }
    void lift() { FileHelpers::setFault({}); }
};

} // namespace

// A store's file that cannot be looked at, opened or read for the moment is
// never taken for a missing one: the window opens on nothing in its place
// and says which file and why, a change is refused and the file stays as it
// was, and the page reads it again when it is shown once the file reads.
// The same whatever the system answered: an errno the program has words
// for, one it has none for (said by its number and the system's text), or
// one about the entry itself.
class UnreadStoresTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkbenchFixture> fixture;
    std::shared_ptr<AccountLease> lease;

    AccountFiles files() const { return AccountFiles(unreadUser, fixture->root()); }

    PrintHistoryModel::Services printLogServices() {
        PrintHistoryModel::Services services;
        services.history = fixture->history.get();
        services.production = fixture->production.get();
        services.library = [this](const QString& user) -> SliceCatalogStore& {
            return fixture->library(user);
        };
        services.dataRoot = fixture->root();
        services.now = [this] { return fixture->now; };
        return services;
    }

    // The library page as it shows: loaded from the account's store.
    std::unique_ptr<SliceLibraryModel> shownLibrary() {
        auto library = std::make_unique<SliceLibraryModel>(unreadUser);
        library->setStoreAccessor(
            [this](const QString& user) -> SliceCatalogStore& { return fixture->library(user); });
        library->load();
        return library;
    }

private Q_SLOTS:
    void init() {
        fixture = std::make_unique<WorkbenchFixture>();
        QVERIFY(fixture->signIn(unreadUser));
        lease = files().prepare(true);
        QVERIFY(lease);
    }

    void cleanup() {
        FileHelpers::setFault({});
        lease.reset();
        fixture.reset();
    }

    // The book's changes wait on the book and the catalogue: whichever page
    // is shown next reads them again, the monitor and the library too.
    void anyPageShownReadsTheBookAgain_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Workspace::Page>("page");
        QTest::newRow("products.json, monitor") << "products.json" << Workspace::Page::Monitor;
        QTest::newRow("Library/index.json, library") << "Library/index.json" << Workspace::Page::Library;
    }
    void anyPageShownReadsTheBookAgain() {
        QFETCH(QString, file);
        QFETCH(Workspace::Page, page);
        const QString path = files().current() + QLatin1Char('/') + file;
        ProductionBook book;
        QVERIFY(waitFor(fixture->production->write(book, unreadUser)));
        QVERIFY(waitFor(fixture->library(unreadUser).saveCategory(std::nullopt, QStringLiteral("架子"))));
        QVERIFY(waitFor(fixture->library(unreadUser).invalidate()));

        FailingFile failing(path, FileHelpers::Call::Read);
        Workspace workspace(*fixture->session, unreadUser, fixture->services());
        workspace.setPage(Workspace::Page::Queue);
        workspace.start();
        QTRY_VERIFY(workspace.queue().draftReady());
        QVERIFY(!workspace.production().ready());
        failing.lift();
        workspace.setPage(page);
        QTRY_VERIFY(workspace.production().ready());
        QVERIFY(!workspace.production().loadError());
    }

    void unreadFileIsHeldAndReadAgain_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<FileHelpers::Call>("call");
        QTest::addColumn<int>("error");
        // What is said: %1 is the file's path.
        QTest::addColumn<QString>("said");
        struct Way {
            const char* name;
            FileHelpers::Call call;
            // The answer about the entry itself this call can give.
            int refusal;
            const char* refusalName;
        };
        const Way ways[] = {{"stat", FileHelpers::Call::Look, ELOOP, "ELOOP"},
                            {"open", FileHelpers::Call::Open, ELOOP, "ELOOP"},
                            {"read", FileHelpers::Call::Read, EISDIR, "EISDIR"}};
        const std::pair<const char*, const char*> stores[] = {{"products.json", "无法读取产品和生产计划 "},
                                                              {"history.json", "无法读取打印记录 "},
                                                              {"Library/index.json", "无法读取切片库目录 "}};
        struct Answer {
            const char* name;
            int error;
            const char* reason;
        };
        const Answer answers[] = {
            {"EIO", EIO, "磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）"},
            {"EUCLEAN", EUCLEAN, "系统错误 117（Structure needs cleaning）"},
            {"EKEYEXPIRED", EKEYEXPIRED, "系统错误 127（Key has expired）"},
            {"200", 200, "系统错误 200（Unknown error 200）"},
        };
        for (const Way& way : ways) {
            for (const auto& [file, unread] : stores) {
                const QString step = QString::fromUtf8(unread) + QStringLiteral("%1：");
                for (const Answer& answer : answers)
                    QTest::addRow("%s, %s, %s", file, way.name, answer.name)
                        << file << way.call << answer.error << step + QString::fromUtf8(answer.reason) + "。";
                // A link met by the open that follows none is no regular
                // file; a folder read is one.
                QTest::addRow("%s, %s, %s", file, way.name, way.refusalName)
                    << file << way.call << way.refusal
                    << (way.call == FileHelpers::Call::Open ? QStringLiteral("无法读取：%1 不是普通文件。")
                        : way.refusal == ELOOP ? step + QStringLiteral("路径中有符号链接。")
                                               : step + QStringLiteral("这是一个文件夹，而不是文件。"));
            }
        }
    }

    void unreadFileIsHeldAndReadAgain() {
        QFETCH(QString, file);
        QFETCH(FileHelpers::Call, call);
        QFETCH(int, error);
        QFETCH(QString, said);
        const QString path = files().current() + QLatin1Char('/') + file;

        // The account's data: a product, an opened export and a category.
        ProductionBook book;
        Product product;
        product.name = QStringLiteral("支架");
        book.products = {product};
        QVERIFY(waitFor(fixture->production->write(book, unreadUser)));
        ExportReceipt receipt(QUuid::createUuid(), QStringLiteral("/tmp/a.gcode.3mf"), 1000,
                              QStringLiteral("电控 RZT01"), 0, {{1, QStringLiteral("a.3mf"), 1, 1}});
        QVERIFY(waitFor(fixture->history->recordOpen(receipt, unreadUser, fixture->now)));
        QVERIFY(waitFor(fixture->library(unreadUser).saveCategory(std::nullopt, QStringLiteral("架子"))));
        // The window opens as a new process would, with nothing read yet.
        QVERIFY(waitFor(fixture->library(unreadUser).invalidate()));
        const QByteArray before = bytesOnDisk(path);
        QVERIFY(!before.isEmpty());
        const QString expected = said.arg(path);

        FailingFile failing(path, call, error);
        Workspace workspace(*fixture->session, unreadUser, fixture->services());
        workspace.start();
        QTRY_VERIFY(workspace.queue().draftReady());
        if (file != QLatin1String("history.json")) {
            // The window says it at once; nothing takes the file's place.
            QVERIFY(workspace.showError());
            QCOMPARE(workspace.errorText(), std::optional<QString>(expected));
            QVERIFY(!workspace.production().ready());
        } else {
            QVERIFY2(!workspace.showError(), qPrintable(workspace.errorText().value_or(QString())));
        }

        // The page shows it and refuses the operator's change.
        if (file == QLatin1String("products.json")) {
            FactoryDeskModel desk(workspace.production(), unreadUser, {});
            QVERIFY(waitFor(desk.start()));
            QCOMPARE(desk.error(), std::optional<QString>(expected));
            QVERIFY(workspace.production().book().products.empty());
            const QFuture<void> changed =
                desk.change([](ProductionBook& book) { book.products.push_back(Product()); });
            QVERIFY(waitFor(changed));
            QCOMPARE(Failure::textOf(changed),
                     std::optional<QString>(expected + QStringLiteral("这次改动没有保存。")));
            QCOMPARE(desk.error(), std::optional<QString>(expected + QStringLiteral("这次改动没有保存。")));
        } else if (file == QLatin1String("history.json")) {
            PrintHistoryModel log(unreadUser, printLogServices());
            QVERIFY(waitFor(log.reload()));
            QCOMPARE(log.error(), std::optional<QString>(expected));
            QVERIFY(log.records().empty());
            QVERIFY(waitFor(log.markPrinted(receipt.id)));
            QCOMPARE(log.error(), std::optional<QString>(expected));
            // Nor does an opening from the export prompt write a new log.
            ExportReceipt other = receipt;
            other.id = QUuid::createUuid();
            const QFuture<void> recorded = fixture->history->recordOpen(other, unreadUser, fixture->now);
            QVERIFY(waitFor(recorded));
            QCOMPARE(Failure::textOf(recorded), std::optional<QString>(expected));
        } else {
            const auto library = shownLibrary();
            QTRY_VERIFY(!library->working());
            QCOMPARE(library->feedback(), expected);
            QCOMPARE(library->content(), SliceLibraryModel::Content::Reread);
            library->startEdit(std::nullopt);
            library->setDraftName(QStringLiteral("新分类"));
            library->saveDraft();
            QTRY_VERIFY(!library->working());
            QCOMPARE(library->draftError(), std::optional<QString>(expected));
        }
        QVERIFY(waitFor(fixture->services().settled(unreadUser)));
        QCOMPARE(bytesOnDisk(path), before);

        // The file reads again: the page shown next reads it.
        failing.lift();
        if (file == QLatin1String("products.json")) {
            FactoryDeskModel desk(workspace.production(), unreadUser, {});
            QVERIFY(waitFor(desk.start()));
            QVERIFY(!desk.error());
            QVERIFY(workspace.production().ready());
            QCOMPARE(workspace.production().book(), book);
        } else if (file == QLatin1String("history.json")) {
            PrintHistoryModel log(unreadUser, printLogServices());
            QVERIFY(waitFor(log.reload()));
            QVERIFY(!log.error());
            QCOMPARE(log.records().size(), std::size_t(1));
            QCOMPARE(log.records().front().id, receipt.id);
        } else {
            const auto library = shownLibrary();
            QTRY_VERIFY(!library->working());
            QVERIFY(library->catalog());
            QCOMPARE(library->catalog()->categories.size(), std::size_t(1));
            QCOMPARE(library->catalog()->categories.front().name, QStringLiteral("架子"));
        }
        QCOMPARE(bytesOnDisk(path), before);
    }
};

QTEST_MAIN(UnreadStoresTest)
#include "tst_unreadstores.moc"
