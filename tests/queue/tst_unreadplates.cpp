#include "app/navigationbar.h"
#include "app/pageregistry.h"
#include "app/workspaceview.h"
#include "data/batchrecord.h"
#include "look/pagecontext.h"
#include "queue/exportroad.h"
#include "queue/views/queuepage.h"
#include "queuefixture.h"
#include "support/testsupport.h"

#include <QtTest>

#include <sys/stat.h>

// Saved rows whose slice cannot be read for the moment are part of the queue
// for everything that uses it: an export that would leave them out asks
// first, a plan's batch or a refill that would replace them asks first,
// adding their slice again queues them once, and they are read again after
// a pause, not on every change, and never ahead of the operator's adds.
class UnreadPlatesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QueueFixture> f;
    const QUuid jia = QUuid::createUuid();
    const QUuid yi = QUuid::createUuid();
    SliceCatalog catalog;
    QList<PrintQueue::Query> asked;
    bool answer = false;

    SavedSlice entry(const QUuid& slice) const {
        SavedSlice saved;
        saved.id = slice;
        saved.filename = slice == jia ? QStringLiteral("甲.gcode.3mf") : QStringLiteral("乙.gcode.3mf");
        return saved;
    }

    std::vector<Plate> platesOf(const QUuid& slice) const {
        return {f->plateOf(slice, 1, 600, 10, entry(slice).filename),
                f->plateOf(slice, 2, 600, 10, entry(slice).filename)};
    }

    void failLoadForNow() {
        auto promise = QueueFixture::take(f->calls->loads).second;
        promise->setException(
            PlateError::passing(QStringLiteral("无法读取切片 甲.gcode.3mf：磁盘读写出错。")));
        promise->finish();
        f->settle();
    }

    // The saved queue 甲1×2, 乙1×1, 甲2×3, 乙2×4 restored while 甲 (or,
    // with `all`, every slice) cannot be read for the moment.
    void restoreWithUnread(bool all = false) {
        catalog.entries = {entry(jia), entry(yi)};
        const std::vector<QueueDraft::Row> rows{{jia, 1, 2}, {yi, 1, 1}, {jia, 2, 3}, {yi, 2, 4}};
        QFuture<void> restored =
            f->restoreSaved(catalog, rows, SwapOptions(Profile::mechanical, true, std::nullopt, 10, false));
        for (std::size_t row = 0; row < rows.size(); ++row) {
            const auto [slice, promise] = QueueFixture::take(f->calls->loads);
            if (slice == jia || all)
                promise->setException(
                    PlateError::passing(QStringLiteral("无法读取切片 甲.gcode.3mf：磁盘读写出错。")));
            else
                promise->addResult(platesOf(slice));
            promise->finish();
        }
        QVERIFY(AsyncTest::waitFor(restored));
        f->settle();
        QCOMPARE(f->queue().unreadRows().size(), all ? std::size_t(4) : std::size_t(2));
        f->workspace->setShowError(false);
        f->queue().setQuestion([this](const PrintQueue::Query& query) {
            asked << query;
            return QtFuture::makeReadyFuture(answer);
        });
    }

    QStringList rows() {
        QStringList list;
        for (const Plate& plate : f->queue().plates())
            list << (plate.source.toLocalFile().contains(Json::uuidText(jia)) ? QStringLiteral("甲")
                                                                              : QStringLiteral("乙")) +
                        QString::number(plate.number) + QLatin1Char('x') + QString::number(plate.copies);
        return list;
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<QueueFixture>();
        asked.clear();
        answer = false;
    }
    void cleanup() { f.reset(); }

    // Before the save panel: which plates cannot be read now, that they
    // will not be in the file, and whether to export the others. "取消"
    // writes nothing; with every plate read nothing is asked.
    void exportAsksFirst_data() {
        QTest::addColumn<bool>("unread");
        QTest::addColumn<bool>("others"); // the operator's answer
        QTest::newRow("export the others") << true << true;
        QTest::newRow("cancelled") << true << false;
        QTest::newRow("every plate read") << false << false;
    }

    void exportAsksFirst() {
        QFETCH(bool, unread);
        QFETCH(bool, others);
        if (unread) {
            restoreWithUnread();
        } else {
            f->script();
            f->queue().appendToQueue({platesOf(yi)[0]});
            f->queue().setQuestion([this](const PrintQueue::Query& query) {
                asked << query;
                return QtFuture::makeReadyFuture(answer);
            });
        }
        answer = others;
        QStringList proposals;
        ExportRoad& road = f->workspace->exportRoad();
        road.setFileChooser(
            [&proposals](const QString& proposed, std::function<void(std::optional<QUrl>)> chosen) {
                proposals << proposed;
                chosen(std::nullopt);
            });
        QVERIFY(AsyncTest::waitFor(road.chooseDestination()));
        if (!unread) {
            QVERIFY(asked.isEmpty());
            QCOMPARE(proposals.size(), 1);
            return;
        }
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].text, QStringLiteral("是否只导出其余的打印盘？"));
        QCOMPARE(asked[0].details, QStringLiteral("2 个盘（共 5 次）暂时未能读取：甲（第 1–2 盘）。\n"
                                                  "未能读取的盘不会在导出的文件中。"));
        QCOMPARE(asked[0].confirm, QStringLiteral("导出"));
        QCOMPARE(proposals.size(), others ? 1 : 0);
        // The file holds the plates that read: 5 prints, as the name says.
        if (others)
            QVERIFY2(proposals[0].mid(8).startsWith(QStringLiteral("-5盘 - ")), qPrintable(proposals[0]));
        QVERIFY(!f->workspace->busy());
        QVERIFY(!f->workspace->latestExport());
        // The totals shown say what they leave out.
        QCOMPARE(f->queue().totalPlates(), 5);
        QCOMPARE(f->queue().totalsNote(), QStringLiteral("合计不含暂时未能读取的 2 个盘（共 5 次）。"));
    }

    // A plan's batch or a refill replaces the queue only once the operator
    // said so, also when every row of it is unread (and none shown); kept,
    // the rows stay unread in their places.
    void replacingAsksFirst_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("replace");
        QTest::newRow("plan kept") << "plan" << false;
        QTest::newRow("plan replaced") << "plan" << true;
        QTest::newRow("refill kept") << "refill" << false;
        QTest::newRow("refill replaced") << "refill" << true;
    }

    void replacingAsksFirst() {
        QFETCH(QString, how);
        QFETCH(bool, replace);
        restoreWithUnread(true);
        QCOMPARE(f->queue().rowCount(), 0);
        const QueueDraft saved = f->queue().draft();
        answer = replace;
        const std::size_t loads = f->calls->loadedSlices.size();
        if (how == "plan") {
            const ProductionPlan plan = QueueFixture::plan({QueueFixture::run(yi, 2, 1)});
            f->queue().handOver(plan);
            QCOMPARE(f->queue().pendingPlan(), std::optional<ProductionPlan>(plan));
            QCOMPARE(f->calls->loadedSlices.size(), loads);
            if (replace)
                f->queue().confirmPendingPlan();
            else
                f->queue().dropPendingPlan();
        } else {
            BatchRecord batch;
            batch.rows = {{yi, 2, 1}};
            f->queue().retry(batch);
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked[0].text, QStringLiteral("用剩余打印盘替换当前队列？"));
        }
        f->settle();
        if (!replace) {
            QVERIFY(f->calls->loads.empty());
            QCOMPARE(f->queue().unreadRows().size(), std::size_t(4));
            QCOMPARE(f->queue().draft(), saved);
            return;
        }
        f->finishLoad(platesOf(yi));
        QVERIFY(f->idle());
        QCOMPARE(rows(), QStringList{QStringLiteral("乙2x1")});
        QVERIFY(f->queue().unreadRows().empty());
        QCOMPARE(f->savedDraft()->rows, (std::vector<QueueDraft::Row>{{yi, 2, 1}}));
    }

    // Adding again a slice whose rows are unread, now that it reads: its
    // rows take their places first, and nothing is queued twice.
    void addingAnUnreadSliceAgain_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("library add") << "add";
        QTest::newRow("import") << "import";
    }

    void addingAnUnreadSliceAgain() {
        QFETCH(QString, how);
        restoreWithUnread();
        QCOMPARE(rows(), (QStringList{QStringLiteral("乙1x1"), QStringLiteral("乙2x4")}));
        const QueueDraft saved = f->queue().draft();
        if (how == "add") {
            f->queue().addLibrarySlice(entry(jia));
        } else {
            f->queue().importFiles({QUrl::fromLocalFile(f->root() + QStringLiteral("/甲.gcode.3mf"))});
            CatalogImport result;
            result.matchedIDs = {jia};
            f->finishImport(result);
        }
        f->finishLoad(platesOf(jia));
        QVERIFY(f->idle());
        QCOMPARE(rows(), (QStringList{QStringLiteral("甲1x2"), QStringLiteral("乙1x1"),
                                      QStringLiteral("甲2x3"), QStringLiteral("乙2x4")}));
        QVERIFY(f->queue().unreadRows().empty());
        QCOMPARE(f->queue().draft(), saved);
        QVERIFY(!f->workspace->showError());
    }

    // The window's counts of queued plates (the navigation's badge, the
    // library page's) count the plates not read yet: they are still queued.
    // The library page's total of the queue leaves them out, and says so.
    void countsHoldTheUnreadPlates() {
        restoreWithUnread();
        PageRegistry pages;
        int pageCount = -1;
        QPointer<PageContext> page;
        pages.add(WorkspacePage::Library, [&pageCount, &page](PageContext& context, QWidget* parent) {
            pageCount = context.totalPlates();
            page = &context;
            return new QWidget(parent);
        });
        WorkspaceView view(*f->workspace, pages);
        // 乙1×1 and 乙2×4 read; 甲1×2 and 甲2×3 not yet.
        QCOMPARE(view.navigation()->button(WorkspacePage::Queue)->badgeText(), QStringLiteral("10"));
        f->workspace->setPage(WorkspacePage::Library);
        QCOMPARE(pageCount, 10);
        QVERIFY(page);
        QCOMPARE(page->queueTotalsNote(), QStringLiteral("合计不含暂时未能读取的 2 个盘（共 5 次）。"));
    }

    // Unread rows are read again when the page is shown, and after a pause
    // once the queue changed: not on every change, and never ahead of an
    // add the operator started.
    void readAgainAfterAPause() {
        restoreWithUnread();
        f->queue().setRereadPause(std::chrono::hours(1));
        const qsizetype before = f->calls->loadedSlices.size();
        const QString row = f->queue().plates()[0].id();
        for (int edit = 0; edit < 3; ++edit)
            f->queue().setCopies(row, 1);
        SwapOptions options = f->queue().options();
        options.bedTarget = 50;
        f->queue().setOptions(options);
        f->settle();
        QCOMPARE(f->calls->loadedSlices.size(), before);

        // The page shown: read at once.
        f->queue().readUnreadAgain();
        QCOMPARE(f->calls->loadedSlices, f->calls->loadedSlices.mid(0, before) + QList<QUuid>{jia});
        failLoadForNow();

        // A pause after a run of changes: read once. The pause outlasts a
        // draft write on a busy disk, which the settling waits for.
        f->queue().setRereadPause(std::chrono::milliseconds(500));
        for (int edit = 0; edit < 3; ++edit)
            f->queue().setCopies(row, 1);
        f->settle();
        QCOMPARE(f->calls->loadedSlices.size(), before + 1);
        QTRY_COMPARE(f->calls->loadedSlices.size(), before + 2);
        QTest::qWait(700);
        QCOMPARE(f->calls->loadedSlices.size(), before + 2);
        failLoadForNow();

        // An add the operator starts goes first: the pause ends while it
        // runs, and the reading waits for it.
        f->queue().setCopies(row, 1);
        f->queue().addLibrarySlice(entry(yi));
        QTest::qWait(700);
        QCOMPARE(f->calls->loadedSlices.size(), before + 3);
        QCOMPARE(f->calls->loadedSlices.back(), yi);
        f->finishLoad(platesOf(yi));
        QVERIFY(!f->workspace->busy());
        QTRY_COMPARE(f->calls->loadedSlices.size(), before + 4);
        QCOMPARE(f->calls->loadedSlices.back(), jia);
        f->finishLoad(platesOf(jia));
        QVERIFY(f->queue().unreadRows().empty());
        QCOMPARE(rows(), (QStringList{QStringLiteral("甲1x2"), QStringLiteral("乙1x8"),
                                      QStringLiteral("甲2x3"), QStringLiteral("乙2x4")}));
    }

    // While the queue page shows unread rows they are read again after
    // each pause, with no edit to start it, as the page's note promises;
    // once the page is left, no more.
    void readAgainWhileThePageShows() {
        restoreWithUnread();
        f->queue().setRereadPause(std::chrono::milliseconds(20));
        const qsizetype before = f->calls->loadedSlices.size();
        QueuePage page(*f->workspace);
        page.resize(900, 700);
        page.show();
        // Shown: read at once, and still not readable.
        QCOMPARE(f->calls->loadedSlices.size(), before + 1);
        failLoadForNow();
        // No edit: read again after the pause.
        QTRY_COMPARE(f->calls->loadedSlices.size(), before + 2);
        failLoadForNow();
        QTRY_COMPARE(f->calls->loadedSlices.size(), before + 3);
        // Left while it is being read: nothing after.
        page.hide();
        failLoadForNow();
        QTest::qWait(200);
        QCOMPARE(f->calls->loadedSlices.size(), before + 3);
        // Shown again, it now reads: the rows are back, and the reading ends.
        page.show();
        QCOMPARE(f->calls->loadedSlices.size(), before + 4);
        f->finishLoad(platesOf(jia));
        QVERIFY(f->queue().unreadRows().empty());
        QCOMPARE(rows(), (QStringList{QStringLiteral("甲1x2"), QStringLiteral("乙1x1"),
                                      QStringLiteral("甲2x3"), QStringLiteral("乙2x4")}));
        QTest::qWait(200);
        QCOMPARE(f->calls->loadedSlices.size(), before + 4);
        QVERIFY(page.unreadBox()->isHidden());
    }

    // The Library folder unreadable at opening (every row unread), then its
    // index while the rows are read again: a failure of the moment like any
    // other, the rows wait and nothing is said lost; once it reads, they
    // are back.
    void indexUnreadWhileRowsAreReadAgain() {
        const QList<QUuid> slices = f->importToLibrary({f->makeSlice(QStringLiteral("甲.gcode.3mf"), 2, 100),
                                                        f->makeSlice(QStringLiteral("乙.3mf"), 1, 200)});
        const std::vector<QueueDraft::Row> saved{{slices[0], 1, 2}, {slices[1], 1, 1}, {slices[0], 2, 3}};
        QFile file(f->draftFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Json::encodeDocument(QueueDraft(saved, SwapOptions()), QJsonDocument::Compact));
        file.close();
        const QByteArray library = QFile::encodeName(AccountFiles(f->user, f->root()).library());
        const QByteArray index = library + "/index.json";
        QVERIFY(AsyncTest::waitFor(f->library(f->user).invalidate()));
        QCOMPARE(::chmod(library.constData(), 0), 0);
        {
            const TestSupport::PermissionsHold permissions;
            f->library(f->user).waitForDone();
            f->tester.reset();
            f->workspace = std::make_unique<Workspace>(*f->session, f->user, f->services());
            QVERIFY(f->restore());
            f->settle();
            QCOMPARE(f->queue().unreadRows().size(), std::size_t(3));
            QCOMPARE(f->queue().rowCount(), 0);

            QCOMPARE(::chmod(library.constData(), 0700), 0);
            QCOMPARE(::chmod(index.constData(), 0), 0);
            f->workspace->setShowError(false);
            f->queue().readUnreadAgain();
            // The slices are read one after the other, through the store
            // and back: until the last has answered.
            for (int slice = 0; slice < 4; ++slice) {
                f->library(f->user).waitForDone();
                f->settle();
            }
            QVERIFY2(!f->workspace->showError(), qPrintable(f->workspace->errorText().value_or(QString())));
            QCOMPARE(f->queue().unreadRows().size(), std::size_t(3));
            QCOMPARE(f->queue().draft().rows, saved);
            QVERIFY(f->queue().unreadReasons().contains(QStringLiteral("index.json")));
        }
        QCOMPARE(::chmod(index.constData(), 0600), 0);
        f->queue().readUnreadAgain();
        QTRY_VERIFY(f->queue().unreadRows().empty());
        QCOMPARE(f->queue().rowCount(), 3);
        QCOMPARE(f->queue().draft().rows, saved);
        QVERIFY(!f->workspace->showError());
    }
};

QTEST_MAIN(UnreadPlatesTest)
#include "tst_unreadplates.moc"
