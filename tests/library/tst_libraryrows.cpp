/*
 * Checks what one row of the slice list offers: the add button, the arrows, the texts and the
 * preview picture. The first tests ask SliceLibraryModel directly, the later ones put a
 * SliceListModel on top and watch its signals. The list model keeps following the library model,
 * so a change in the queue counts, the adding state or the working state has to come through as
 * dataChanged without a reset, which would cost the view its selection and scroll position.
 * Previews are decoded only when a row is asked for one and arrive later by the same signal.
 */
#include "library/slicelistmodel.h"
#include "libraryfixture.h"

#include <QtTest>

using LibraryFixture::slice;

class LibraryRowsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The slice under test has 4 plates, so the queued counts 0, 4 and 5 stand for none, exactly
    // all and more than all of them.
    void addButton_data() {
        QTest::addColumn<int>("queued");
        QTest::addColumn<bool>("adding");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("prominent");
        QTest::addColumn<bool>("enabled");

        QTest::newRow("none queued") << 0 << false << "加入待选"
                                     << "cart.badge.plus" << true << true;
        // Only the exact number of plates counts as added and turns the button off. With 5 queued,
        // the next row, it can be pressed again but is not prominent.
        QTest::newRow("all queued") << 4 << false << "已加入"
                                    << "checkmark" << false << false;
        QTest::newRow("more than the plates") << 5 << false << "加入待选"
                                              << "cart.badge.plus" << false << true;
        QTest::newRow("another slice being added") << 0 << true << "加入待选"
                                                   << "cart.badge.plus" << true << false;
    }
    void addButton() {
        QFETCH(int, queued);
        QFETCH(bool, adding);
        QFETCH(QString, text);
        QFETCH(QString, symbol);
        QFETCH(bool, prominent);
        QFETCH(bool, enabled);

        // No catalogue is loaded: the button follows from the entry handed in, the count callback
        // and the adding state.
        SliceLibraryModel model("tester");
        const SavedSlice entry = slice("盒子.gcode.3mf", 4);
        model.setQueuedCount([&](const QUuid& id) { return id == entry.id ? queued : 0; });
        // The id is a random one, so another slice is being added; that alone disables this
        // slice's button and leaves its look as it was.
        if (adding)
            model.setAdding(QUuid::createUuid());
        const SliceLibraryModel::AddButton button = model.addButton(entry);
        QCOMPARE(button.text, text);
        QCOMPARE(button.symbol, symbol);
        QCOMPARE(button.prominent, prominent);
        QCOMPARE(button.enabled, enabled);
        QCOMPARE(button.accessibleName, text + " 盒子");
    }

    // The arrows stop at the border between pinned and unpinned rows: B is the last pinned row and
    // cannot go down, C is the first unpinned one and cannot go up.
    void arrows_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<bool>>("up");   // per shown row
        QTest::addColumn<QList<bool>>("down"); // per shown row

        // Shown: pinned A, B; unpinned C, D, E.
        QTest::newRow("blank query") << "" << QList<bool>{false, true, false, true, true}
                                     << QList<bool>{true, false, true, true, false};
        QTest::newRow("query of spaces") << "   " << QList<bool>{false, true, false, true, true}
                                         << QList<bool>{true, false, true, true, false};
        // A search turns both arrows off, since the rows shown are no longer neighbours in the
        // full order. Blanks alone do not count as a search.
        QTest::newRow("search text") << "d" << QList<bool>{false} << QList<bool>{false};
    }
    void arrows() {
        QFETCH(QString, query);
        QFETCH(QList<bool>, up);
        QFETCH(QList<bool>, down);

        LibraryFixture::Page page;
        SliceCatalog catalog;
        // Stored as C, A, D, B, E and shown as A, B, C, D, E: pinned slices come first, and each
        // group keeps its stored order.
        catalog.entries = {slice("C.3mf"), slice("A.3mf", 1, 0, "PLA", std::nullopt, true),
                           slice("D.3mf", 1, 0, "PLA", std::nullopt, false),
                           slice("B.3mf", 1, 0, "PLA", std::nullopt, true), slice("E.3mf")};
        QVERIFY(page.load(catalog));
        page.model.setQuery(query);
        QCOMPARE(int(page.model.filteredIndexes().size()), up.size());
        for (int row = 0; row < up.size(); ++row) {
            QCOMPARE(page.model.canReorder(row, -1), up[row]);
            QCOMPARE(page.model.canReorder(row, 1), down[row]);
        }
        // A row one past the end gets the answer false, so a view may ask with a row that has just
        // gone.
        QVERIFY(!page.model.canReorder(up.size(), -1));

        // Any running operation disables every arrow.
        std::optional<bool> anyArrowWhileWorking;
        connect(&page.model, &SliceLibraryModel::workingChanged, this, [&] {
            if (!page.model.working())
                return;
            // Set to false before the loop, so the optional shows that the signal came; the loop
            // then turns it true if a single arrow is on.
            anyArrowWhileWorking = false;
            for (int row = 0; row < up.size(); ++row)
                anyArrowWhileWorking =
                    *anyArrowWhileWorking || page.model.canReorder(row, -1) || page.model.canReorder(row, 1);
        });
        page.model.load();
        QVERIFY(page.settled());
        QCOMPARE(anyArrowWhileWorking, std::optional(false));
    }

    void rowsChangeInPlace() {
        LibraryFixture::Page page;
        // Built while the library is still empty, so the two rows below show that the list model
        // takes over a catalogue loaded later.
        SliceListModel rows(page.model);
        SliceCatalog catalog;
        catalog.entries = {slice("a.3mf", 2), slice("b.3mf", 2)};
        QVERIFY(page.load(catalog));
        QCOMPARE(rows.rowCount(), 2);
        QCOMPARE(rows.data(rows.index(0), SliceListModel::DetailRole).toString(), "未分类  ·  2 盘  ·  PLA");

        int queued = 0;
        // The callback reads the variable by reference. Changing the number alone tells nobody;
        // notifyQueuedCountsChanged() has to follow.
        page.model.setQueuedCount([&](const QUuid&) { return queued; });
        // The spies start after the load, so the reset that fills the list is not counted.
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(&rows, &QAbstractItemModel::layoutChanged);
        QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);

        queued = 2;
        page.model.notifyQueuedCountsChanged();
        QCOMPARE(changes.size(), 1);
        // One signal covers both rows: its bottom right index is row 1.
        QCOMPARE(changes.first().at(1).toModelIndex().row(), 1);
        QVERIFY(changes.first().at(2).value<QList<int>>().contains(SliceListModel::AddEnabledRole));
        QCOMPARE(rows.data(rows.index(1), SliceListModel::AddTextRole).toString(), "已加入");

        page.model.setAdding(catalog.entries.front().id);
        QCOMPARE(changes.size(), 2);
        std::optional<bool> actionsWhileWorking;
        connect(&page.model, &SliceLibraryModel::workingChanged, this, [&] {
            if (page.model.working())
                actionsWhileWorking = rows.data(rows.index(0), SliceListModel::ActionsEnabledRole).toBool();
        });
        page.model.load();
        QVERIFY(page.settled());
        QCOMPARE(actionsWhileWorking, std::optional(false));
        QVERIFY(rows.data(rows.index(0), SliceListModel::ActionsEnabledRole).toBool());
        // Two changes so far, and at least two more from the read, as the rows' actions go off
        // when it starts and come back when it ends.
        QVERIFY(changes.size() >= 4);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(layouts.size(), 0);

        // A search that narrows the list does reset it.
        page.model.setQuery("b");
        QCOMPARE(rows.rowCount(), 1);
        QCOMPARE(rows.data(rows.index(0), Qt::DisplayRole).toString(), "b");
        QCOMPARE(rows.data(rows.index(0), SliceListModel::ActionsAccessibleRole).toString(), "编辑切片 b");
    }

    // Three rows stand for the three cases: a real picture, bytes that are no image, and no bytes
    // at all.
    void previewsDecodeOnRequest() {
        LibraryFixture::Page page;
        SliceListModel rows(page.model);
        rows.previews().setTileSize(40);
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");

        SliceCatalog catalog;
        catalog.entries = {slice("a.3mf"), slice("b.3mf"), slice("c.3mf")};
        catalog.entries[0].preview = png;
        catalog.entries[1].preview = QByteArray("not an image");
        QVERIFY(page.load(catalog));

        QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
        // The first request returns nothing and starts the decoding; the pending role tells a
        // picture on its way from one that does not exist.
        QVERIFY(!rows.data(rows.index(0), SliceListModel::PreviewRole).isValid());
        QVERIFY(rows.data(rows.index(0), SliceListModel::PreviewPendingRole).toBool());
        QVERIFY(LibraryFixture::waitUntil([&] { return !changes.isEmpty(); }));
        const QImage decoded = rows.data(rows.index(0), SliceListModel::PreviewRole).value<QImage>();
        // The picture is fitted into a tile of 40 with its proportions kept, so 200 by 100 becomes
        // 40 by 20.
        QCOMPARE(decoded.size(), QSize(40, 20));

        QVERIFY(!rows.data(rows.index(1), SliceListModel::PreviewRole).isValid());
        QVERIFY(LibraryFixture::waitUntil([&] { return rows.previews().pendingCount() == 0; }));
        // Asked again after decoding failed, the row still has no picture but is not pending
        // either, so a view does not wait for it forever.
        QVERIFY(!rows.data(rows.index(1), SliceListModel::PreviewRole).isValid());
        QVERIFY(!rows.data(rows.index(1), SliceListModel::PreviewPendingRole).toBool());
        // No data: nothing to decode at all.
        QVERIFY(!rows.data(rows.index(2), SliceListModel::PreviewPendingRole).toBool());
    }
};

QTEST_GUILESS_MAIN(LibraryRowsTest)
#include "tst_libraryrows.moc"
