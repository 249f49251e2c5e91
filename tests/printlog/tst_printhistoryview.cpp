/*
 * Runs the print log page offscreen against a fixture's model and checks it as an operator meets
 * it: by mouse, keyboard, screen reader and at the smallest window. Tests put receipts into the
 * store and then show the page; showing it starts a reload, the model's list becomes rows in a
 * lazy strip, and a single-shot timer is set for the next reload. Rows are built when they scroll
 * into view and replaced when the list changes, so widget pointers must be looked up again after a
 * change. Hiding the page stops the timer. With ZARVO_SCREENSHOT_DIR set, some tests also save
 * pictures of the page.
 */
#include "look/quietbutton.h"
#include "printlog/views/lazystrip.h"
#include "printlog/views/printhistoryview.h"
#include "printlog/views/receiptrow.h"
#include "printlogfixture.h"
#include "support/accessibletree.h"
#include "support/longnames.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>

namespace {

// The fixture's receipt with a chosen generation time, in seconds since the start of 2001, and a
// fixed count of 11 swaps that the summary text is checked against.
ExportReceipt namedReceipt(const QString& name, std::vector<ExportReceipt::Item> items, double generated) {
    ExportReceipt result = receipt(name, std::move(items));
    result.generatedAt = generated;
    result.swaps = 11;
    return result;
}

} // namespace

// The page offscreen: empty states, rows, placeholders, lazy building and
// the reload cadence.
class PrintHistoryViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PrintLogFixture> f;
    // Declared after f, so it is destroyed first: the page is built on the fixture's model and
    // must not outlive it.
    std::unique_ptr<PrintHistoryView> view;

    // Children are found by object name, so renaming one in the page makes these lookups return
    // null.
    LazyStrip* rows() const { return view->findChild<LazyStrip*>(QStringLiteral("rows")); }
    QLabel* emptyText() const { return view->findChild<QLabel*>(QStringLiteral("emptyText")); }
    QLabel* errorLine() const { return view->findChild<QLabel*>(QStringLiteral("error")); }
    // Null while the row is not built, which the tests use to tell built rows from the rest.
    ReceiptRow* row(int index) const { return qobject_cast<ReceiptRow*>(rows()->builtItem(index)); }

    // Returns when the page is quiet: exposed, its first reload over and the timer running towards
    // the next one. Without the wait for the timer a test could act between the end of the reload
    // and the page's answer to it. A failing check leaves only this helper, not the test that
    // called it.
    void showAndSettle() {
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTRY_VERIFY(!f->model->reloading());
        QTRY_VERIFY(view->reloadTimer()->isActive());
    }

private Q_SLOTS:
    void init() {
        // A fresh fixture and page for each test function, so no records or errors carry over.
        f = std::make_unique<PrintLogFixture>();
        view = std::make_unique<PrintHistoryView>(*f->model);
        view->resize(1100, 760);
    }

    void cleanup() {
        // The page goes before the fixture that owns its model.
        view.reset();
        f.reset();
    }

    void emptyStates() {
        // Read before the page is shown, while no reload has run yet.
        QCOMPARE(emptyText()->text(), QStringLiteral("正在读取切片日志"));
        showAndSettle();
        QCOMPARE(emptyText()->text(), QStringLiteral("最近 3 天没有打开记录"));
        QVERIFY(emptyText()->isVisible());
        QVERIFY(!errorLine()->isVisible());
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(view->grab().save(folder + QStringLiteral("/print-log-empty.png")));
    }

    void printedAndUnprintedRows() {
        ExportReceipt printed =
            namedReceipt(QStringLiteral("0BADCAFE-4盘 - 支架.gcode.3mf"),
                         {item(1, 1, png()), item(2, 2, QByteArray("\x89PNG broken"))}, 0);
        f->record(printed, 600);
        // Marked directly in the store before the page is shown, so the first reload already finds
        // the mark. The opening lies 600 seconds back and the mark 300.
        QVERIFY(AsyncTest::waitFor(f->history.markPrinted(printed.id, f->user, f->clock.addSecs(-300))));
        // Opened 60 seconds ago against 600 for the other, so this receipt takes row 0. The tag
        // and the ampersand in its name must come through unchanged and not be read as rich text.
        f->record(
            namedReceipt(QStringLiteral("3F2A9C1E-2盘 - <b>齿轮 & 轴.gcode.3mf"), {item(1, 1, png())}, 0),
            60);
        showAndSettle();

        QVERIFY(!emptyText()->isVisible());
        QCOMPARE(rows()->count(), 2);
        ReceiptRow* fresh = row(0);
        ReceiptRow* done = row(1);
        QVERIFY(fresh && done);
        QCOMPARE(fresh->findChild<QWidget*>(QStringLiteral("filename"))->accessibleName(),
                 QStringLiteral("3F2A9C1E-2盘 - <b>齿轮 & 轴.gcode.3mf"));
        QVERIFY(fresh->findChild<QuietButton*>(QStringLiteral("markPrinted")));
        QVERIFY(fresh->findChild<QuietButton*>(QStringLiteral("openFile")));
        // A printed receipt can still be opened but offers no second mark.
        QVERIFY(!done->findChild<QuietButton*>(QStringLiteral("markPrinted")));
        QVERIFY(done->findChild<QuietButton*>(QStringLiteral("openFile")));
        QCOMPARE(done->findChild<QLabel*>(QStringLiteral("summary"))->text(),
                 QStringLiteral("2 盘 · 11 次换盘 · 电控 RZT01"));
        QStringList times;
        for (QLabel* label : done->findChildren<QLabel*>(QStringLiteral("time")))
            times << label->text();
        // The mark's line comes last in the row, after the generation and opening lines.
        QCOMPARE(times.last(),
                 QStringLiteral("手动标记已打印 ") + PrintHistoryModel::stamp(f->clock.addSecs(-300)));

        // A picture that does not decode shows the placeholder.
        auto* strip = done->findChild<LazyStrip*>(QStringLiteral("items"));
        QCOMPARE(strip->count(), 2);
        QVERIFY(strip->builtItem(0)->findChild<QWidget*>(QStringLiteral("preview")));
        QVERIFY(strip->builtItem(1)->findChild<QWidget*>(QStringLiteral("placeholder")));
    }

    void markingPrintedRebuildsTheRow() {
        const ExportReceipt shown = namedReceipt(QStringLiteral("a.gcode.3mf"), {item(1, 1, png())}, 0);
        f->record(shown);
        showAndSettle();
        // Good only until the click takes effect: the row is then rebuilt and this button goes
        // with it.
        QuietButton* mark = row(0)->findChild<QuietButton*>(QStringLiteral("markPrinted"));
        QVERIFY(mark);
        QTest::mouseClick(mark, Qt::LeftButton);
        QTRY_VERIFY(f->model->records().front().printedAt.has_value());
        // The model changes first and the row follows, so row(0) is looked up on each try and may
        // be null in between.
        QTRY_VERIFY(row(0) && !row(0)->findChild<QuietButton*>(QStringLiteral("markPrinted")));
    }

    void openingShowsItsFailure() {
        ExportReceipt shown = namedReceipt(QStringLiteral("a.gcode.3mf"), {item(1, 1)}, 0);
        // Set before recording, because the button opens the receipt as the list holds it.
        shown.path = QStringLiteral("/etc/passwd");
        f->record(shown);
        showAndSettle();
        QTest::mouseClick(row(0)->findChild<QuietButton*>(QStringLiteral("openFile")), Qt::LeftButton);
        QTRY_VERIFY(errorLine()->isVisible());
        QCOMPARE(errorLine()->text(), QStringLiteral("这条记录指向的不是 3MF 成品文件。"));
        QVERIFY(f->opened.isEmpty());
    }

    void rowsAreBuiltAsTheyScrollIntoView() {
        // Ages run from 120 seconds down to 1, so the last receipt recorded is the newest and
        // takes row 0, while row 119 is the first one recorded.
        for (int i = 0; i < 120; ++i)
            f->record(namedReceipt(QStringLiteral("盘%1.gcode.3mf").arg(i), {item(1, 1)}, 0), 120 - i);
        showAndSettle();
        QCOMPARE(rows()->count(), 120);
        // Far fewer than 120: only rows in or near the visible part exist. The limit is loose so
        // that small changes in row height do not break it.
        QVERIFY(rows()->builtCount() < 12);
        QVERIFY(!rows()->builtItem(119));
        // Jumps straight to the end. The last row must exist right after this call, and the limit
        // of 24 shows that the rows skipped on the way were not built.
        rows()->verticalScrollBar()->setValue(rows()->verticalScrollBar()->maximum());
        QVERIFY(rows()->builtItem(119));
        QVERIFY(rows()->builtCount() < 24);
    }

    // Tab walks the rows' buttons in list order, rows built while scrolling
    // included; a reload keeps the keyboard focus in its place; the buttons
    // are buttons to assistive technology.
    void rowsForKeyboardAndAssistiveTechnology() {
        for (int i = 0; i < 30; ++i)
            f->record(namedReceipt(QStringLiteral("盘%1.gcode.3mf").arg(i), {item(1, 1)}, 0), 30 - i);
        showAndSettle();
        view->activateWindow();
        // Keyboard focus is given only inside an active window.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        // Gives -1 when the focus is outside the built rows. The loop below accepts only the
        // current row or the next, so focus that leaves the list fails at once.
        const auto rowOf = [this](QWidget* widget) {
            for (int index = 0; index < rows()->count(); ++index) {
                if (row(index) && row(index)->isAncestorOf(widget))
                    return index;
            }
            return -1;
        };
        // Row 12 must not exist yet, or the walk would not prove that rows built on the way join
        // the tab order.
        QVERIFY(!row(12));
        row(0)->findChild<QuietButton*>(QStringLiteral("markPrinted"))->setFocus();
        int at = 0;
        // The limit ends the walk if the focus gets stuck. Two buttons and an item strip in each
        // row make about 36 presses for twelve rows, well below 80.
        for (int press = 0; press < 80 && at < 12; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const int next = rowOf(QApplication::focusWidget());
            QVERIFY2(next == at || next == at + 1, qPrintable(QString("%1 after %2").arg(next).arg(at)));
            at = next;
        }
        QCOMPARE(at, 12);
        QuietButton* mark = row(12)->findChild<QuietButton*>(QStringLiteral("markPrinted"));
        // Tab enters the row at its first button and does not land somewhere in its middle.
        QCOMPARE(QApplication::focusWidget(), mark);

        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(mark);
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("标记已打印"));
        QTest::keyClick(mark, Qt::Key_Tab);
        // A QPointer turns null when its button is deleted, which is how the rebuild is noticed
        // further down.
        QPointer<QuietButton> open = row(12)->findChild<QuietButton*>(QStringLiteral("openFile"));
        QCOMPARE(QApplication::focusWidget(), open.data());
        // Tab goes through the rows' buttons, not the list; each row's strip
        // of items is a named stop, for scrolling it by keys.
        QCOMPARE(AccessibleTree::unnamedTabStops(view.get()), QStringList());
        QVERIFY(!(rows()->focusPolicy() & Qt::TabFocus));
        QCOMPARE(
            QAccessible::queryAccessibleInterface(row(12)->findChild<LazyStrip*>(QStringLiteral("items")))
                ->text(QAccessible::Name),
            QStringLiteral("导出内容"));

        // A reload that finds a change builds the rows anew; the focus goes
        // to the same button.
        QVERIFY(
            AsyncTest::waitFor(f->history.markPrinted(f->model->records().front().id, f->user, f->clock)));
        // Sets off the page's reload now and not after a minute. The signal is invoked by name
        // because QTimer::timeout is private and cannot be emitted from outside.
        QMetaObject::invokeMethod(view->reloadTimer(), "timeout", Qt::DirectConnection);
        // Waits for the old button to be gone. Without this the focus check could pass on the old
        // row before the reload had done anything.
        QTRY_VERIFY(!open);
        QTRY_COMPARE(QApplication::focusWidget(),
                     row(12)->findChild<QuietButton*>(QStringLiteral("openFile")));
    }

    // A screen reader reads the names and their descriptions as the
    // operator wrote them: no markup of the hover help, none taken from
    // inside the names.
    void namesReadAsPlainText() {
        // Looks like markup throughout, so any stripping or escaping on the way to the accessible
        // texts would change it.
        const QString name = QStringLiteral("<b>支架</b> & 轴 1.gcode.3mf");
        ExportReceipt shown = namedReceipt(QStringLiteral("<b>盒 & 盖.gcode.3mf"),
                                           {ExportReceipt::Item(1, name, 1, 1, std::nullopt)}, 0);
        f->record(shown);
        showAndSettle();
        QVERIFY(row(0));
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(row(0));
        // Searches below the row for an exact name and returns the last element of the path found,
        // which is the match itself, or null when there is none.
        const auto named = [root](const QString& text) {
            const QList<QAccessibleInterface*> path =
                AccessibleTree::pathTo(root, [&](QAccessibleInterface* candidate) {
                    return candidate->text(QAccessible::Name) == text;
                });
            return path.isEmpty() ? nullptr : path.last();
        };
        QAccessibleInterface* itemName = named(name);
        QVERIFY(itemName);
        QCOMPARE(itemName->text(QAccessible::Description), name);
        QAccessibleInterface* file = named(QStringLiteral("<b>盒 & 盖.gcode.3mf"));
        QVERIFY(file);
        QCOMPARE(file->text(QAccessible::Description), QStringLiteral("/srv/prints/<b>盒 & 盖.gcode.3mf"));
        // Looks for a paragraph tag, because the names here contain bold tags of their own and
        // those are meant to stay.
        const QList<QAccessibleInterface*> markup =
            AccessibleTree::pathTo(root, [](QAccessibleInterface* candidate) {
                return candidate->text(QAccessible::Description).contains(QStringLiteral("<p"));
            });
        QVERIFY2(markup.isEmpty(),
                 qPrintable(markup.isEmpty() ? QString() : markup.last()->text(QAccessible::Description)));
    }

    void reloadsWhileShownOnly() {
        showAndSettle();
        QCOMPARE(view->reloadTimer()->interval(), 60000);
        // A single-shot timer has to be started anew after each run, so a slow reload cannot have
        // further ticks piling up behind it.
        QVERIFY(view->reloadTimer()->isSingleShot());
        view->hide();
        // The timer is stopped by hiding, so a page nobody sees does not go on reading the stores.
        QVERIFY(!view->reloadTimer()->isActive());

        // Shown again: a new reload at once, which lists what arrived meanwhile.
        f->record(namedReceipt(QStringLiteral("new.gcode.3mf"), {item(1, 1, png())}, 0));
        view->show();
        // Under load the reload may already have ended by now.
        QVERIFY(f->model->reloading() || f->model->records().size() == 1);
        // The receipt was recorded while the page was hidden, so it can only have come in through
        // the reload that showing started.
        QTRY_COMPARE(f->model->records().size(), std::size_t(1));
        QTRY_VERIFY(view->reloadTimer()->isActive());

        // The timer's reload runs like the first one.
        f->record(namedReceipt(QStringLiteral("newer.gcode.3mf"), {item(1, 1, png())}, 0));
        // Emitted by name in place of a minute's wait; the second receipt has to arrive without
        // the page being hidden and shown.
        QMetaObject::invokeMethod(view->reloadTimer(), "timeout", Qt::DirectConnection);
        QTRY_COMPARE(f->model->records().size(), std::size_t(2));
    }

    // Names of any length stay inside the page at the smallest window: the
    // file name gives way in the middle, the item names on two lines, and
    // both buttons stay in sight.
    void longNamesStayInside() {
        std::vector<ExportReceipt::Item> items;
        for (int i = 1; i <= 3; ++i)
            items.push_back(ExportReceipt::Item(i, LongNames::name(QString::number(i)), i, 2, png()));
        f->record(
            namedReceipt(LongNames::name(QStringLiteral("0BADCAFE-")) + ".gcode.3mf", std::move(items), 0));
        // Sized before it is shown, so the rows are laid out at the narrow width from the start.
        view->resize(LongNames::windowWidth, LongNames::pageHeight);
        showAndSettle();
        // Brings up the error line too, so that the page is checked with all its parts competing
        // for room.
        f->model->open(ExportReceipt(QUuid::createUuid(), QStringLiteral("/srv/") + LongNames::name("文件"),
                                     0, QString(), 0, {}));
        QTRY_VERIFY(errorLine()->isVisible());
        // Lets queued layout work finish; clipping measured earlier could refer to stale geometry.
        AsyncTest::settle();
        // A larger minimum would keep the window from shrinking to this width at all.
        QVERIFY(view->minimumSizeHint().width() <= LongNames::windowWidth);
        VERIFY_NOTHING_CLIPPED(view.get());
        QVERIFY(row(0)->findChild<QuietButton*>(QStringLiteral("openFile"))->isVisible());
        QVERIFY(row(0)->findChild<QuietButton*>(QStringLiteral("markPrinted"))->isVisible());
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            QVERIFY(view->grab().save(folder + QStringLiteral("/print-log-long-names.png")));
    }

    void screenshot() {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("set ZARVO_SCREENSHOT_DIR to save the page as a picture");
        // Two hours before the clock. The first receipt is then opened one hour back and marked
        // half an hour back, so its three times follow in a sensible order.
        const double generated = ReferenceDate::fromDateTime(f->clock.addSecs(-7200));
        ExportReceipt printed =
            namedReceipt(QStringLiteral("0BADCAFE-6盘 - 电机支架.gcode.3mf"),
                         {ExportReceipt::Item(1, QStringLiteral("电机支架"), 1, 4,
                                              png(QColor(0x6a, 0x5a, 0xcd), QSize(160, 100))),
                          ExportReceipt::Item(2, QStringLiteral("电机支架 加强版 带螺丝孔 第二批次"), 3, 2,
                                              QByteArray("\x89PNG not really"))},
                         generated);
        f->record(printed, 3600);
        QVERIFY(AsyncTest::waitFor(f->history.markPrinted(printed.id, f->user, f->clock.addSecs(-1800))));
        std::vector<ExportReceipt::Item> many;
        const QColor colours[] = {QColor(0x4c, 0xaf, 0x50), QColor(0xff, 0x98, 0x00),
                                  QColor(0x21, 0x96, 0xf3)};
        // Counts of 3, 6 and on to 27 add up to 135, the number in the receipt's name. The colours
        // repeat every three items, and nine items are wider than the strip, which brings out its
        // scroll bar.
        for (int i = 1; i <= 9; ++i)
            many.push_back(ExportReceipt::Item(i, QStringLiteral("齿轮组件_%1").arg(i), i, i * 3,
                                               png(colours[i % 3], QSize(120, 120))));
        f->record(namedReceipt(QStringLiteral("3F2A9C1E-135盘 - 齿轮组件 & 轴承座 完整套装 第三版.gcode.3mf"),
                               std::move(many), generated + 3000),
                  60);
        view->resize(1100, 760);
        showAndSettle();
        QVERIFY(AsyncTest::waitFor(f->model->open(printed)));
        // Sent after the successful opening, so the picture shows the error line together with the
        // rows.
        f->model->open(ExportReceipt(printed.id, QStringLiteral("/etc/passwd"), 0, QString(), 0, {}));
        QTRY_VERIFY(errorLine()->isVisible());
        auto* strip = rows()->builtItem(0)->findChild<LazyStrip*>(QStringLiteral("items"));
        // The strip's scroll bar shows once the queued layout has run.
        QTRY_VERIFY(strip->horizontalScrollBar()->isVisible());
        QVERIFY(view->grab().save(folder + QStringLiteral("/print-log.png")));
    }
};

QTEST_MAIN(PrintHistoryViewTest)
#include "tst_printhistoryview.moc"
