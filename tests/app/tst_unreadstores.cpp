#include "account/views/accountgate.h"
#include "app/accountworkspace.h"
#include "app/pageregistry.h"
#include "app/workbenchwindow.h"
#include "app/workspace.h"
#include "catalog/productcatalog.h"
#include "catalog/views/productcatalogview.h"
#include "composer/failure.h"
#include "data/filehelpers.h"
#include "data/productionmodel.h"
#include "data/queuedraft.h"
#include "factory/factorydeskmodel.h"
#include "factory/views/factorydesk.h"
#include "library/slicelibrarymodel.h"
#include "look/wrappinglabel.h"
#include "planning/plandetail.h"
#include "planning/views/productionplanview.h"
#include "printlog/printhistorymodel.h"
#include "printlog/views/printhistoryview.h"
#include "queue/printqueue.h"
#include "support/longnames.h"
#include "workbenchfixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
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

// The texts of the labels `page` shows.
QStringList shownTexts(const QWidget* page) {
    QStringList texts;
    for (const QLabel* label : page->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text();
    }
    return texts;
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

    // The account's data: a product, an opened export, a category and a
    // saved queue without rows. The receipt stored.
    ExportReceipt writeAccountData(ProductionBook book = ProductionBook()) {
        Product product;
        product.name = QStringLiteral("支架");
        book.products.insert(book.products.begin(), product);
        for (ProductionPlan& plan : book.plans)
            plan.product = product.id;
        if (!waitFor(fixture->production->write(book, unreadUser)))
            qFatal("the book was not written");
        ExportReceipt receipt(QUuid::createUuid(), QStringLiteral("/tmp/a.gcode.3mf"), 1000,
                              QStringLiteral("电控 RZT01"), 0, {{1, QStringLiteral("a.3mf"), 1, 1}});
        if (!waitFor(fixture->history->recordOpen(receipt, unreadUser, fixture->now)) ||
            !waitFor(fixture->library(unreadUser).saveCategory(std::nullopt, QStringLiteral("架子"))) ||
            !waitFor(fixture->library(unreadUser).invalidate()))
            qFatal("the account's data was not written");
        FileHelpers::writeAtomically(files().current() + QStringLiteral("/queue.json"),
                                     QJsonDocument(QueueDraft().toJson().toObject()).toJson());
        return receipt;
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

    // Several stores that cannot be read as the window opens: its alert says
    // each of them, also those said while it already shows, each once.
    void everyUnreadStoreIsSaid_data() {
        QTest::addColumn<QStringList>("unread");
        QTest::newRow("products.json, history.json") << QStringList{"products.json", "history.json"};
        QTest::newRow("queue.json, products.json") << QStringList{"queue.json", "products.json"};
        QTest::newRow("products.json, Library/index.json")
            << QStringList{"products.json", "Library/index.json"};
        QTest::newRow("queue.json, Library/index.json, history.json")
            << QStringList{"queue.json", "Library/index.json", "history.json"};
    }
    void everyUnreadStoreIsSaid() {
        QFETCH(QStringList, unread);
        writeAccountData();
        lease.reset();
        QStringList paths;
        for (const QString& file : std::as_const(unread))
            paths << files().current() + QLatin1Char('/') + file;
        FileHelpers::setFault(
            [paths](FileHelpers::Call, const QString& at) { return paths.contains(at) ? EIO : 0; });

        PageRegistry pages;
        WorkbenchWindow window(*fixture->session, fixture->services(), pages);
        window.gate()->setReduceMotion(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.start();
        QTRY_VERIFY(window.accountWorkspace() && window.accountWorkspace()->workspace());
        Workspace& workspace = *window.accountWorkspace()->workspace();
        QTRY_VERIFY(workspace.queue().draftReady());

        // What the alert shows, as the operator reads it.
        const auto shown = [&window]() -> QString {
            for (QMessageBox* box : window.findChildren<QMessageBox*>()) {
                if (box->isVisible() && box->windowTitle() == QStringLiteral("操作未完成")) {
                    auto* label = box->findChild<WrappingLabel*>(QStringLiteral("messageText"));
                    return label && label->isVisible() ? label->text() : QString();
                }
            }
            return QString();
        };
        const auto saysAll = [&] {
            const QString text = shown();
            return std::all_of(paths.begin(), paths.end(),
                               [&text](const QString& path) { return text.contains(path); });
        };
        QTRY_VERIFY2(saysAll(), qPrintable(shown()));
        QCOMPARE(shown(), workspace.errorText().value_or(QString()));
        for (const QString& path : std::as_const(paths))
            QCOMPARE(shown().count(path), 1);
        // Every line in sight: the alert grew with what it says.
        AsyncTest::settle();
        for (QMessageBox* box : window.findChildren<QMessageBox*>()) {
            if (box->isVisible())
                VERIFY_NOTHING_CLIPPED(box);
        }
        FileHelpers::setFault({});
        window.finishStoreWork();
    }

    // A page whose store cannot be read says so where it would say it holds
    // nothing, once, and never that it holds nothing; once the file reads,
    // its records show.
    void unreadPageSaysItInItsEmptyPlace_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("page");
        QTest::newRow("history.json, print log") << "history.json"
                                                 << "printlog";
        // The receipt lacks its preview: the print log reads the book for it.
        QTest::newRow("products.json, print log") << "products.json"
                                                  << "printlog";
        QTest::newRow("products.json, factory desk") << "products.json"
                                                     << "factory";
        QTest::newRow("products.json, catalogue") << "products.json"
                                                  << "catalog";
        QTest::newRow("products.json, planning") << "products.json"
                                                 << "planning";
    }
    void unreadPageSaysItInItsEmptyPlace() {
        QFETCH(QString, file);
        QFETCH(QString, page);
        ProductionBook book;
        BatchRecord batch;
        batch.name = QStringLiteral("批次.gcode.3mf");
        batch.state = BatchState::exported;
        book.batches = std::vector<BatchRecord>{batch};
        ProductionPlan plan;
        plan.printer = QStringLiteral("一号");
        book.plans = {plan};
        const ExportReceipt receipt = writeAccountData(book);
        const QString path = files().current() + QLatin1Char('/') + file;
        const QStringList emptyTexts{"最近 3 天没有打开记录",
                                     "正在读取切片日志",
                                     "还没有导出的生产批次。",
                                     "先新建产品，定义每件成品所需的组件和数量。",
                                     "还没有产品",
                                     "正在读取产品名录",
                                     "还没有排产计划",
                                     "正在读取排产规划"};

        FailingFile failing(path, FileHelpers::Call::Read);
        Workspace workspace(*fixture->session, unreadUser, fixture->services());
        workspace.start();
        QTRY_VERIFY(workspace.queue().draftReady());
        PrintHistoryModel log(unreadUser, printLogServices());
        std::unique_ptr<QWidget> view;
        if (page == QLatin1String("printlog"))
            view = std::make_unique<PrintHistoryView>(log);
        else if (page == QLatin1String("factory"))
            view =
                std::make_unique<FactoryDesk>(workspace.production(), unreadUser, [](const BatchRecord&) {});
        else if (page == QLatin1String("catalog"))
            view = std::make_unique<ProductCatalogView>(
                workspace.production(), unreadUser, [](const QUuid&) {}, nullptr,
                &fixture->library(unreadUser));
        else
            view = std::make_unique<ProductionPlanView>(workspace.production(), workspace.monitor(),
                                                        *fixture->session, unreadUser);
        view->resize(1080, 645);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const auto saidOnce = [&] {
            const QStringList texts = shownTexts(view.get());
            return std::count_if(texts.begin(), texts.end(),
                                 [&](const QString& text) { return text.contains(path); }) == 1;
        };
        QTRY_VERIFY2(saidOnce(), qPrintable(shownTexts(view.get()).join(QLatin1Char('\n'))));
        QVERIFY(waitFor(fixture->services().settled(unreadUser)));
        QTRY_VERIFY(!log.reloading() && !workspace.production().saving());
        AsyncTest::settle();
        QVERIFY2(saidOnce(), qPrintable(shownTexts(view.get()).join(QLatin1Char('\n'))));
        for (const QString& empty : emptyTexts)
            QVERIFY2(!shownTexts(view.get()).contains(empty), qPrintable(empty));

        // The file reads again: the page read again shows what it holds.
        failing.lift();
        if (page == QLatin1String("printlog")) {
            QVERIFY(waitFor(log.reload()));
            QCOMPARE(log.records().size(), std::size_t(1));
            QTRY_VERIFY(view->findChild<QWidget*>(QStringLiteral("rows"))->isVisible());
            return;
        }
        QVERIFY(waitFor(workspace.production().load(unreadUser)));
        QVERIFY(workspace.production().ready());
        const QString shown = page == QLatin1String("factory") ? batch.name : QStringLiteral("支架");
        const auto showsRecord = [&] {
            const QStringList texts = shownTexts(view.get());
            return std::any_of(texts.begin(), texts.end(),
                               [&](const QString& text) { return text.contains(shown); });
        };
        QTRY_VERIFY2(showsRecord(), qPrintable(shownTexts(view.get()).join(QLatin1Char('\n'))));
        for (const QString& text : shownTexts(view.get()))
            QVERIFY2(!text.contains(path), qPrintable(text));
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
        // The window says it as it opens; nothing takes the file's place.
        QTRY_VERIFY(workspace.showError());
        QCOMPARE(workspace.errorText(), std::optional<QString>(expected));
        QCOMPARE(workspace.production().ready(), file == QLatin1String("history.json"));

        // The page shows it and refuses the operator's change.
        if (file == QLatin1String("products.json")) {
            FactoryDeskModel desk(workspace.production(), unreadUser, {});
            QVERIFY(waitFor(desk.start()));
            QCOMPARE(desk.error(), std::optional<QString>(expected));
            QVERIFY(workspace.production().book().products.empty());
            // Where the pages would say they hold nothing, they say the
            // error, once: not on the error line as well.
            QVERIFY(desk.batchesUnread());
            QCOMPARE(desk.batchesEmptyText(), expected);
            QCOMPARE(desk.errorLine(), std::nullopt);
            ProductCatalog catalog(workspace.production(), unreadUser);
            QCOMPARE(catalog.emptyError(), std::optional<QString>(expected));
            QVERIFY(!catalog.showsHint());
            QCOMPARE(catalog.errorLine(), std::nullopt);
            QCOMPARE(PlanningQueries::emptyState(workspace.production()).error,
                     std::optional<QString>(expected));
            const QFuture<void> changed =
                desk.change([](ProductionBook& book) { book.products.push_back(Product()); });
            QVERIFY(waitFor(changed));
            QCOMPARE(Failure::textOf(changed),
                     std::optional<QString>(expected + QStringLiteral("这次改动没有保存。")));
            QCOMPARE(desk.error(), std::optional<QString>(expected + QStringLiteral("这次改动没有保存。")));
            QCOMPARE(desk.errorLine(), desk.error());
        } else if (file == QLatin1String("history.json")) {
            PrintHistoryModel log(unreadUser, printLogServices());
            QVERIFY(waitFor(log.reload()));
            QCOMPARE(log.error(), std::optional<QString>(expected));
            QVERIFY(log.records().empty());
            QCOMPARE(log.emptyError(), std::optional<QString>(expected));
            QCOMPARE(log.errorLine(), std::nullopt);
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
            QVERIFY(!desk.batchesUnread());
            QCOMPARE(desk.batchesEmptyText(), QStringLiteral("还没有导出的生产批次。"));
        } else if (file == QLatin1String("history.json")) {
            PrintHistoryModel log(unreadUser, printLogServices());
            QVERIFY(waitFor(log.reload()));
            QVERIFY(!log.error());
            QCOMPARE(log.records().size(), std::size_t(1));
            QCOMPARE(log.records().front().id, receipt.id);
            QVERIFY(!log.emptyError());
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
