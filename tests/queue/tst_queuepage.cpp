/*
 * Drives a whole queue page over the fixture's workspace and checks what its rows, buttons, labels
 * and banner show. Tests fill the queue directly, hand over a plan or restore saved rows, and in
 * the last two cases answer the pending loads themselves through the fixture, so the order of
 * starting a load, answering it and waiting for it matters. Preview decoding is replaced in a
 * similar way, by decoders that end at once or when told. Rows come from ensureRow, which makes
 * one on demand, or from showing the page and letting the event loop run; row just looks up one
 * that exists.
 */
#include "composer/platerror.h"
#include "look/elidedlabel.h"
#include "look/filedialogs.h"
#include "look/iconbutton.h"
#include "look/picturedecoder.h"
#include "look/quietbutton.h"
#include "queue/views/exportbar.h"
#include "queue/views/queuebanner.h"
#include "queue/views/queuepage.h"
#include "queue/views/queuerow.h"
#include "queue/views/swapsettingscard.h"
#include "queuefixture.h"
#include "support/longnames.h"
#include "support/testsupport.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

// The queue page: enabled states, row texts, the buttons that find their
// plate by identity, the file panel and the rows made as they come into view.
class QueuePageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QueueFixture> f;
    // The slice that most plates of a test belong to, new for each test. Plates with the same
    // slice and number share a source, so tests that need separate previews vary the number.
    QUuid slice;

    // A one-coloured square, encoded as a real PNG so that the picture decoder has something valid
    // to read. The buffer writes straight into `bytes`, which is complete once save returns.
    static QByteArray png(int side) {
        QImage image(side, side, QImage::Format_RGB32);
        image.fill(QColor(120, 90, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // Decodes that wait until the test ends them, so a row can be seen
    // while its preview is on its way.
    struct HeldDecodes {
        // One decode that was asked for and has not ended. The bytes are copied because the
        // decoder gets them by reference and they are read again later, in end. The promise is
        // shared because QPromise cannot be copied, while this struct is copied into the vector.
        struct Decode {
            QByteArray bytes;
            int pixels;
            std::shared_ptr<QPromise<QImage>> promise;
        };
        std::vector<Decode> decodes;

        QueuePreviews::Decoder decoder() {
            // The decoder keeps a pointer to this object, so the object has to exist whenever a
            // page asks for a decode.
            return [this](const QByteArray& bytes, int pixels) {
                auto promise = std::make_shared<QPromise<QImage>>();
                // Started but not finished, the future counts as running, which keeps the row
                // waiting until end is called.
                promise->start();
                decodes.push_back({bytes, pixels, promise});
                return promise->future();
            };
        }
        // Ends every decode asked for so far the way `ending` says.
        void end(const QString& ending = QStringLiteral("picture")) {
            // The list is emptied before the first promise ends. A decode asked for in answer to
            // one that ends lands in the fresh list and does not disturb the loop, and a second
            // call finds nothing left to end twice.
            for (const Decode& decode : std::exchange(decodes, {}))
                QueuePageTest::end(*decode.promise, ending, decode.bytes, decode.pixels);
        }
    };

    // Ends a decode: with what the bytes decode to, with a failure, or
    // cancelled.
    static void end(QPromise<QImage>& promise, const QString& ending, const QByteArray& bytes, int pixels) {
        // The failure travels as an exception inside the future and comes out where the result is
        // taken. Text other than the two names tested here counts as "picture", which also covers
        // bytes that are no picture: the decode then ends normally, but with nothing to show.
        if (ending == "failure")
            promise.setException(std::make_exception_ptr(PlateError(QStringLiteral("解码失败。"))));
        else if (ending == "cancelled")
            promise.future().cancel();
        else
            promise.addResult(PictureDecoder::decode(bytes, QSize(pixels, pixels), Qt::KeepAspectRatio));
        // Needed after all three endings: a result, an exception or a cancel alone does not finish
        // the future, and whoever watches it would go on waiting.
        promise.finish();
    }

    // Decodes that have ended before the previews hear of them, as a decode
    // that outruns the main thread does.
    static QueuePreviews::Decoder endedDecodes(const QString& ending) {
        // `ending` is captured by value because the decoder is called long after this function has
        // returned.
        return [ending](const QByteArray& bytes, int pixels) {
            // A local promise is enough here: it is finished before it goes out of scope, and the
            // returned future keeps the shared state alive. An unfinished promise would cancel its
            // future on destruction.
            QPromise<QImage> promise;
            promise.start();
            end(promise, ending, bytes, pixels);
            return promise.future();
        };
    }

    // What the operator sees in a row's tile: the preview, the no-preview
    // symbol, or (never for good) nothing.
    static bool tileFilled(QueueRow* row) { return row && !row->tile()->pixmap().isNull(); }

    // `count` plates of one slice, one copy each, appended at once.
    void fill(int count, qint64 seconds = 1500, double grams = 12.5) {
        // Plate numbers start at 1 and rows at 0, so row 0 holds plate 1 and the last row holds
        // plate `count`.
        std::vector<Plate> plates;
        for (int number = 1; number <= count; ++number)
            plates.push_back(f->plateOf(slice, number, seconds, grams));
        f->queue().appendToQueue(plates);
    }

    // Shows a widget at a given size and waits until it can take keys. A failed check in here ends
    // this helper but not the test that called it, so the test runs on with the failure recorded.
    void show(QWidget& widget, QSize size = QSize(1080, 745)) {
        widget.resize(size);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        // Shortcuts need an active window; there is no window manager.
        QApplication::setActiveWindow(&widget);
        // Activation arrives through the event loop, so it is retried and not compared once.
        QTRY_COMPARE(QApplication::activeWindow(), &widget);
        f->settle();
    }

private Q_SLOTS:
    void init() {
        f = std::make_unique<QueueFixture>();
        slice = QUuid::createUuid();
    }
    // A test can stop at a failed check while a file dialog is open. Dialogs are top-level widgets
    // even when they have a parent, so one that is still alive turns up in this list and goes
    // before the fixture does.
    void cleanup() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QFileDialog*>(widget))
                delete widget;
        }
        f.reset();
    }

    void enabledStates_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("up");
        QTest::addColumn<bool>("down");
        QTest::addColumn<bool>("minus");
        QTest::addColumn<bool>("plus");
        // A lone row is first and last at once, so both arrows are off, and with one copy there is
        // nothing for minus to take away.
        QTest::newRow("one row") << 1 << 1 << false << false << false << false << true;
        QTest::newRow("first of three, 2 copies") << 3 << 2 << false << false << true << true << true;
        // The upper end of the range: plus is off at 99 copies and still on at 98. The queue has a
        // second row here, so the down arrow is on in both cases.
        QTest::newRow("99 copies") << 2 << 99 << false << false << true << true << false;
        QTest::newRow("98 copies") << 2 << 98 << false << false << true << true << true;
    }

    void enabledStates() {
        QFETCH(int, rows);
        QFETCH(int, copies);
        QFETCH(bool, up);
        QFETCH(bool, down);
        QFETCH(bool, minus);
        QFETCH(bool, plus);
        QueuePage page(*f->workspace);
        fill(rows);
        // The argument is a change from the single copy that fill gives: 99 copies are reached by
        // adding 98, and one copy by adding 0.
        f->queue().setCopies(f->rowIDs()[0], copies - 1);
        // The page is not shown in this test, so the row is made here, after the copies were set.
        // What is checked is how a row starts out, not how it follows a later change.
        QueueRow* first = page.ensureRow(0);
        QVERIFY(first);
        QCOMPARE(first->button(QStringLiteral("arrow.up"))->isEnabled(), up);
        QCOMPARE(first->button(QStringLiteral("arrow.down"))->isEnabled(), down);
        QCOMPARE(first->button(QStringLiteral("minus"))->isEnabled(), minus);
        QCOMPARE(first->button(QStringLiteral("plus"))->isEnabled(), plus);
        QCOMPARE(first->copiesText(), QString::number(copies) + QStringLiteral(" 次"));
        // With one row the last row is the first, which the table has covered already, and its up
        // arrow is off.
        if (rows > 1) {
            QueueRow* last = page.ensureRow(rows - 1);
            QVERIFY(last->button(QStringLiteral("arrow.up"))->isEnabled());
            QVERIFY(!last->button(QStringLiteral("arrow.down"))->isEnabled());
        }
    }

    void busyDisablesTheColumnAndTheCard() {
        QueuePage page(*f->workspace);
        show(page);
        // The empty area and the library button are on show while the queue has no rows, so busy
        // is tried twice: first on the empty page, then again with two plates in the queue.
        QVERIFY(page.showsEmptyArea());
        f->workspace->setBusy(true, QStringLiteral("正在读取切片…"));
        QVERIFY(!page.emptyArea()->isEnabled());
        QVERIFY(!page.libraryButton()->isEnabled());
        QVERIFY(!page.addButton()->isEnabled());
        QVERIFY(!page.settings()->isEnabled());
        f->workspace->setBusy(false);
        fill(2);
        QVERIFY(!page.showsEmptyArea());
        f->workspace->setBusy(true, QStringLiteral("正在读取切片…"));
        // ensureRow is called while the workspace is busy. Whether the row exists already or is
        // made at this moment, it has to come out disabled.
        QueueRow* row = page.ensureRow(0);
        QVERIFY(!row->isEnabled());
        QVERIFY(!row->button(QStringLiteral("xmark"))->isEnabled());
        QVERIFY(!page.addTile()->isEnabled());
        QVERIFY(!page.clearButton()->isEnabled());
        QVERIFY(!page.addButton()->isEnabled());
        // Ctrl+O goes off with the button.
        QTest::keyClick(&page, Qt::Key_O, Qt::ControlModifier);
        // An accepted shortcut would open the dialog with a delay, because the button is pressed
        // as an animated click. Checking at once would pass even if the dialog were on its way.
        QTest::qWait(300);
        QVERIFY(!page.window()->findChild<QFileDialog*>());
        f->workspace->setBusy(false);
        // The same row object as before: it is switched back on and need not be made again.
        QVERIFY(row->isEnabled());
        QVERIFY(page.addTile()->isEnabled());
        QVERIFY(page.settings()->isEnabled());
    }

    void rowTexts_data() {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<double>("grams");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("details");
        // A time of 0 is shown as a dash, not as zero minutes.
        QTest::newRow("no time") << qint64(0) << 12.5 << "en_US"
                                 << "盘 1  ·  —  ·  12.5 g";
        // Below 60 s the text says less than a minute, so a short print is not mistaken for one
        // without a time.
        QTest::newRow("45 s") << qint64(45) << 12.5 << "en_US"
                              << "盘 1  ·  <1 分  ·  12.5 g";
        // Rows round down: 125 s is 2 minutes and 5 seconds, and the 5 seconds are dropped. The
        // banner's total rounds up instead, so the two can differ for the same plate.
        QTest::newRow("125 s") << qint64(125) << 12.5 << "en_US"
                               << "盘 1  ·  2 分  ·  12.5 g";
        QTest::newRow("an hour") << qint64(3600) << 12.5 << "en_US"
                                 << "盘 1  ·  1 小时 0 分  ·  12.5 g";
        // 3725 s is 3600 + 120 + 5, so one hour and 2 minutes. From an hour upwards the minutes
        // stay in the text even when they are 0, as the case above shows.
        QTest::newRow("3725 s") << qint64(3725) << 12.5 << "en_US"
                                << "盘 1  ·  1 小时 2 分  ·  12.5 g";
        QTest::newRow("12.5 g in de_DE") << qint64(60) << 12.5 << "de_DE"
                                         << "盘 1  ·  1 分  ·  12,5 g";
        // Unlike the banner's weight, which turns 12.0 into 12, a row keeps one decimal.
        QTest::newRow("whole grams keep a decimal") << qint64(60) << 4.0 << "zh_CN"
                                                    << "盘 1  ·  1 分  ·  4.0 g";
    }

    void rowTexts() {
        QFETCH(qint64, seconds);
        QFETCH(double, grams);
        QFETCH(QString, locale);
        QFETCH(QString, details);
        QCOMPARE(QueueRow::details(f->plateOf(slice, 1, seconds, grams), QLocale(locale)), details);
    }

    void positions() {
        // The static text turns a row index from 0 into a position from 1 and pads it to two
        // digits: 0 gives 01, 9 gives 10. Padding is a minimum width, so index 99 gives the three
        // digits of 100.
        QCOMPARE(QueueRow::positionText(0), QStringLiteral("01"));
        QCOMPARE(QueueRow::positionText(9), QStringLiteral("10"));
        QCOMPARE(QueueRow::positionText(99), QStringLiteral("100"));
        QueuePage page(*f->workspace);
        fill(100, 60, 1);
        QCOMPARE(page.ensureRow(0)->positionText(), QStringLiteral("01"));
        QueueRow* last = page.ensureRow(99);
        QCOMPARE(last->positionText(), QStringLiteral("100"));
        // findChild without a name returns the first label it meets in the row. The check
        // therefore relies on that label being the one that carries the position.
        QCOMPARE(last->findChild<QLabel*>()->accessibleName(), QStringLiteral("队列第 100 项"));
    }

    void namesAndPreviews() {
        QueuePage page(*f->workspace);
        HeldDecodes held;
        // Set before the plates are added, so that no decode can start with the page's own
        // decoder.
        page.previews().setDecoder(held.decoder());
        Plate named = f->plateOf(slice, 1, 600, 3, QStringLiteral("机壳 A.gcode.3mf"));
        // The display name wins over the file name, which moves to the tooltip. Its ampersand and
        // tag have to appear as typed, neither taken for a shortcut mark nor for rich text.
        named.displayName = QStringLiteral("客户 & 机壳 <b>");
        named.preview = png(64);
        Plate notAnImage = f->plateOf(slice, 2);
        notAnImage.preview = QByteArray("not a picture");
        Plate none = f->plateOf(slice, 3);
        f->queue().appendToQueue({named, notAnImage, none});
        QueueRow* first = page.ensureRow(0);
        QCOMPARE(first->nameText(), QStringLiteral("客户 & 机壳 <b>"));
        QCOMPARE(first->nameLabel()->toolTip(), QStringLiteral("机壳 A.gcode.3mf"));
        QCOMPARE(first->nameLabel()->textFormat(), Qt::PlainText);
        // This row belongs to the plate without a preview. The duplicate made below moves it from
        // index 2 to index 3.
        QCOMPARE(page.ensureRow(2)->nameText(), QStringLiteral("盒子"));
        // Previews are decoded off the main thread; a row made while its
        // source is decoded shows the same picture once it comes.
        QVERIFY(first->awaitsPreview());
        QVERIFY(!first->showsPreviewImage());
        // The copy lands right behind its source at index 1 and shares its source identity, so it
        // can wait for the decode that is already running.
        f->queue().duplicatePlate(0);
        QueueRow* copy = page.ensureRow(1);
        QVERIFY(copy->awaitsPreview());
        // Makes the two remaining rows before the decodes are ended. A row made after held.end()
        // could ask for a decode that nobody would end.
        QVERIFY(page.ensureRow(2) && page.ensureRow(3));
        held.end();
        // Ended decodes reach the page through the event loop, hence the retry.
        QTRY_COMPARE(page.previewsPending(), 0);
        QVERIFY(first->showsPreviewImage());
        QVERIFY(copy->showsPreviewImage());
        // Row 2 has bytes that are no picture and row 3 has no bytes at all. Both have to stop
        // waiting and show the no-preview symbol.
        for (int row = 2; row < 4; ++row) {
            QVERIFY2(!page.row(row)->showsPreviewImage(), qPrintable(QString::number(row)));
            QVERIFY(!page.row(row)->awaitsPreview());
            QVERIFY(tileFilled(page.row(row)));
        }
        // One decode per plate source that has data.
        QCOMPARE(page.previewDecodes(), 2);
    }

    // However a decode ends, and whenever (before the previews hear of it
    // or later), the row ends with its preview or the no-preview symbol.
    void previewTileIsNeverLeftEmpty_data() {
        // `data` picks the preview bytes, `ended` whether the decode is over before the page gets
        // its future, `ending` how it ends, and `picture` whether the row shows a real preview
        // afterwards.
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("ended");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("picture");
        QTest::newRow("picture, decoded at once") << "png" << true << "picture" << true;
        // The decode itself succeeds here; it is the bytes that give no picture. This differs from
        // the failure cases below, where the future carries an exception.
        QTest::newRow("no picture, decoded at once") << "text" << true << "picture" << false;
        QTest::newRow("decode failed at once") << "png" << true << "failure" << false;
        QTest::newRow("decode cancelled at once") << "png" << true << "cancelled" << false;
        QTest::newRow("picture, decoded later") << "png" << false << "picture" << true;
        QTest::newRow("no picture, decoded later") << "text" << false << "picture" << false;
        QTest::newRow("decode failed later") << "png" << false << "failure" << false;
        QTest::newRow("decode cancelled later") << "png" << false << "cancelled" << false;
        QTest::newRow("no preview data") << "none" << false << "picture" << false;
    }

    void previewTileIsNeverLeftEmpty() {
        QFETCH(QString, data);
        QFETCH(bool, ended);
        QFETCH(QString, ending);
        QFETCH(bool, picture);
        QueuePage page(*f->workspace);
        HeldDecodes held;
        page.previews().setDecoder(ended ? endedDecodes(ending) : held.decoder());
        Plate plate = f->plateOf(slice, 1);
        if (data == "png")
            plate.preview = png(64);
        else if (data == "text")
            plate.preview = QByteArray("not a picture");
        f->queue().appendToQueue({plate});
        QueueRow* row = page.ensureRow(0);
        // With a decoder that has ended already, or a plate without data, nothing is held and this
        // call does nothing.
        held.end(ending);
        // Waiting has to stop first. From that moment the tile must be filled: a row that no
        // longer waits and shows nothing is the state this test guards against.
        QTRY_VERIFY(!row->awaitsPreview());
        QCOMPARE(row->showsPreviewImage(), picture);
        QVERIFY(tileFilled(row));
        // A failed or cancelled decode has to leave the count of pending previews too, not just
        // one that brought a picture.
        QCOMPARE(page.previewsPending(), 0);
    }

    // Leaving the page and coming back, whether the window keeps the page
    // or builds it again, shows every row with a filled tile.
    void previewTilesAfterLeavingThePage_data() {
        QTest::addColumn<bool>("ended");
        QTest::newRow("decodes ended at once") << true;
        QTest::newRow("decodes ended while away") << false;
    }

    void previewTilesAfterLeavingThePage() {
        QFETCH(bool, ended);
        // The plates are queued before a page exists, so the pages below meet a full queue when
        // they are built and get no signal about rows being added.
        Plate picture = f->plateOf(slice, 1);
        picture.preview = png(64);
        Plate notAnImage = f->plateOf(slice, 2);
        notAnImage.preview = QByteArray("not a picture");
        Plate none = f->plateOf(slice, 3);
        f->queue().appendToQueue({picture, notAnImage, none});
        const auto allFilled = [](QueuePage& page) {
            for (int index = 0; index < 3; ++index) {
                // tileFilled comes first because it also catches a row that is not made yet;
                // awaitsPreview would be called on a null pointer otherwise.
                if (!tileFilled(page.row(index)) || page.row(index)->awaitsPreview())
                    return false;
            }
            // A filled tile may hold the symbol, so the first row, which has a valid picture, is
            // asked for its preview itself.
            return page.row(0)->showsPreviewImage();
        };
        HeldDecodes held;
        // The second visit builds a new page over the same workspace, and within each visit the
        // page is hidden and shown once. Both ways of coming back are covered by that.
        for (int visit = 0; visit < 2; ++visit) {
            // The window builds the page again each time it is chosen.
            auto page = std::make_unique<QueuePage>(*f->workspace);
            // Set before the page is shown, since showing it makes the rows and asks for their
            // previews.
            page->previews().setDecoder(ended ? endedDecodes(QStringLiteral("picture")) : held.decoder());
            show(*page);
            // The rows have to exist, and their decodes to be asked for, before the page is
            // hidden. Otherwise nothing would end while it is away.
            QTRY_VERIFY(page->visibleRowsMade());
            page->hide();
            f->settle();
            // Ends the held decodes while the page is hidden, so the result arrives when no row
            // can be seen.
            held.end();
            page->show();
            QVERIFY(QTest::qWaitForWindowExposed(page.get()));
            QTRY_VERIFY(allFilled(*page));
        }
    }

    void emptyQueue() {
        QueuePage page(*f->workspace);
        QVERIFY(page.showsEmptyArea());
        QCOMPARE(page.subtitleLabel()->text(), QStringLiteral("添加已切片的 3MF 文件"));
        // The page is not shown in this test, so isVisible would be false for each widget on it.
        // isHidden tells whether the button itself was hidden.
        QVERIFY(page.clearButton()->isHidden());
        fill(1);
        QVERIFY(!page.showsEmptyArea());
        QCOMPARE(page.subtitleLabel()->text(), QStringLiteral("拖动切片调整打印顺序"));
        QVERIFY(!page.clearButton()->isHidden());
        // Clearing takes effect at once: the click comes back with the queue empty and the page in
        // its first state again.
        page.clearButton()->click();
        QVERIFY(page.showsEmptyArea());
        QVERIFY(page.clearButton()->isHidden());
        page.libraryButton()->click();
        QCOMPARE(f->workspace->page(), WorkspacePage::Library);
    }

    // A button finds its plate when pressed, not where the row once was.
    void buttonsFindTheirPlate() {
        QueuePage page(*f->workspace);
        fill(4);
        // The order before the changes; the comparisons below name plates by their place in this
        // list.
        const QStringList ids = f->rowIDs();
        // Kept as a pointer throughout, to see that the same widget follows its plate through
        // index 2, then 1, then 0.
        QueueRow* third = page.ensureRow(2);
        page.ensureRow(0)->button(QStringLiteral("xmark"))->click();
        // Removing the first of four leaves the second, third and fourth, so the watched row moves
        // from index 2 to 1 and its position from 03 to 02.
        QCOMPARE(f->rowIDs(), (QStringList{ids[1], ids[2], ids[3]}));
        QCOMPARE(page.row(1), third);
        QCOMPARE(third->positionText(), QStringLiteral("02"));
        // A button that remembered index 2 would move the wrong plate here. The watched plate, now
        // at index 1, has to change places with the one above it.
        third->button(QStringLiteral("arrow.up"))->click();
        QCOMPARE(f->rowIDs(), (QStringList{ids[2], ids[1], ids[3]}));
        QCOMPARE(page.row(0), third);
        // Arriving at the top switches the up arrow off, so rows refresh their buttons after a
        // move and not just when they are made.
        QVERIFY(!third->button(QStringLiteral("arrow.up"))->isEnabled());
        third->button(QStringLiteral("plus"))->click();
        QCOMPARE(f->queue().plates()[0].copies, 2);
        QCOMPARE(third->copiesText(), QStringLiteral("2 次"));
        // The duplicate goes right below its source and starts with one copy, although the source
        // has two by now.
        third->button(QStringLiteral("doc.on.doc"))->click();
        QCOMPARE(f->queue().rowCount(), 4);
        QCOMPARE(f->queue().plates()[1].sourceID(), f->queue().plates()[0].sourceID());
        QCOMPARE(f->queue().plates()[1].copies, 1);
        // One plate was removed and one duplicated, so there are four again and index 3 is the
        // last.
        QVERIFY(!page.ensureRow(3)->button(QStringLiteral("arrow.down"))->isEnabled());
    }

    // Tab walks the row buttons in queue order, also when rows were made
    // out of order or moved; the arrow keys move along a row and to the same
    // button of the row above or below. Each button is a button to assistive
    // technology, named by its help text, and its press action presses it.
    void rowsForKeyboardAndAssistiveTechnology() {
        QueuePage page(*f->workspace);
        fill(4);
        // Qt puts widgets into the tab chain in the order they are made. Making the rows as 3, 1,
        // 0, 2 gives a wrong order unless the page sets the chain itself.
        for (const int index : {3, 1, 0, 2})
            page.ensureRow(index);
        show(page);

        // Finds the next widget that Tab may stop at by its focus policy alone. Disabled buttons
        // count too, so the walk can compare each button of a row, whatever is switched off at the
        // moment. The chain is a ring, so the loop also ends when it comes back to the start.
        const auto nextStop = [](QWidget* from) {
            QWidget* next = from->nextInFocusChain();
            while (next != from && !(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            return next;
        };
        const auto checkOrder = [&] {
            // The walk starts at the list, has to meet the buttons row by row with nothing in
            // between, and has to leave the last row for the add tile.
            QWidget* stop = page.list();
            for (int index = 0; index < 4; ++index) {
                for (IconButton* button : page.row(index)->buttons()) {
                    stop = nextStop(stop);
                    if (stop != button)
                        return false;
                }
            }
            return nextStop(stop) == page.addTile();
        };
        QVERIFY(checkOrder());
        const QStringList ids = f->rowIDs();
        // Moves the last row up, from 0, 1, 2, 3 to 0, 1, 3, 2. The tab chain has to be put in
        // order again, although no row was made or removed.
        page.row(3)->button(QStringLiteral("arrow.up"))->click();
        QCOMPARE(f->rowIDs(), (QStringList{ids[0], ids[1], ids[3], ids[2]}));
        QVERIFY(checkOrder());

        QAccessibleInterface* plus = QAccessible::queryAccessibleInterface(page.row(1)->button("plus"));
        QCOMPARE(plus->role(), QAccessible::Button);
        QCOMPARE(plus->text(QAccessible::Name), QStringLiteral("增加次数"));
        // The press is an animated click.
        plus->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // This press gives row 1 its second copy; row 2 stays at one, which the check of the left
        // arrow key below depends on.
        QTRY_COMPARE(f->queue().plates()[1].copies, 2);
        // The first row cannot move up, and assistive technology has to be told so through the
        // state and not just by the look of the button.
        QCOMPARE(QAccessible::queryAccessibleInterface(page.row(0)->button("arrow.up"))->state().disabled,
                 true);

        page.row(1)->button(QStringLiteral("plus"))->setFocus();
        QVERIFY(page.row(1)->button(QStringLiteral("plus"))->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QVERIFY(page.row(1)->button(QStringLiteral("doc.on.doc"))->hasFocus());
        // Down keeps the column: the focus goes to the duplicate button of the next row, not to
        // that row's first button.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(page.row(2)->button(QStringLiteral("doc.on.doc"))->hasFocus());
        // Left skips the minus button of a row with one copy.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QVERIFY(page.row(2)->button(QStringLiteral("plus"))->hasFocus());
        // From plus, a further Left has nowhere to go, because minus is off at one copy, and the
        // focus stays where it is.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QVERIFY(page.row(2)->button(QStringLiteral("plus"))->hasFocus());
        // Space presses the button on release of the key, without the animation of a shortcut, so
        // the copies can be compared right away.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(f->queue().plates()[2].copies, 2);
        // Tab goes on from the button the arrow keys reached, not from where Tab was last used.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(page.row(2)->button(QStringLiteral("doc.on.doc"))->hasFocus());
    }

    void filePanel() {
        QueuePage page(*f->workspace);
        show(page);
        page.addButton()->setFocus();
        QTest::keyClick(&page, Qt::Key_O, Qt::ControlModifier);
        // A shortcut presses the button as a short animated click.
        QTRY_VERIFY(page.window()->findChild<QFileDialog*>());
        auto* dialog = page.window()->findChild<QFileDialog*>();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("添加已切片的 3MF"));
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("添加"));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        QVERIFY(qobject_cast<FileListProxy*>(dialog->proxyModel()));
        // value(0) gives an empty text if there are no filters, so a missing filter fails the
        // check below and does not crash. The letters m and f in either case make the four
        // patterns.
        const QString filter = dialog->nameFilters().value(0);
        for (const char* pattern : {"*.3mf", "*.3MF", "*.3Mf", "*.3mF"})
            QVERIFY2(filter.contains(QLatin1String(pattern)), pattern);
        dialog->reject();
        // The rejected dialog has to be gone before the second one is asked for, or the last
        // findChild could be satisfied by the old one.
        f->settle();
        QVERIFY(page.emptyArea()->isEnabled());
        // The second way in: the empty area opens the same kind of dialog by a click.
        page.emptyArea()->click();
        f->settle();
        QVERIFY(page.window()->findChild<QFileDialog*>());
    }

    // Rows are made as they come into view, previews decoded only for them,
    // and one change reaches only the rows it names.
    void rowsAreMadeLazily() {
        QueuePage page(*f->workspace);
        show(page, QSize(900, 660));
        std::vector<Plate> plates;
        for (int number = 1; number <= 200; ++number) {
            // Each plate has its own number and with it its own source, so no two rows can share a
            // decode and decodes can be compared with rows one to one.
            Plate plate = f->plateOf(slice, number, 900, 5);
            plate.preview = png(32);
            plates.push_back(plate);
        }
        f->queue().appendToQueue(plates);
        // Rows and decodes come with the event loop, so it gets several rounds before they are
        // counted.
        for (int turn = 0; turn < 20; ++turn)
            f->settle();
        const int made = page.madeRows();
        // The upper bound of 40 leaves room for rows just out of view, yet stays far below the 200
        // plates. Zero would mean that nothing was made at all.
        QVERIFY2(made > 0 && made < 40, qPrintable(QString::number(made)));
        QCOMPARE(page.previewDecodes(), made);
        QVERIFY(page.row(0));
        QVERIFY(!page.row(199));
        // Taken before the change, as the number so far depends on how the page came up. One
        // changed plate may cost one computation of the timeline, not one for each row.
        const int computations = page.timelineComputations();
        f->queue().setCopies(f->rowIDs()[0], 1);
        f->settle();
        QCOMPARE(page.timelineComputations(), computations + 1);
        QCOMPARE(page.row(0)->copiesText(), QStringLiteral("2 次"));
        // Jumps to the end without passing through the middle. Afterwards there are more rows, and
        // still one decode for each row made.
        page.list()->verticalScrollBar()->setValue(page.list()->verticalScrollBar()->maximum());
        for (int turn = 0; turn < 40; ++turn)
            f->settle();
        QVERIFY(page.row(199));
        QCOMPARE(page.row(199)->positionText(), QStringLiteral("200"));
        QCOMPARE(page.previewDecodes(), page.madeRows());
    }

    // Names of any length stay inside the page at the smallest window: the
    // rows give way in the file name's middle, the banner elides the printer.
    void longNamesStayInside() {
        QueuePage page(*f->workspace);
        // Shown at the smallest size while the queue is still empty, so the long names arrive in a
        // page that is already laid out.
        show(page, QSize(LongNames::windowWidth, LongNames::pageHeight));
        f->script();
        std::vector<ProductionRun> runs;
        std::vector<Plate> plates;
        for (int number = 1; number <= 4; ++number) {
            runs.push_back(QueueFixture::run(slice, number, 1));
            plates.push_back(
                f->plateOf(slice, number, 600, 3.5, LongNames::name(QString::number(number)) + ".gcode.3mf"));
        }
        ProductionPlan plan = QueueFixture::plan(runs);
        // The printer's name goes into the banner, and the file names into the rows, so both
        // places have to give way at once.
        plan.printer = LongNames::name(QStringLiteral("打印机"));
        f->queue().handOver(plan);
        // handOver starts loading the plan's slice, and this answers that load with plates whose
        // numbers match the runs.
        f->finishLoad(plates);
        for (int turn = 0; turn < 20; ++turn)
            f->settle();
        // Were the minimum wider than the window, the layout would force the window to grow. This
        // is checked apart from clipping, which could look fine in a page that had grown.
        QVERIFY(page.minimumSizeHint().width() <= LongNames::windowWidth);
        VERIFY_NOTHING_CLIPPED(&page);
        // Eliding changes what is drawn, not the name the row holds: the text is still the
        // complete file name.
        QCOMPARE(page.ensureRow(0)->nameText(), plates.front().filename());
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(page.grab().save(folder + QStringLiteral("/queue-page-long-names.png")));
    }

    // While saved rows could not be read, the page says so above the list,
    // the plates and the prints they leave out counted, and the banner says
    // its totals leave them out, at any name length and at the smallest
    // window; both stop saying it once they are read.
    void unreadRowsAreSaid_data() { LongNames::nameRows(QStringLiteral("底座"), 200, 200); }

    void unreadRowsAreSaid() {
        QFETCH(QString, name);
        QueuePage page(*f->workspace);
        show(page, QSize(LongNames::windowWidth, LongNames::pageHeight));
        QVERIFY(page.unreadBox()->isHidden());

        SavedSlice entry;
        entry.id = slice;
        entry.filename = name + QStringLiteral(".gcode.3mf");
        SliceCatalog catalog;
        catalog.entries = {entry};
        std::vector<QueueDraft::Row> rows;
        // The copies are 1, 1, 5, 1, 1 and 2, so 11 in all. The figures expected below follow from
        // these.
        for (int number = 1; number <= 6; ++number)
            rows.push_back({slice, number, number == 3 ? 5 : number == 6 ? 2 : 1});
        QFuture<void> restored = f->restoreSaved(catalog, rows);
        std::vector<Plate> plates;
        for (int number = 1; number <= 6; ++number)
            plates.push_back(f->plateOf(slice, number, 600, 3.5, entry.filename));
        // The loads are answered one at a time in row order: plates 1 and 5 are read, while 2, 3,
        // 4 and 6 fail for now.
        for (int number = 1; number <= 6; ++number) {
            if (number == 1 || number == 5) {
                f->finishLoad(plates);
                continue;
            }
            f->loadUnreadForNow(QStringLiteral("无法读取切片库中的源文件：磁盘读写出错（可能是磁盘损坏）。"));
        }
        // Waiting makes sense only after each load has its answer, because the restore cannot
        // finish before that.
        QVERIFY(AsyncTest::waitFor(restored));
        for (int turn = 0; turn < 20; ++turn)
            f->settle();

        QVERIFY(page.unreadBox()->isVisible());
        // Four plates are left out, with 1 + 5 + 1 + 2 = 9 copies. Neighbouring numbers join into
        // a range, so 2, 3, 4 and 6 read as 2–4 and 6.
        QCOMPARE(page.unreadLine()->text(), QStringLiteral("4 个盘共 9 次暂时未能读取，读取后放回原位：") +
                                                name + QStringLiteral("（第 2–4、6 盘）"));
        // The two plates that were read have one copy each; the 9 unread copies are not in this
        // count but in the note beside it.
        QCOMPARE(page.banner()->plateCount(), QStringLiteral("2"));
        QCOMPARE(page.banner()->totalsNote(), QStringLiteral("合计不含暂时未能读取的 4 个盘（共 9 次）。"));
        // text holds the complete line, shownText what is left of it after eliding. The plate
        // numbers at the end have to survive, so it is the file name that is shortened.
        QVERIFY(page.unreadLine()->shownText().endsWith(QStringLiteral("（第 2–4、6 盘）")));
        QCOMPARE(page.unreadReason()->text(),
                 QStringLiteral("无法读取切片库中的源文件：磁盘读写出错（可能是磁盘损坏）。"));
        QVERIFY(page.minimumSizeHint().width() <= LongNames::windowWidth);
        VERIFY_NOTHING_CLIPPED(&page);
        // The picture is named after the data row, with its spaces turned into dashes, so that the
        // cases do not overwrite each other.
        if (const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR"); !folder.isEmpty())
            QVERIFY(page.grab().save(folder + QStringLiteral("/queue-page-unread-%1.png")
                                                  .arg(QString::fromLatin1(QTest::currentDataTag())
                                                           .replace(QLatin1Char(' '), QLatin1Char('-')))));

        // Shown again once the slice reads: the rows are back, the line gone.
        page.hide();
        page.show();
        // Showing the page again starts a new read. The four missing plates belong to one slice,
        // so a single answer brings them all back.
        f->finishLoad(plates);
        QTRY_VERIFY(page.unreadBox()->isHidden());
        QCOMPARE(f->queue().rowCount(), 6);
        // All of 1 + 1 + 5 + 1 + 1 + 2 are counted again, which also shows that the rows came back
        // with the copies they were saved with.
        QCOMPARE(page.banner()->plateCount(), QStringLiteral("11"));
        QVERIFY(page.banner()->totalsNote().isEmpty());
    }

    // Every row of the queue not read, for a reason that names a long file:
    // at the smallest window, above the export bar as the window shows the
    // page, the note and the drop area below it stay whole and in reach.
    void everyRowUnreadKeepsTheDropArea_data() { LongNames::nameRows(QStringLiteral("底座"), 200, 80); }
    void everyRowUnreadKeepsTheDropArea() {
        QFETCH(QString, name);
        QueuePage page(*f->workspace);
        // Set before the page is shown, so that the bar takes its part of the height from the
        // start and leaves the small space this test is about.
        page.setFootBar(new ExportBar(f->workspace->exportRoad(), &page));
        show(page, QSize(LongNames::windowWidth, LongNames::pageHeight));
        SavedSlice entry;
        entry.id = slice;
        entry.filename = name + QStringLiteral(".gcode.3mf");
        SliceCatalog catalog;
        catalog.entries = {entry};
        const std::vector<QueueDraft::Row> rows{{slice, 1, 2}, {slice, 2, 1}};
        QFuture<void> restored = f->restoreSaved(catalog, rows);
        // Both rows fail, each with its own answer, even though they belong to the same slice.
        for (std::size_t row = 0; row < rows.size(); ++row) {
            f->loadUnreadForNow(
                QStringLiteral("无法读取切片 %1：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。")
                    .arg(entry.filename));
        }
        QVERIFY(AsyncTest::waitFor(restored));
        for (int turn = 0; turn < 20; ++turn)
            f->settle();

        QVERIFY(page.unreadBox()->isVisible());
        // With no row read the queue is empty, so the drop area shows together with the note. It
        // is the combination that needs the most height.
        QVERIFY(page.showsEmptyArea());
        // The page may not solve the lack of space by growing; what does not fit has to be reached
        // by scrolling.
        QCOMPARE(page.size(), QSize(LongNames::windowWidth, LongNames::pageHeight));
        VERIFY_ALL_IN_REACH(&page);

        // Tab goes from the add button past the note's "重新读取" to the
        // drop area and on to the library button, bringing it into sight;
        // the wheel over the drop area scrolls back up.
        QScrollArea* around = nullptr;
        // Climbs from the drop area to the nearest scroll area around it. The loop ends at the
        // first one found, or with null at the top of the window, which the check below catches.
        for (QWidget* above = page.emptyArea()->parentWidget(); above && !around;
             above = above->parentWidget())
            around = qobject_cast<QScrollArea*>(above);
        QVERIFY(around);
        QScrollBar* bar = around->verticalScrollBar();
        bar->setValue(0);
        // There has to be something to scroll, or the checks of the focus and the wheel below
        // would pass without testing anything.
        QVERIFY(bar->maximum() > 0);
        page.addButton()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), page.addButton());
        QTest::keyClick(page.addButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), page.readAgainButton());
        QTest::keyClick(page.readAgainButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), page.emptyArea());
        QTest::keyClick(page.emptyArea(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), page.libraryButton());
        // The button's rectangle in the coordinates of the viewport. It lies inside the viewport
        // only if moving the focus has scrolled the whole button into sight, as the bar was set to
        // the top before.
        const QRect button(page.libraryButton()->mapTo(around->viewport(), QPoint()),
                           page.libraryButton()->size());
        QVERIFY(around->viewport()->rect().contains(button));
        // A notch up over the drop area's middle, handed from widget to
        // parent until one takes it, as Qt does with the window system's.
        const auto notchUp = [&page] {
            QPointF at = page.emptyArea()->rect().center();
            const QPointF global = page.emptyArea()->mapToGlobal(at);
            for (QWidget* widget = page.emptyArea(); widget; widget = widget->parentWidget()) {
                // An angle of 120 is one notch of a common wheel, and a positive one scrolls up.
                QWheelEvent wheel(at, global, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                // An event starts out accepted. It is set to ignored first, so that acceptance
                // afterwards means that this widget really took it.
                wheel.ignore();
                if (QApplication::sendEvent(widget, &wheel) && wheel.isAccepted())
                    return;
                // The position belongs to the receiving widget, so it is converted for the parent
                // on each step; the global position stays the same.
                at = widget->mapToParent(at);
            }
        };
        // At most five notches. If no widget took the wheel, the loop would still end, and the
        // comparison below would fail.
        for (int notch = 0; notch < 5 && bar->value() > 0; ++notch)
            notchUp();
        QCOMPARE(bar->value(), 0);

        if (const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR"); !folder.isEmpty())
            QVERIFY(page.grab().save(folder + QStringLiteral("/queue-page-every-row-unread-%1.png")
                                                  .arg(QString::fromLatin1(QTest::currentDataTag())
                                                           .replace(QLatin1Char(' '), QLatin1Char('-')))));
    }

    // Several slices not read, each for a reason that names its long file,
    // beside a row that reads: at the smallest window, above the export bar,
    // the page keeps its size and the list and the note stay in reach.
    void severalUnreadSlicesKeepTheList() {
        QueuePage page(*f->workspace);
        page.setFootBar(new ExportBar(f->workspace->exportRoad(), &page));
        show(page, QSize(LongNames::windowWidth, LongNames::pageHeight));
        SliceCatalog catalog;
        std::vector<QueueDraft::Row> rows;
        for (int index = 0; index < 4; ++index) {
            SavedSlice entry;
            // The first entry gets the test's own slice, so that the plate made from it below
            // matches; the other three get ids of their own.
            entry.id = index == 0 ? slice : QUuid::createUuid();
            entry.filename = LongNames::name(QString::number(index)) + QStringLiteral(".gcode.3mf");
            catalog.entries.push_back(entry);
            rows.push_back({entry.id, 1, 1});
        }
        QFuture<void> restored = f->restoreSaved(catalog, rows);
        // Loads are answered in the order of the rows. The first row is read, and the three
        // failures that follow belong to the other slices, each with its own file name in the
        // reason.
        f->finishLoad({f->plateOf(slice, 1, 600, 3.5, catalog.entries[0].filename)});
        for (std::size_t index = 1; index < catalog.entries.size(); ++index) {
            f->loadUnreadForNow(
                QStringLiteral("无法读取切片 %1：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。")
                    .arg(catalog.entries[index].filename));
        }
        QVERIFY(AsyncTest::waitFor(restored));
        for (int turn = 0; turn < 20; ++turn)
            f->settle();

        QVERIFY(page.unreadBox()->isVisible());
        // The one row that was read keeps the list on show, so list and note have to share the
        // height, unlike in the test above, where the drop area takes the place of the list.
        QCOMPARE(f->queue().rowCount(), 1);
        QCOMPARE(page.size(), QSize(LongNames::windowWidth, LongNames::pageHeight));
        VERIFY_ALL_IN_REACH(&page);
        if (const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR"); !folder.isEmpty())
            QVERIFY(page.grab().save(folder + QStringLiteral("/queue-page-several-unread.png")));
    }

    // A saved queue that could not be read at all is said above the list,
    // with why, that the queue takes no change meanwhile, and "重新读取",
    // at the smallest window; the banner's totals say they leave it out.
    // Once the file reads, the button brings its rows in and the note goes.
    void unreadSavedQueueIsSaid() {
        QFile file(f->draftFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A valid queue with one row of two copies. What keeps it from being read below is the
        // permissions, not the content, so the same file can be read later in this test.
        file.write(Json::encodeDocument(QueueDraft({{slice, 1, 2}}, SwapOptions()), QJsonDocument::Compact));
        // Closed before the permissions change, so that the content has left the buffer and is in
        // the file.
        file.close();
        // An empty set of permissions takes reading away from the owner as well.
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));
        {
            const TestSupport::PermissionsHold permissions;
            f->tester.reset();
            // The workspace is built anew with the unreadable file in place, and the page after
            // it, because the page refers to this workspace.
            f->workspace = std::make_unique<Workspace>(*f->session, f->user, f->services());
            QueuePage page(*f->workspace);
            show(page, QSize(LongNames::windowWidth, LongNames::pageHeight));
            f->script();
            // The restore is started, its calls are awaited, the read of the catalog is answered,
            // and only then is the result waited for. Waiting earlier would wait for an answer
            // that has yet to be given.
            QFuture<void> restored = f->queue().restoreDraft();
            f->awaitCalls();
            f->finishRead();
            QVERIFY(AsyncTest::waitFor(restored));
            for (int turn = 0; turn < 20; ++turn)
                f->settle();
            QVERIFY(page.unreadBox()->isVisible());
            // The line names the saved queue and says that it takes no changes until it is read;
            // the reason below adds the full path and the cause.
            QCOMPARE(page.unreadLine()->text(),
                     QStringLiteral("保存的队列 queue.json 未能读取，读取之前队列不接受改动。"));
            QCOMPARE(page.unreadReason()->text(), QStringLiteral("无法读取队列 ") + f->draftFile() +
                                                      QStringLiteral("：当前用户没有读写它的权限。"));
            QVERIFY(page.readAgainButton()->isVisible());
            QCOMPARE(page.banner()->totalsNote(), QStringLiteral("合计不含保存的队列中暂时未能读取的盘。"));
            QVERIFY(page.minimumSizeHint().width() <= LongNames::windowWidth);
            VERIFY_NOTHING_CLIPPED(&page);
            if (const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR"); !folder.isEmpty())
                QVERIFY(page.grab().save(folder + QStringLiteral("/queue-page-unread-saved-queue.png")));

            // Reading is allowed again before the button is pressed, as the press starts a new
            // read of the same file.
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
            page.readAgainButton()->setFocus(Qt::TabFocusReason);
            // Pressed by key, so the button has to be within reach of the keyboard and not just of
            // the mouse.
            QTest::keyClick(page.readAgainButton(), Qt::Key_Space);
            f->awaitCalls();
            // The catalog has to contain the slice that the saved row names. This time the read is
            // answered with that entry, then the load with its plate.
            SavedSlice entry;
            entry.id = slice;
            SliceCatalog catalog;
            catalog.entries = {entry};
            f->finishRead(catalog);
            f->finishLoad({f->plateOf(slice, 1)});
            // With the file read the queue is no longer held back, and its one saved row is in the
            // list.
            QVERIFY(!f->queue().draftHeld());
            QCOMPARE(f->queue().rowCount(), 1);
            QVERIFY(page.unreadBox()->isHidden());
            QVERIFY(page.banner()->totalsNote().isEmpty());
        }
    }

    // However many slices and plates cannot be read, the line says so in
    // the width of the smallest window.
    void manyUnreadSlicesKeepThePageNarrow() {
        QueuePage page(*f->workspace);
        show(page, QSize(LongNames::windowWidth, LongNames::pageHeight));
        SliceCatalog catalog;
        std::vector<QueueDraft::Row> rows;
        for (int index = 0; index < 8; ++index) {
            SavedSlice entry;
            entry.id = QUuid::createUuid();
            entry.filename = QStringLiteral("底座%1.gcode.3mf").arg(index);
            catalog.entries.push_back(entry);
            // Odd numbers have no neighbours to join into a range, so each of the five is listed
            // by itself. With 8 slices that makes 40 rows and a line far longer than the window is
            // wide.
            for (const int number : {1, 3, 5, 7, 9})
                rows.push_back({entry.id, number, 1});
        }
        QFuture<void> restored = f->restoreSaved(catalog, rows);
        // One failure for each of the 40 rows; the restore stays open until the last one is given.
        for (std::size_t row = 0; row < rows.size(); ++row) {
            f->loadUnreadForNow(QStringLiteral("磁盘读写出错。"));
        }
        QVERIFY(AsyncTest::waitFor(restored));
        for (int turn = 0; turn < 20; ++turn)
            f->settle();

        QVERIFY(page.unreadBox()->isVisible());
        // The complete text runs to the last slice, number 7 when counted from 0, with its five
        // plates. Nothing is cut from the text itself; fitting it into the width is left to the
        // label.
        QVERIFY(page.unreadLine()->text().endsWith(QStringLiteral("底座7（第 1、3、5、7、9 盘）")));
        QVERIFY2(page.minimumSizeHint().width() <= LongNames::windowWidth,
                 qPrintable(QString::number(page.minimumSizeHint().width())));
        VERIFY_NOTHING_CLIPPED(&page);
    }

    void screenshots() {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("set ZARVO_SCREENSHOT_DIR to save the page as pictures");
        QueuePage page(*f->workspace);
        show(page, QSize(1080, 745));
        QVERIFY(page.grab().save(folder + QStringLiteral("/queue-page-empty.png")));

        f->script();
        std::vector<ProductionRun> runs;
        std::vector<Plate> plates;
        const QStringList names{QStringLiteral("齿轮箱外壳.gcode.3mf"),
                                QStringLiteral("Bracket_v2.gcode.3mf"),
                                QStringLiteral("一个名字很长很长很长的切片文件用来测试中间省略.gcode.3mf")};
        // Varied on purpose for the pictures: plate 2 has nine copies, times run from 1031 s to
        // 5772 s, and the names take turns, with number 1 getting index 1 and number 3 index 0.
        for (int number = 1; number <= 12; ++number) {
            runs.push_back(QueueFixture::run(slice, number, number == 2 ? 9 : 1));
            Plate plate = f->plateOf(slice, number, 600 + number * 431, 3.5 * number, names[number % 3]);
            // Odd plates get a preview and even ones none, so that pictures and the no-preview
            // symbol appear side by side.
            if (number % 2)
                plate.preview = png(96);
            plates.push_back(plate);
        }
        f->queue().handOver(QueueFixture::plan(runs));
        f->finishLoad(plates);
        // Starts from the queue's current options and changes two of them, so the rest keep their
        // values when the set is handed back.
        SwapOptions options = f->queue().options();
        options.bedTarget = 60;
        options.waitSeconds = 45;
        f->queue().setOptions(options);
        for (int turn = 0; turn < 20; ++turn)
            f->settle();
        QVERIFY(page.grab().save(folder + QStringLiteral("/queue-page-rows.png")));
        // The same page is made smaller, with its rows in place, and gets time to lay itself out
        // again before the last picture.
        page.resize(900, 660);
        for (int turn = 0; turn < 20; ++turn)
            f->settle();
        QVERIFY(page.grab().save(folder + QStringLiteral("/queue-page-small.png")));
    }
};

QTEST_MAIN(QueuePageTest)
#include "tst_queuepage.moc"
