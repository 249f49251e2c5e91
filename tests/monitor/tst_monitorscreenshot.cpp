#include "look/elidedlabel.h"
#include "look/lightlook.h"
#include "monitor/views/mervikmonitorview.h"
#include "monitor/views/printercardview.h"
#include "monitor/views/printerpanel.h"
#include "monitorfixture.h"
#include "support/longnames.h"

#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

// Renders the page and a printer's panel with the demo printers and checks
// that what the pictures are of is on screen. With ZARVO_SCREENSHOT_DIR set,
// the pictures are saved there for a look.
class MonitorScreenshotTest : public QObject {
    Q_OBJECT

    // The widget is shown and lies wholly inside `window`.
    static void shownInside(const QWidget* widget, const QWidget* window) {
        // A failed QVERIFY leaves this helper and not the test that called it; the test is marked
        // as failed but carries on. A null widget therefore ends here, before it is used.
        QVERIFY(widget);
        QVERIFY(widget->isVisible());
        QVERIFY(!widget->size().isEmpty());
        // Both rectangles are in the window's coordinates, which needs the window to be an
        // ancestor of the widget.
        const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
        QVERIFY2(window->rect().contains(area), qPrintable(widget->objectName()));
    }

    // Compares the whole text and gives null when no label has it, which shownInside() then
    // reports as a failure.
    static const QLabel* labelShowing(const QWidget* root, const QString& text) {
        const auto labels = root->findChildren<QLabel*>();
        const auto found = std::find_if(labels.cbegin(), labels.cend(),
                                        [&](const QLabel* label) { return label->text() == text; });
        return found == labels.cend() ? nullptr : *found;
    }

    static void save(const QImage& image, const QString& name) {
        // Comes before the look at the environment, so an empty grab fails the test even when no
        // pictures are wanted.
        QVERIFY(!image.isNull());
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QVERIFY(image.save(folder + QLatin1Char('/') + name));
    }

private Q_SLOTS:
    void initTestCase() { applyLightLook(*qApp); }

    void pageAndPanel() {
        MonitorFixture f;
        QVERIFY(f.start());
        MervikMonitorView view(f.monitor, *f.production, *f.session, f.user);
        view.setTimeZone(MonitorPageFacts::shanghai());
        view.resize(1180, 800);
        view.show();
        QTRY_COMPARE(view.cards().size(), size_t(6));
        // The cards can be there before the refresh has ended, so the grab waits for both.
        QTRY_VERIFY(!f.monitor.busy());
        QTest::qWait(50);
        // The cards of the first row are in view, side by side.
        const std::vector<PrinterCardView*> cards = view.cards();
        int firstRow = 0;
        for (const PrinterCardView* card : cards) {
            // Cards with another y lie in lower rows, which the page's edge may cut off, so they
            // are not checked.
            if (card->y() != cards.front()->y())
                continue;
            shownInside(card, &view);
            ++firstRow;
        }
        // Without this a page that had fallen into a single column would pass.
        QVERIFY(firstRow >= 2);
        save(view.grab().toImage(), QStringLiteral("monitor-page.png"));

        view.select(0);
        PrinterPanel* panel = view.panel();
        QVERIFY(panel);
        panel->setEventClock(MonitorPageFacts::shanghai(), QLocale(QLocale::Chinese, QLocale::China));
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QVERIFY(panel->isVisible());
        save(panel->grab().toImage(), QStringLiteral("monitor-panel.png"));

        // Opens the question in a window of its own, which is why it is waited for and grabbed
        // apart from the panel.
        panel->press(QStringLiteral("pause"));
        QVERIFY(panel->confirmation());
        QVERIFY(QTest::qWaitForWindowExposed(panel->confirmation()));
        QVERIFY(panel->confirmation()->isVisible());
        QVERIFY(!panel->confirmation()->text().isEmpty());
        save(panel->confirmation()->grab().toImage(), QStringLiteral("monitor-confirmation.png"));
    }

    // Names of any length stay inside the page at the smallest window: each
    // card elides its printer and file names, the panel keeps its buttons.
    void longNamesStayInside() {
        MonitorFixture f;
        QVERIFY(f.start());
        for (QJsonObject& printer : f.service.account(f.user)->printers) {
            printer[QStringLiteral("name")] = LongNames::name(printer[QStringLiteral("name")].toString());
            // A printer without a file keeps having none, so that kind of card is pictured too.
            if (printer.contains(QStringLiteral("fileName")))
                printer[QStringLiteral("fileName")] = LongNames::name(QStringLiteral("文件")) + ".gcode.3mf";
        }
        MervikMonitorView view(f.monitor, *f.production, *f.session, f.user);
        view.setTimeZone(MonitorPageFacts::shanghai());
        view.resize(LongNames::windowWidth, LongNames::pageHeight);
        view.show();
        QTRY_COMPARE(view.cards().size(), size_t(6));
        QTRY_VERIFY(!f.monitor.busy());
        AsyncTest::settle();
        // A label that could not shrink would push this minimum beyond the window's width.
        QVERIFY(view.minimumSizeHint().width() <= LongNames::windowWidth);
        VERIFY_NOTHING_CLIPPED(&view);
        // An elided label still returns its full text, so the name can be matched while the screen
        // shows a shortened one.
        const QString first = f.service.account(f.user)->printers.front()[QStringLiteral("name")].toString();
        bool elided = false;
        for (const ElidedLabel* label : view.findChildren<ElidedLabel*>())
            elided = elided || (label->text() == first && label->isElided());
        QVERIFY(elided);
        save(view.grab().toImage(), QStringLiteral("monitor-long-names.png"));

        view.select(0);
        PrinterPanel* panel = view.panel();
        QVERIFY(panel);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        AsyncTest::settle();
        VERIFY_NOTHING_CLIPPED(panel);
        save(panel->grab().toImage(), QStringLiteral("monitor-panel-long-names.png"));
    }

    void emptyAndFailedStates() {
        MonitorFixture f;
        QVERIFY(f.start());
        // Taking the phone away before the view is made lets its first reply describe an account
        // that is not bound.
        f.service.account(f.user)->boundPhone.reset();
        MervikMonitorView view(f.monitor, *f.production, *f.session, f.user);
        view.resize(1000, 600);
        view.show();
        // There are no cards to count in this state, so the arrival of a snapshot is the sign that
        // the page has loaded.
        QTRY_VERIFY(f.monitor.snapshot());
        QCOMPARE(view.facts().emptyDetail,
                 QStringLiteral("可从本页绑定拓竹账号，切片管理和连续打印仍可使用。"));
        // Looks for the label itself, as a correct text in the facts does not yet mean that the
        // page shows it.
        shownInside(labelShowing(&view, view.facts().emptyDetail), &view);
        save(view.grab().toImage(), QStringLiteral("monitor-empty.png"));
    }
};

QTEST_MAIN(MonitorScreenshotTest)
#include "tst_monitorscreenshot.moc"
