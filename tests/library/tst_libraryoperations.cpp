/*
 * Drives the slice library model without any widgets, over a store in a temporary folder, and
 * checks what its operations leave in the catalogue, the filter, the search and the status text. A
 * test loads a catalogue into a Page, starts an operation on page.model and waits with
 * page.settled(), because the work ends some time after the call returns. What is read between the
 * call and that wait is the state while the work runs, and several tests depend on it. Expected
 * messages are written out in full, so a new wording in the library has to be changed here as
 * well.
 */
#include "libraryfixture.h"

#include "composer/durable.h"
#include "composer/json.h"

#include <QtTest>

using Filter = SliceLibraryModel::Filter;
using LibraryFixture::makeSliceFile;
using LibraryFixture::slice;

namespace {

QUrl url(const QString& path) {
    return QUrl::fromLocalFile(path);
}

// The expected refusal when a category already holds three pinned slices; fourthPinIsRefused
// compares the feedback with it word for word.
const QString pinLimit = QStringLiteral("每个分类最多置顶 3 份切片，请先取消其中一份。");

// Creates a category through the same sheet calls the page uses. A successful save selects the new
// category, so its id is read from the filter; a null id means the save did not settle or no
// category is selected. The changed filter stays, so a caller that needs "all slices" has to set
// it again.
QUuid addCategory(LibraryFixture::Page& page, const QString& name) {
    page.model.startEdit(std::nullopt);
    page.model.setDraftName(name);
    page.model.saveDraft();
    if (!page.settled() || page.model.filter().kind != Filter::Kind::Category)
        return {};
    return page.model.filter().category;
}

} // namespace

// Each test builds its own Page, so no catalogue or filter carries over from one test to the next.
// The slots ending in _data supply the rows for the test of the same name.
class LibraryOperationsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Imports two slices and one text file while a category is shown, then one more slice under
    // "all slices", to show that the filter at the time of the import decides the category.
    void filesGoIntoTheShownCategory() {
        LibraryFixture::Page page;
        QVERIFY(page.load(SliceCatalog()));
        const QString in = page.dir.path() + "/in";
        const QUuid boxes = addCategory(page, "盒子");
        QVERIFY(!boxes.isNull());
        QVERIFY(!page.model.draft());
        // A search that would hide the imported files. The import has to clear it, otherwise
        // filtered() would be empty further down instead of holding both slices.
        page.model.setQuery("nothing matches");

        QFile text(in + "/notes.txt");
        // Opening a file for writing does not create its folder, so the folder has to exist before
        // text.open().
        QDir().mkpath(in);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.close();
        // Three paths give the counts 2, 0 and 1: both 3MF files go in, and notes.txt is refused
        // with a line of its own in failures(). One bad file does not stop the others.
        page.model.startImport({url(makeSliceFile(in + "/a.gcode.3mf", 100)), url(text.fileName()),
                                url(makeSliceFile(in + "/b.3mf", 200))},
                               false);
        // The model counts as working as soon as startImport() returns. settled() depends on this,
        // since it would otherwise see an idle model and return before the import had begun.
        QVERIFY(page.model.working());
        QVERIFY(page.settled());
        QCOMPARE(page.model.feedback(), QStringLiteral("导入 2 份，跳过 0 份重复和 1 份不可导入文件"));
        QCOMPARE(page.model.failures(), QStringList{"notes.txt · 请选择 Bambu Studio 导出的 3MF 切片。"});
        QCOMPARE(page.model.filter(), Filter::inCategory(boxes));
        QCOMPARE(page.model.query(), QString());
        QCOMPARE(page.model.filtered().size(), size_t(2));
        for (const SavedSlice& entry : page.model.catalog()->entries)
            QCOMPARE(entry.categoryID, std::optional(boxes));

        // Under "全部切片" imported files stay without category.
        page.model.setFilter(Filter::all());
        page.model.startImport({url(makeSliceFile(in + "/c.3mf", 300))}, false);
        QVERIFY(page.settled());
        QCOMPARE(page.model.filter(), Filter::all());
        QVERIFY(page.model.failures().isEmpty());
        // The new slice is looked up as the last entry, which holds because an import appends to
        // the catalogue.
        QVERIFY(!page.model.catalog()->entries.back().categoryID);
    }

    // The column "selected" names the folder whose category is shown afterwards. When both folders
    // hold files it is the second, so the last folder that brought something in wins.
    void folders_data() {
        QTest::addColumn<bool>("firstHasFiles");
        QTest::addColumn<bool>("secondHasFiles");
        QTest::addColumn<QString>("selected"); // empty: the filter stays

        QTest::newRow("both") << true << true << "second";
        QTest::newRow("only the first") << true << false << "First";
        QTest::newRow("neither") << false << false << "";
    }
    // Imports two folders at once as categories. "First" meets an existing category "first", while
    // "second" has none yet.
    void folders() {
        QFETCH(bool, firstHasFiles);
        QFETCH(bool, secondHasFiles);
        QFETCH(QString, selected);

        LibraryFixture::Page page;
        QVERIFY(page.load(SliceCatalog()));
        // An existing category takes a folder of the same name in any case.
        const QUuid first = addCategory(page, "first");
        // addCategory() left the new category selected. Going back to all slices makes a selection
        // by the import visible, and gives the row "neither" a filter that must stay.
        page.model.setFilter(Filter::all());
        const QString in = page.dir.path() + "/in";
        // Both folders exist in all rows, so a folder without slices is reported as empty and not
        // as missing.
        QDir().mkpath(in + "/First");
        QDir().mkpath(in + "/second");
        // This slice lies one level deeper, in First/inner. The import has to search subfolders
        // and still use the chosen folder's name, not "inner", for the category.
        if (firstHasFiles)
            makeSliceFile(in + "/First/inner/a.3mf", 100);
        if (secondHasFiles)
            makeSliceFile(in + "/second/b.3mf", 200);

        page.model.startImport({url(in + "/First"), url(in + "/second")}, true);
        QVERIFY(page.settled());
        // A folder with a slice adds one to the imported count, and an empty folder counts as one
        // rejected item. For "only the first" this gives 1 imported and 1 rejected, for "neither"
        // 0 and 2.
        const int added = int(firstHasFiles) + int(secondHasFiles);
        const int rejected = 2 - added;
        QCOMPARE(page.model.feedback(),
                 QStringLiteral("导入 %1 份，跳过 0 份重复和 %2 份不可导入文件").arg(added).arg(rejected));
        QCOMPARE(page.model.failures().size(), rejected);
        if (selected.isEmpty()) {
            QCOMPARE(page.model.filter(), Filter::all());
            QCOMPARE(page.model.failures(),
                     (QStringList{"First · 文件夹里没有 3MF 文件。", "second · 文件夹里没有 3MF 文件。"}));
        } else {
            QVERIFY(page.model.activeCategory());
            // The existing category keeps its own spelling, so the title reads "first" although
            // the folder is called "First".
            QCOMPARE(page.model.resultsTitle(), selected == "First" ? QString("first") : selected);
            if (selected == "First")
                QCOMPARE(page.model.filter(), Filter::inCategory(first));
        }
        // An empty folder creates no category: there are two only when "second" held a slice,
        // otherwise just the one made at the start.
        QCOMPARE(page.model.catalog()->categories.size(), size_t(secondHasFiles ? 2 : 1));
    }

    // Importing the same two files again changes nothing in the catalogue but still counts as a
    // finished import, so the search is cleared as it is after a real one.
    void duplicatesOnlyStillClearTheSearch() {
        LibraryFixture::Page page;
        QVERIFY(page.load(SliceCatalog()));
        const QString in = page.dir.path() + "/in";
        const QList<QUrl> files{url(makeSliceFile(in + "/a.3mf", 100)),
                                url(makeSliceFile(in + "/b.3mf", 200))};
        page.model.startImport(files, false);
        QVERIFY(page.settled());
        // A copy, not a reference: compared with a reference, the model's catalogue would be
        // compared with itself.
        const SliceCatalog before = *page.model.catalog();

        page.model.setQuery("zzz");
        page.model.startImport(files, false);
        QVERIFY(page.settled());
        QCOMPARE(page.model.feedback(), QStringLiteral("导入 0 份，跳过 2 份重复和 0 份不可导入文件"));
        QCOMPARE(page.model.query(), QString());
        QCOMPARE(*page.model.catalog(), before);
    }

    // Checks that an import which cannot be saved leaves the catalogue and the search alone and
    // shows its error without the summary or the old failure lines.
    void failedImportShowsOnlyItsMessage() {
        LibraryFixture::Page page;
        QVERIFY(page.load(SliceCatalog()));
        const QString in = page.dir.path() + "/in";
        QDir().mkpath(in + "/empty");
        // An empty folder leaves one failure line behind, so that there is something for the next
        // import to drop.
        page.model.startImport({url(in + "/empty")}, true);
        QVERIFY(page.settled());
        QCOMPARE(page.model.failures().size(), 1);
        const SliceCatalog before = *page.model.catalog();

        // Saving is broken only now, because the import above and the copy in "before" need a
        // store that works.
        page.breakSaving();
        page.model.setQuery("keep");
        page.model.startImport({url(makeSliceFile(in + "/a.3mf"))}, false);
        QVERIFY(page.model.failures().isEmpty()); // dropped when the import starts
        QVERIFY(page.settled());
        QVERIFY(!page.model.feedback().isEmpty());
        // The summary of a finished import begins with this word and a space, so the message shown
        // here has to be something else.
        QVERIFY(!page.model.feedback().startsWith("导入 "));
        QVERIFY(page.model.failures().isEmpty());
        QCOMPARE(*page.model.catalog(), before);
        // Only an import that went through clears the search; compare
        // duplicatesOnlyStillClearTheSearch.
        QCOMPARE(page.model.query(), QString("keep"));
    }

    // A change whose index reached its place but whose folder sync failed
    // stands on the disk: the page says so and shows the library the disk
    // holds, never the one before.
    void unconfirmedChangeIsShown_data() {
        // Three kinds of change, since an import, a category and a pin reach the page by different
        // calls but have to treat an unconfirmed save alike.
        QTest::addColumn<QString>("change");
        QTest::newRow("import") << "import";
        QTest::newRow("new category") << "new category";
        QTest::newRow("pin") << "pin";
    }
    void unconfirmedChangeIsShown() {
        QFETCH(QString, change);
        LibraryFixture::Page page;
        SliceCatalog catalog;
        catalog.entries = {slice("a.3mf")};
        QVERIFY(page.load(catalog));
        // The source file is written before the fault is installed, so the fault can only meet
        // what the model does later.
        const QString sliceFile = makeSliceFile(page.dir.path() + "/in/b.3mf");

        // Folder operations fail with EIO while other kinds get 0 and go through. This gives the
        // state under test: the new index is in place, but the folder's sync reports an error.
        Durable::setFault([](Durable::Kind kind, int) { return kind == Durable::Kind::Folder ? EIO : 0; });
        // The fault is not tied to this Page. The guard takes it away even when a failing QVERIFY
        // returns early, so it cannot leak into later tests.
        const auto lifted = qScopeGuard([] { Durable::setFault({}); });
        if (change == "import")
            page.model.startImport({url(sliceFile)}, false);
        else if (change == "new category")
            addCategory(page, "架子");
        else
            page.model.pin(catalog.entries[0]);
        QVERIFY(page.settled());
        // A category is saved from a sheet, so its message stands in draftError(); the other two
        // changes report through feedback().
        const QString said =
            change == "new category" ? page.model.draftError().value_or(QString()) : page.model.feedback();
        QVERIFY2(said.contains("磁盘没有确认"), qPrintable(said));

        // The index is read straight from the disk, past the model. It has to differ from the
        // starting catalogue, which proves that the change arrived despite the error.
        QFile index(page.root + "/index.json");
        QVERIFY(index.open(QIODevice::ReadOnly));
        const auto onDisk = Json::decodeDocument<SliceCatalog>(index.readAll());
        QVERIFY(onDisk != catalog);
        // Polled instead of compared once, so the model may come to show the disk's library a
        // little after the operation has settled.
        QVERIFY(LibraryFixture::waitUntil([&] { return page.model.catalog() == onDisk; }));
    }

    // With a, b and c pinned the limit of three is reached, so pinning d is refused and the
    // catalogue stays as it was.
    void fourthPinIsRefused() {
        LibraryFixture::Page page;
        SliceCatalog catalog;
        catalog.entries = {slice("a.3mf", 1, 0, "PLA", std::nullopt, true),
                           slice("b.3mf", 1, 0, "PLA", std::nullopt, true),
                           slice("c.3mf", 1, 0, "PLA", std::nullopt, true), slice("d.3mf")};
        QVERIFY(page.load(catalog));
        // A path that does not exist gives one failure line. Starting a pin drops it at once, as
        // the check before settled() shows.
        page.model.startImport({url(page.dir.path() + "/missing")}, true);
        QVERIFY(page.settled());
        QCOMPARE(page.model.failures().size(), 1);

        page.model.pin(catalog.entries[3]);
        QVERIFY(page.model.failures().isEmpty());
        QVERIFY(page.settled());
        QCOMPARE(page.model.feedback(), pinLimit);
        QCOMPARE(*page.model.catalog(), catalog);

        // A pin that works clears the status line.
        page.model.pin(catalog.entries[0]);
        // Entry 0 was already pinned, so the same call takes its pin off. That leaves two pins,
        // and the limit does not stand in the way.
        QVERIFY(page.settled());
        QCOMPARE(page.model.feedback(), QString());
        QVERIFY(!page.model.catalog()->entries[0].isPinned());
    }

    void reorderWithinTheCategory() {
        LibraryFixture::Page page;
        const QUuid boxes = QUuid::createUuid();
        SliceCatalog catalog;
        catalog.categories = {{boxes, "盒子"}};
        catalog.entries = {slice("a.3mf", 1, 0, "PLA", boxes), slice("b.3mf"),
                           slice("c.3mf", 1, 0, "PLA", boxes)};
        QVERIFY(page.load(catalog));
        page.model.setFilter(Filter::inCategory(boxes));
        // The filter shows a and c, so index 1 is c. Moving it by -1 swaps it with a, its
        // neighbour in the category; b belongs to no category and keeps its place, which turns a,
        // b, c into c, b, a.
        page.model.reorder(page.model.filtered()[1], -1);
        QVERIFY(page.settled());
        QStringList order;
        for (const SavedSlice& entry : page.model.catalog()->entries)
            order.append(entry.name());
        QCOMPARE(order, (QStringList{"c", "b", "a"}));
    }

    // Moves one pinned slice into a category, out of it again and to a category that does not
    // exist, and checks the sentence shown each time.
    void moveReportsTheOldNameAndTheNewCategory() {
        LibraryFixture::Page page;
        const QUuid boxes = QUuid::createUuid();
        SliceCatalog catalog;
        catalog.categories = {{boxes, "盒子"}};
        catalog.entries = {slice("a.3mf", 1, 0, "PLA", std::nullopt, true)};
        // The custom name goes before the file name: the messages below say "旧名" and not "a".
        catalog.entries[0].customName = "旧名";
        QVERIFY(page.load(catalog));
        page.model.startImport({url(page.dir.path() + "/missing")}, true);
        QVERIFY(page.settled());

        page.model.move(catalog.entries[0], boxes);
        QVERIFY(page.settled());
        QCOMPARE(page.model.feedback(), QStringLiteral("已将「旧名」移到「盒子」"));
        QCOMPARE(page.model.failures().size(), 1); // a move leaves the import report alone
        const SavedSlice moved = page.model.catalog()->entries[0];
        QCOMPARE(moved.categoryID, std::optional(boxes));
        // A move to another category takes the pin off, so a slice cannot arrive there pinned and
        // break that category's limit.
        QVERIFY(!moved.isPinned());

        page.model.move(moved, std::nullopt);
        QVERIFY(page.settled());
        QCOMPARE(page.model.feedback(), QStringLiteral("已将「旧名」移到「未分类」"));

        // A random id belongs to no category, so the move is refused. The one message covers a
        // missing slice and a missing target.
        page.model.move(moved, QUuid::createUuid());
        QVERIFY(page.settled());
        QCOMPARE(page.model.feedback(), QStringLiteral("找不到这份切片或目标分类。"));
    }

    // Removing a category keeps its slices and moves them to "未分类". The count there grows from 1
    // (c) to 2 (with b) to 3 (with a) as the two categories go.
    void removingCategories() {
        LibraryFixture::Page page;
        const QUuid boxes = QUuid::createUuid();
        const QUuid lids = QUuid::createUuid();
        SliceCatalog catalog;
        catalog.categories = {{boxes, "盒子"}, {lids, "盖子"}};
        catalog.entries = {slice("a.3mf", 1, 0, "PLA", boxes, true), slice("b.3mf", 1, 0, "PLA", lids),
                           slice("c.3mf")};
        QVERIFY(page.load(catalog));
        page.model.setFilter(Filter::inCategory(boxes));

        // Cancelling changes nothing.
        page.model.requestRemoval(catalog.categories[0]);
        // requestRemoval() only asks. Nothing is removed until answerRemoval(true), and a
        // cancelled request does not even start an operation.
        QVERIFY(page.model.confirmRemoval());
        page.model.answerRemoval(false);
        QVERIFY(!page.model.confirmRemoval() && !page.model.working());
        QCOMPARE(*page.model.catalog(), catalog);

        // A category that is not selected: the selection stays.
        page.model.requestRemoval(catalog.categories[1]);
        page.model.answerRemoval(true);
        QVERIFY(page.settled());
        QCOMPARE(page.model.filter(), Filter::inCategory(boxes));
        QCOMPARE(page.model.count(Filter::unclassified()), 2);

        // The selected one: its slices are shown under "未分类", unpinned.
        page.model.requestRemoval(catalog.categories[0]);
        page.model.answerRemoval(true);
        QVERIFY(page.settled());
        // The filter pointed at the category that is now gone, so the model has to select another;
        // it takes the place where the slices went.
        QCOMPARE(page.model.filter(), Filter::unclassified());
        QCOMPARE(page.model.count(Filter::unclassified()), 3);
        QVERIFY(page.model.catalog()->categories.empty());
        QVERIFY(!page.model.catalog()->entries[0].isPinned());
    }

    // An empty "error" marks the name that is saved; the others are refused. The first two names
    // clash with the fixed sidebar entries, and " 未分类 " shows that blanks are cut before the
    // comparison.
    void categoryEditor_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        QTest::newRow("all slices") << "全部切片"
                                    << "已有同名分类。";
        QTest::newRow("unclassified") << " 未分类 "
                                      << "已有同名分类。";
        QTest::newRow("case only") << "BOXES"
                                   << "已有同名分类。";
        // 61 characters, one more than the limit allows.
        QTest::newRow("too long") << QString(61, QChar(u'盒')) << "分类名称需要 1–60 个字符。";
        QTest::newRow("trimmed") << "\n 新类 \t"
                                 << "";
    }
    void categoryEditor() {
        QFETCH(QString, name);
        QFETCH(QString, error);

        LibraryFixture::Page page;
        SliceCatalog catalog;
        catalog.categories = {{QUuid::createUuid(), "boxes"}};
        QVERIFY(page.load(catalog));
        page.model.startEdit(std::nullopt);
        QCOMPARE(page.model.draftTitle(), QStringLiteral("新建分类"));
        QCOMPARE(page.model.draftPlaceholder(), QStringLiteral("分类名称"));
        // Save is off for an empty name and for one of blanks only. Other bad names can be sent
        // off and are refused by the save itself.
        QVERIFY(!page.model.canSaveDraft());
        page.model.setDraftName("   ");
        QVERIFY(!page.model.canSaveDraft());
        page.model.setDraftName(name);
        // Kept so that a refused save can be shown to leave the very same sheet open.
        const auto draft = page.model.draft();
        // Stays empty if the model never reports that it is working, so the later comparison with
        // false also proves that the signal came. Save has to be off meanwhile, or a second press
        // could send the same sheet twice.
        std::optional<bool> savableWhileSaving;
        connect(&page.model, &SliceLibraryModel::workingChanged, this, [&] {
            if (page.model.working())
                savableWhileSaving = page.model.canSaveDraft();
        });
        page.model.saveDraft();
        QVERIFY(page.settled());
        QCOMPARE(savableWhileSaving, std::optional(false));
        if (error.isEmpty()) {
            QVERIFY(!page.model.draft());
            QCOMPARE(page.model.catalog()->categories.back().name, QString("新类"));
            // The new category is selected although it holds no slice yet, hence the count of 0
            // below.
            QCOMPARE(page.model.filter(), Filter::inCategory(page.model.catalog()->categories.back().id));
            QCOMPARE(page.model.count(page.model.filter()), 0);
        } else {
            QCOMPARE(page.model.draft(), draft);
            QCOMPARE(page.model.draftError(), std::optional(error));
            QCOMPARE(page.model.draftName(), name);
            QCOMPARE(*page.model.catalog(), catalog);
            QCOMPARE(page.model.filter(), Filter::all());
        }
    }

    // A refused name keeps the sheet open and sends no signal; a good one closes the sheet and
    // announces the slice's id with its trimmed name.
    void renamingASlice() {
        LibraryFixture::Page page;
        SliceCatalog catalog;
        catalog.entries = {slice("盒子.gcode.3mf")};
        QVERIFY(page.load(catalog));
        QSignalSpy renamed(&page.model, &SliceLibraryModel::renamed);

        page.model.startSliceEdit(catalog.entries[0]);
        // Both endings, ".gcode" and ".3mf", are cut from the name offered for editing.
        QCOMPARE(page.model.draftName(), QString("盒子"));
        QCOMPARE(page.model.draftTitle(), QStringLiteral("重命名切片"));
        QCOMPARE(page.model.draftPlaceholder(), QStringLiteral("切片名称"));
        page.model.setDraftName("a/b");
        page.model.saveDraft();
        QVERIFY(page.settled());
        QCOMPARE(page.model.draftError(),
                 std::optional<QString>("切片名称需要 1–120 个字符，且不能含路径符号。"));
        QVERIFY(page.model.draft());
        QCOMPARE(renamed.size(), 0);

        // Changing the filter leaves the open sheet alone. With a filter other than the default,
        // the check at the end shows that a rename does not switch it.
        page.model.setFilter(Filter::unclassified());
        page.model.setDraftName("  新盒子 ");
        page.model.saveDraft();
        QVERIFY(page.settled());
        QVERIFY(!page.model.draft());
        QCOMPARE(renamed.size(), 1);
        QCOMPARE(renamed.first().at(0).toUuid(), catalog.entries[0].id);
        QCOMPARE(renamed.first().at(1).toString(), QString("新盒子"));
        QCOMPARE(page.model.filter(), Filter::unclassified());
        QCOMPARE(page.model.filtered().front().name(), QString("新盒子"));
    }

    // A read that ends while an import runs must not show the page as idle.
    void workingLastsUntilEveryOperationEnds() {
        // Three operations overlap here, so "working" has to stay on until the last one ends and
        // must not follow whichever finishes first.
        LibraryFixture::Page page;
        QVERIFY(page.load(SliceCatalog()));
        const QString in = page.dir.path() + "/in";
        QList<QUrl> files;
        for (int i = 0; i < 6; ++i)
            files.append(url(makeSliceFile(in + QStringLiteral("/%1.3mf").arg(i), 100 + i)));

        QStringList feedbackWhenIdle;
        int readsEnded = 0;
        connect(&page.model, &SliceLibraryModel::catalogChanged, this, [&] { ++readsEnded; });
        // Set only just before the import, so that the first read going idle early is not
        // recorded.
        bool importing = false;
        connect(&page.model, &SliceLibraryModel::workingChanged, this, [&] {
            if (importing && !page.model.working())
                feedbackWhenIdle.append(page.model.feedback());
        });
        // A read of the cached catalogue may end before the import starts.
        page.model.load();
        importing = true;
        page.model.startImport(files, false);
        page.model.load();
        QVERIFY(page.settled());
        // One change of the catalogue each for the first read, the import and the second read.
        QCOMPARE(readsEnded, 3);
        // Exactly one idle moment is recorded, and by then the import's summary is already in
        // place. A second entry would mean the page had looked idle in between.
        QCOMPARE(feedbackWhenIdle, QStringList{"导入 6 份，跳过 0 份重复和 0 份不可导入文件"});
    }

    // An answer for a sheet that was cancelled or replaced leaves the new sheet alone.
    void saveAnswersOnlyItsOwnSheet() {
        // A save can outlast its sheet. Its result still reaches the catalogue, but the sheet
        // opened since then must not be closed or marked with its error.
        LibraryFixture::Page page;
        SliceCatalog catalog;
        catalog.entries = {slice("a.3mf"), slice("b.3mf")};
        QVERIFY(page.load(catalog));
        QSignalSpy renamed(&page.model, &SliceLibraryModel::renamed);

        page.model.startSliceEdit(catalog.entries[0]);
        page.model.setDraftName("甲");
        page.model.saveDraft();
        page.model.startSliceEdit(catalog.entries[1]); // a double click while it saves
        const auto second = page.model.draft();
        QVERIFY(page.settled());
        QCOMPARE(page.model.draft(), second);
        QCOMPARE(page.model.draftName(), QString("b"));
        // The rename of the first slice went through and was announced although its sheet had been
        // replaced while it was saving.
        QCOMPARE(renamed.size(), 1);
        QCOMPARE(page.model.catalog()->entries[0].name(), QString("甲"));

        // A failing save of a cancelled sheet shows nothing on the next one.
        page.model.setDraftName("x:y");
        // The name "x:y" is refused. By the time the refusal arrives its sheet is cancelled and a
        // new one is open, which must show no error.
        page.model.saveDraft();
        page.model.cancelEdit();
        page.model.startEdit(std::nullopt);
        const auto third = page.model.draft();
        QVERIFY(page.settled());
        QCOMPARE(page.model.draft(), third);
        QVERIFY(!page.model.draftError());
    }
};

// No GUI application is started, so nothing in these tests may create a widget.
QTEST_GUILESS_MAIN(LibraryOperationsTest)
#include "tst_libraryoperations.moc"
