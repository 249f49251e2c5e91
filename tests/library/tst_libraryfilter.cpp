/*
 * Tests what the slice library page lists and says for a given catalogue. Page writes the
 * catalogue as an index file and loads it through the store, waiting until the model is no longer
 * working; then filter and query are set and the model's texts are compared. The filter is applied
 * together with the search, pinned slices come first, and the header and the counts ignore both.
 * The later tests cover the states without a list, the detail line of one slice and the queue
 * button.
 */
#include "libraryfixture.h"

#include <QtTest>

using Filter = SliceLibraryModel::Filter;
using LibraryFixture::slice;

namespace {

// The names come without their .3mf or .gcode.3mf ending, which is why the expected lists have
// none.
QStringList names(const std::vector<SavedSlice>& slices) {
    QStringList shown;
    for (const SavedSlice& entry : slices)
        shown.append(entry.name());
    return shown;
}

// Two categories, one unclassified pair, pins in both groups and a category
// id that names no category.
struct Library {
    QUuid boxes = QUuid::createUuid();
    // Deliberately not among the categories below, as when a category has been removed but a slice
    // still refers to it.
    QUuid gone = QUuid::createUuid();
    SliceCatalog catalog;

    Library() {
        catalog.categories = {{boxes, QStringLiteral("盒子")}, {QUuid::createUuid(), QStringLiteral("空类")}};
        // The order matters, since results keep it within the pinned and the unpinned group. Pins
        // are absent, true or false, and absent must act like false. The plates add up to 2 + 1 +
        // 3 + 4 + 5 = 15 for the header.
        catalog.entries = {
            slice("Café.gcode.3mf", 2, 60, "PLA", boxes),
            slice("lid.3mf", 1, 0, "PETG", boxes, true),
            slice("CAFÉ BIG.gcode.3mf", 3, 60, "PLA", std::nullopt, false),
            slice("orphan.3mf", 4, 60, "ABS", gone),
            slice("base.3mf", 5, 60, "Résine", std::nullopt, true),
        };
    }
};

} // namespace

class LibraryFilterTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filtersAndPinnedFirst_data() {
        // A row holds a number and not a Filter, because the category ids are created anew for
        // each run of the test.
        QTest::addColumn<int>("filter"); // 0 all, 1 unclassified, 2 boxes, 3 gone
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("title");

        // The pinned lid and base move ahead of Café but keep their order between themselves, as
        // do the other three.
        QTest::newRow("all: pinned first in stored order")
            << 0 << "" << QStringList{"lid", "base", "Café", "CAFÉ BIG", "orphan"} << "全部切片";
        // Unclassified means having no category id at all, so orphan, whose id names nothing, is
        // not listed.
        QTest::newRow("unclassified") << 1 << "" << QStringList{"base", "CAFÉ BIG"} << "未分类";
        QTest::newRow("category") << 2 << "" << QStringList{"lid", "Café"} << "盒子";
        // The filter still matches by id and finds orphan, but with no name to show the title
        // falls back to that of all slices.
        QTest::newRow("category no longer in the catalogue")
            << 3 << "" << QStringList{"orphan"} << "全部切片";
        QTest::newRow("query of spaces filters nothing")
            << 0 << "  \t " << QStringList{"lid", "base", "Café", "CAFÉ BIG", "orphan"} << "全部切片";
        // The query is trimmed, and case and accents are ignored on both sides, so "cafe" finds
        // Café and CAFÉ BIG.
        QTest::newRow("case and accents folded")
            << 0 << " cafe " << QStringList{"Café", "CAFÉ BIG"} << "全部切片";
        // No name contains this text; the match comes from the material.
        QTest::newRow("material only") << 0 << "petg" << QStringList{"lid"} << "全部切片";
        QTest::newRow("material with accent") << 0 << "RESINE" << QStringList{"base"} << "全部切片";
        // Café matches the query too but belongs to a category, so the filter keeps it out.
        QTest::newRow("query within a filter") << 1 << "cafe" << QStringList{"CAFÉ BIG"} << "未分类";
        QTest::newRow("no match") << 0 << "xyz" << QStringList{} << "全部切片";
    }
    void filtersAndPinnedFirst() {
        QFETCH(int, filter);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QFETCH(QString, title);

        LibraryFixture::Page page;
        Library library;
        QVERIFY(page.load(library.catalog));
        // Indexed by the `filter` column, so the order must agree with the numbers given there.
        const Filter filters[] = {Filter::all(), Filter::unclassified(), Filter::inCategory(library.boxes),
                                  Filter::inCategory(library.gone)};
        page.model.setFilter(filters[filter]);
        page.model.setQuery(query);
        QCOMPARE(names(page.model.filtered()), expected);
        QCOMPARE(page.model.resultsTitle(), title);
        // Only row value 2 names a category that exists; the id in 3 does not count as active.
        QCOMPARE(page.model.activeCategory().has_value(), filter == 2);

        // Counts follow the whole library, never the filter or the search.
        QCOMPARE(page.model.headerDetail(), QStringLiteral("5 份切片 · 15 盘"));
        QCOMPARE(page.model.count(Filter::all()), 5);
        QCOMPARE(page.model.count(Filter::unclassified()), 2);
        QCOMPARE(page.model.count(Filter::inCategory(library.boxes)), 2);
    }

    // Not yet read and read but empty are different states, although their header texts are the
    // same.
    void emptyStates() {
        LibraryFixture::Page page;
        // Before the first read the page shows the reading indicator.
        QCOMPARE(page.model.content(), SliceLibraryModel::Content::Reading);
        QCOMPARE(page.model.headerDetail(), QStringLiteral("0 份切片 · 0 盘"));
        QCOMPARE(page.model.count(Filter::all()), 0);

        QVERIFY(page.load(SliceCatalog()));
        QCOMPARE(page.model.content(), SliceLibraryModel::Content::Empty);
        QCOMPARE(page.model.resultsTitle(), QStringLiteral("全部切片"));
        QCOMPARE(page.model.headerDetail(), QStringLiteral("0 份切片 · 0 盘"));
    }

    void failedReadOffersRereadAndKeepsItsMessage() {
        LibraryFixture::Page page;
        QDir().mkpath(page.root);
        // Written directly, since Page::load can store only a valid catalogue.
        FileHelpers::writeAtomically(page.root + "/index.json", "{ not json");
        QVERIFY(page.loadAgain());
        QVERIFY(!page.model.catalog());
        QVERIFY(!page.model.feedback().isEmpty());
        QCOMPARE(page.model.content(), SliceLibraryModel::Content::Reread);

        // Kept to show that a later successful read changes the content to the list but does not
        // clear the message.
        const QString message = page.model.feedback();
        SliceCatalog catalog;
        catalog.entries = {slice("a.3mf")};
        QVERIFY(page.load(catalog));
        QCOMPARE(page.model.content(), SliceLibraryModel::Content::List);
        QCOMPARE(page.model.feedback(), message);
    }

    // Times are cut down to whole minutes, not rounded: 5399 s is 1 h 29 min 59 s and shows 29
    // minutes. Hours appear from 3600 s on, and a time of 0 is left out altogether, whereas 59 s
    // shows as 0 minutes.
    void itemDetail_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("material");
        QTest::addColumn<int>("category"); // 0 none, 1 known, 2 unknown id
        QTest::addColumn<QString>("expected");

        QTest::newRow("no time") << qint64(0) << "PLA" << 0 << "未分类  ·  3 盘  ·  PLA";
        QTest::newRow("59 s") << qint64(59) << "PLA" << 0 << "未分类  ·  3 盘  ·  PLA  ·  0 分";
        QTest::newRow("3600 s") << qint64(3600) << "PLA" << 0 << "未分类  ·  3 盘  ·  PLA  ·  1 小时 0 分";
        QTest::newRow("5399 s") << qint64(5399) << "PLA" << 1 << "盒子  ·  3 盘  ·  PLA  ·  1 小时 29 分";
        QTest::newRow("7199 s") << qint64(7199) << "PLA / PETG" << 1
                                << "盒子  ·  3 盘  ·  PLA / PETG  ·  1 小时 59 分";
        // An empty part is dropped together with its separator, so no double dot is left.
        QTest::newRow("empty material") << qint64(120) << "" << 0 << "未分类  ·  3 盘  ·  2 分";
        QTest::newRow("unknown category") << qint64(0) << "PLA" << 2 << "未分类  ·  3 盘  ·  PLA";
    }
    void itemDetail() {
        QFETCH(qint64, seconds);
        QFETCH(QString, material);
        QFETCH(int, category);
        QFETCH(QString, expected);

        LibraryFixture::Page page;
        const QUuid boxes = QUuid::createUuid();
        SliceCatalog catalog;
        catalog.categories = {{boxes, "盒子"}};
        QVERIFY(page.load(catalog));
        // A known id is looked up in the loaded catalogue; a fresh one is not found there and
        // reads as unclassified.
        const std::optional<QUuid> categoryID =
            category == 0 ? std::nullopt : std::optional(category == 1 ? boxes : QUuid::createUuid());
        // The slice itself is not in the catalogue: the line is made from the entry passed in, and
        // only the category name is looked up.
        QCOMPARE(page.model.itemDetail(slice("x.3mf", 3, seconds, material, categoryID)), expected);
    }

    // Needs no store, as the text depends on the queue count alone; at 0 the button shows its
    // plain label.
    void queueButton() {
        SliceLibraryModel model("tester");
        QCOMPARE(model.queueButtonText(), QStringLiteral("打印队列"));
        model.setQueueCount(3);
        QCOMPARE(model.queueButtonText(), QStringLiteral("查看待选 3"));
    }
};

QTEST_GUILESS_MAIN(LibraryFilterTest)
#include "tst_libraryfilter.moc"
