/*
 * Checks how queue rows accept or refuse a dragged plate, and how the window handles dropped
 * files. Each test gets a new fixture, and the row tests build a page over its workspace, fill it
 * with five plates and keep the starting row IDs to compare with. Refusals for want of a source go
 * through real Qt events. Moves and highlights call enterDrag, leaveDrag and dropDrag directly,
 * because these take the source widget as an argument. Results are read back from both the queue
 * and the row widgets.
 */
#include "app/pageregistry.h"
#include "app/workspaceview.h"
#include "look/iconbutton.h"
#include "queue/views/queuepage.h"
#include "queue/views/queuerow.h"
#include "queuefixture.h"

#include <QDrag>
#include <QMimeData>
#include <QScrollArea>
#include <QtTest>

#include <functional>

// Dragging queue rows onto rows, what a row refuses, and files dropped on
// the window while the queue page shows.
class QueuePageDragTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QueueFixture> f;
    QUuid slice;
    // Row IDs in the order fillFive left them. Expected orders are built from this list, so it
    // must not be refreshed after a move.
    QStringList ids;

    // Call this after building the page: the plates reach the queue while the page already exists,
    // and ensureRow must succeed for each index before the tests use page.row().
    void fillFive(QueuePage& page) {
        std::vector<Plate> plates;
        for (int number = 1; number <= 5; ++number)
            plates.push_back(f->plateOf(slice, number));
        f->queue().appendToQueue(plates);
        for (int row = 0; row < 5; ++row)
            QVERIFY(page.ensureRow(row));
        ids = f->rowIDs();
    }

    // The events a drag over `row` delivers; true when the row took it.
    static bool enter(QueueRow* row, const QMimeData* mime) {
        // No QDrag is running when this event is sent, so its source() is null. A test that needs
        // an accepted drag has to call enterDrag with a source instead.
        QDragEnterEvent event(QPoint(20, 20), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &event);
        return event.isAccepted();
    }
    static void leave(QueueRow* row) {
        QDragLeaveEvent event;
        QApplication::sendEvent(row, &event);
    }
    static bool drop(QueueRow* row, const QMimeData* mime) {
        QDropEvent event(QPointF(20, 20), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &event);
        return event.isAccepted();
    }

    // The caller owns the returned object; the tests wrap it in a unique_ptr.
    QMimeData* payload(const QUuid& session, const QString& plateID) {
        auto* mime = new QMimeData;
        QueueDrag{session, plateID}.store(*mime);
        return mime;
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<QueueFixture>();
        slice = QUuid::createUuid();
    }
    // Runs after the test function has returned, so its local page or view is destroyed before the
    // workspace it refers to.
    void cleanup() { f.reset(); }

    void refusedPayloads_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another session") << "session";
        QTest::newRow("no source") << "nosource";
        QTest::newRow("bad JSON") << "json";
        QTest::newRow("a key missing") << "key";
        QTest::newRow("another type") << "type";
    }

    void refusedPayloads() {
        QFETCH(QString, kind);
        QWidget widget;
        const QUuid session = f->queue().dragSession();
        QMimeData mime;
        // The source and session are valid by default, and a case spoils one thing, so a refusal
        // can be traced to it.
        const QObject* source = &widget;
        if (kind == "session")
            QueueDrag{QUuid::createUuid(), QStringLiteral("A")}.store(mime);
        else if (kind == "nosource") {
            QueueDrag{session, QStringLiteral("A")}.store(mime);
            source = nullptr;
        } else if (kind == "json")
            mime.setData(QueueDrag::mimeType(), "{\"session\": ");
        else if (kind == "key")
            mime.setData(QueueDrag::mimeType(),
                         "{\"session\":\"" + session.toString(QUuid::WithoutBraces).toUpper().toLatin1() +
                             "\"}");
        else
            mime.setText(QString::fromUtf8(QueueDrag{session, QStringLiteral("A")}.encoded()));
        // The well-formed payload below is taken with the same widget and session. Without that
        // check, a takes() that refused everything would pass.
        QVERIFY(!QueueRow::takes(source, mime, session));
        QMimeData good;
        QueueDrag{session, QStringLiteral("A")}.store(good);
        QVERIFY(QueueRow::takes(&widget, good, session));
    }

    // Without a drag of this process running, a drop of our type is refused.
    void dropWithoutSourceRefused() {
        QueuePage page(*f->workspace);
        fillFive(page);
        // Session and plate ID are both genuine, which leaves the absent source as the reason for
        // the refusal.
        std::unique_ptr<QMimeData> mime(payload(f->queue().dragSession(), ids[0]));
        QVERIFY(!enter(page.row(3), mime.get()));
        QVERIFY(!drop(page.row(3), mime.get()));
        QCOMPARE(f->rowIDs(), ids);
        QVERIFY(!f->queue().hoveredPlate());
    }

    // A drag started from a widget of this process: the rows get its
    // source and payload as their drag events would carry them.
    void highlightFollowsTheDrag() {
        QueuePage page(*f->workspace);
        fillFive(page);
        std::unique_ptr<QMimeData> offered(page.row(0)->dragPayload());
        QCOMPARE(offered->formats(), QStringList{QueueDrag::mimeType()});
        QCOMPARE(QueueDrag::from(*offered)->plateID, ids[0]);
        QueueRow* source = page.row(0);
        QVERIFY(page.row(1)->enterDrag(source, *offered));
        QCOMPARE(f->queue().hoveredPlate(), std::optional<QString>(ids[1]));
        QVERIFY(page.row(1)->hovered());
        // The next row is entered before the first reports leaving.
        QVERIFY(page.row(2)->enterDrag(source, *offered));
        // This late leave of row 1 must not clear the hover that row 2 has already claimed: the
        // hovered plate stays ids[2]. Only when row 2 itself is left does it become empty.
        page.row(1)->leaveDrag();
        QCOMPARE(f->queue().hoveredPlate(), std::optional<QString>(ids[2]));
        QVERIFY(!page.row(1)->hovered());
        QVERIFY(page.row(2)->hovered());
        page.row(2)->leaveDrag();
        QVERIFY(!f->queue().hoveredPlate());
        QVERIFY(!page.row(2)->hovered());
    }

    void dropsMoveRows_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("onto");
        QTest::addColumn<QList<int>>("order");
        // The dragged row ends at the index of the row it is dropped on. Moving down, 0 lands
        // after 3; in the next case, moving up, 3 lands before 1. The case names count from one,
        // the values from zero.
        QTest::newRow("row 1 on row 4") << 0 << 3 << QList<int>{1, 2, 3, 0, 4};
        QTest::newRow("row 4 on row 2") << 3 << 1 << QList<int>{0, 3, 1, 2, 4};
    }

    void dropsMoveRows() {
        QFETCH(int, from);
        QFETCH(int, onto);
        QFETCH(QList<int>, order);
        QueuePage page(*f->workspace);
        fillFive(page);
        QueueRow* dragged = page.row(from);
        std::unique_ptr<QMimeData> offered(dragged->dragPayload());
        QVERIFY(page.row(onto)->enterDrag(dragged, *offered));
        QVERIFY(page.row(onto)->dropDrag(dragged, *offered));
        // No leaveDrag is called after the drop, so dropDrag itself has to end the highlight.
        QVERIFY(!f->queue().hoveredPlate());
        QStringList expected;
        for (int index : order)
            expected.append(ids[index]);
        QCOMPARE(f->rowIDs(), expected);
        for (int row = 0; row < 5; ++row) {
            // Rows are fetched again by index, to check that plate, position text and buttons
            // match the new order. The down arrow is disabled on row 4 alone, as nothing lies
            // below it.
            QCOMPARE(page.row(row)->plateID(), expected[row]);
            QCOMPARE(page.row(row)->positionText(), QueueRow::positionText(row));
            QCOMPARE(page.row(row)->button(QStringLiteral("arrow.down"))->isEnabled(), row < 4);
        }
    }

    void refusedDrops_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("another session") << "session";
        QTest::newRow("busy") << "busy";
        QTest::newRow("an unknown row") << "unknown";
    }

    void refusedDrops() {
        QFETCH(QString, kind);
        QueuePage page(*f->workspace);
        fillFive(page);
        QueueRow* dragged = page.row(0);
        std::unique_ptr<QMimeData> offered(
            payload(kind == "session" ? QUuid::createUuid() : f->queue().dragSession(),
                    kind == "unknown" ? QStringLiteral("gone#1") : ids[0]));
        if (kind == "busy")
            f->workspace->setBusy(true, QStringLiteral("正在读取切片…"));
        // Dropped without a preceding enterDrag, so dropDrag must do its own checks and not rely
        // on an earlier refusal.
        QVERIFY(!page.row(3)->dropDrag(dragged, *offered));
        QCOMPARE(f->rowIDs(), ids);
        f->workspace->setBusy(false);
    }

    void filesDroppedOnTheWindow_data() {
        QTest::addColumn<bool>("queuePage");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("imported");
        QTest::newRow("on the queue page") << true << false << true;
        QTest::newRow("on another page") << false << false << false;
        QTest::newRow("while busy") << true << true << false;
    }

    void filesDroppedOnTheWindow() {
        QFETCH(bool, queuePage);
        QFETCH(bool, busy);
        QFETCH(bool, imported);
        f->script();
        f->workspace->setPage(queuePage ? WorkspacePage::Queue : WorkspacePage::History);
        PageRegistry pages;
        WorkspaceView view(*f->workspace, pages);
        view.resize(1080, 745);
        view.show();
        // Confirms the premise of the case: the view really shows a queue page, or really does
        // not.
        QCOMPARE(qobject_cast<QueuePage*>(view.pageView()) != nullptr, queuePage);
        if (busy)
            f->workspace->setBusy(true, QStringLiteral("正在导出…"));
        QMimeData mime;
        // The names are out of alphabetical order and one extension is in capitals. The import
        // must receive both files, in the order dropped.
        const QList<QUrl> files{QUrl::fromLocalFile(f->root() + QStringLiteral("/b.3mf")),
                                QUrl::fromLocalFile(f->root() + QStringLiteral("/a.3MF"))};
        mime.setUrls(files);
        QDragEnterEvent entering(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &entering);
        QCOMPARE(view.highlightShown(), queuePage && !busy);
        // Sent even where the enter showed no highlight, so the drop is judged by itself: while
        // busy or on another page it stays unaccepted and imports nothing.
        QDropEvent dropping(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &dropping);
        QVERIFY(!view.highlightShown());
        QCOMPARE(dropping.isAccepted(), imported);
        // Two files dropped together make one import call, not two.
        QCOMPARE(f->calls->imports.size(), std::size_t(imported ? 1 : 0));
        if (imported)
            QCOMPARE(f->calls->imports.front().first, files);
        f->workspace->setBusy(false);
    }
};

QTEST_MAIN(QueuePageDragTest)
#include "tst_queuepagedrag.moc"
