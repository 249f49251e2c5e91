/*
 * Exercises the export bar, the export prompt and the save panel as widgets, with the export
 * road's outside effects replaced by hooks. A new fixture is built before each test function or
 * data row, and the tests drive it by setting state on its workspace (busy, latest export,
 * receipt, error) and reading back what the widgets show. Clicks and keys then travel from the
 * widget through the road to a hook, which records the call: proposed names in the fixture, opened
 * files in this class. Much of the reaction arrives through the event loop, so checks after an
 * action tend to poll rather than compare at once.
 */
#include "app/workspace.h"
#include "composer/platerror.h"
#include "data/referencedate.h"
#include "data/usertext.h"
#include "exportfixture.h"
#include "look/filedialogs.h"
#include "queue/exportroad.h"
#include "queue/outputapplication.h"
#include "queue/printqueue.h"
#include "queue/views/exportbar.h"
#include "queue/views/exportprompt.h"
#include "support/longnames.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

// The export bar's three states and its button, and the export prompt
// with its order after the error alert.
class ExportBarTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ExportFixture> fixture;
    // Files handed to the open hook, in order. QtTest runs the whole suite on one object, so
    // init() has to empty this list or a file opened by one test would show up in the next.
    QList<QUrl> opened;

    // Fills the state that the readQueue hook returns, not the workspace's own PrintQueue, which
    // stays empty. No signal follows from this, so a bar built earlier would not learn of the
    // plate; call it before building the bar.
    void queuePlate() {
        fixture->queue.plates = {ExportFixture::syntheticPlate(QStringLiteral("bracket"), 1, 2)};
    }

    // Shortcuts and key events need an active window, so this waits for activation before the
    // caller sends any. It returns void because a failing QVERIFY expands to a bare return.
    void showActive(QWidget& window) {
        window.show();
        QApplication::setActiveWindow(&window);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // The default name carries markup and an ampersand, so a widget that took it for rich text or
    // a mnemonic would show something else. The id is fresh on each call: two receipts of the same
    // name differ, and a test that compares must keep hold of the one it set.
    ExportReceipt
    receipt(const QString& name = QStringLiteral("3F2A9C1D-7盘 - <b>支架 & A.gcode.3mf")) const {
        return ExportReceipt(QUuid::createUuid(), fixture->root() + QStringLiteral("/Desktop/") + name,
                             ReferenceDate::fromDateTime(fixture->bench.now), QStringLiteral("电控 RZT01"), 6,
                             {});
    }

private Q_SLOTS:
    void init() {
        fixture = std::make_unique<ExportFixture>(false);
        opened.clear();
        // Records the file and returns a future that has already finished without an exception, so
        // the road sees a successful opening and no application is started.
        fixture->hooks.open = [this](const QUrl& file) {
            opened << file;
            QPromise<void> promise;
            promise.start();
            promise.finish();
            return promise.future();
        };
        // The fixture's constructor built its road before the open hook was replaced. A second
        // road is made from the changed hooks, and the pointer now leads the tests to that one.
        fixture->road = new ExportRoad(*fixture->workspace, fixture->hooks);
    }
    void cleanup() { fixture.reset(); }

    // Export is enabled only when a plate is queued and the window is not busy; the reveal button
    // shows only once there is a latest export. The busy row has a plate queued, so its disabled
    // button is due to the work in progress alone.
    void states_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("exportEnabled");
        QTest::addColumn<bool>("revealShown");
        QTest::newRow("idle") << "idle"
                              << "输出  .gcode.3mf" << true << false;
        QTest::newRow("empty queue") << "empty"
                                     << "输出  .gcode.3mf" << false << false;
        QTest::newRow("busy") << "busy"
                              << "正在合成并校验文件…" << false << false;
        QTest::newRow("exported") << "exported"
                                  << "已导出 3F2A9C1D-7盘 - bracket.gcode.3mf" << true << true;
    }

    void states() {
        QFETCH(QString, state);
        QFETCH(QString, status);
        QFETCH(bool, exportEnabled);
        QFETCH(bool, revealShown);
        if (state != "empty")
            queuePlate();
        // The bar is built before the busy or exported state is set, so those rows pass only if it
        // reacts to the workspace's changes rather than reading them once at construction. It must
        // be shown too, since isVisible() is false for a child of a hidden widget.
        ExportBar bar(*fixture->road);
        bar.resize(720, bar.sizeHint().height());
        bar.show();
        if (state == "busy")
            fixture->workspace->setBusy(true, QStringLiteral("正在合成并校验文件…"));
        if (state == "exported")
            fixture->workspace->setLatestExport(
                fixture->destination(QStringLiteral("3F2A9C1D-7盘 - bracket.gcode.3mf")));
        // The bar follows the queue without being told: a second refresh
        // comes from the window's own signals.
        Q_EMIT fixture->workspace->queue().platesChanged();
        QCOMPARE(bar.statusText(), status);
        QCOMPARE(bar.exportButton()->isEnabled(), exportEnabled);
        QCOMPARE(bar.revealButton()->isVisible(), revealShown);
        QCOMPARE(bar.height(), 62);
        if (state == "exported") {
            // The name is painted shortened; assistive technology reads it whole.
            bool read = false;
            // Looks for a visible child whose accessible name equals the full status; which child
            // carries it is left open, so the bar's inner layout can change without breaking this.
            for (QWidget* part : bar.findChildren<QWidget*>()) {
                if (part->isVisible() &&
                    QAccessible::queryAccessibleInterface(part)->text(QAccessible::Name) == status)
                    read = true;
            }
            QVERIFY(read);
        }
    }

    void shortcutStartsTheExport() {
        queuePlate();
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* bar = new ExportBar(*fixture->road, &window);
        layout->addStretch();
        layout->addWidget(bar);
        // An empty answer stands for a cancelled panel: the road asks for a name once, which is
        // what gets counted, and goes no further.
        fixture->answer = std::nullopt;
        showActive(window);
        // A shortcut presses the button and releases it a moment later.
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QTRY_COMPARE(fixture->proposals.size(), 1);

        // The plate is still queued, so only the busy state can hold the shortcut back. The wait
        // covers the delayed release of the button; comparing straight after the key press would
        // pass even if a second panel were about to open.
        fixture->workspace->setBusy(true, QStringLiteral("正在导入…"));
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        AsyncTest::settle(300);
        QCOMPARE(fixture->proposals.size(), 1);
    }

    // Follows the prompt from the workspace's flag to the open hook. The receipt is set before the
    // flag, because the prompt takes its file name from the receipt once it is asked to show.
    void promptOpensTheFile() {
        QWidget window;
        window.resize(600, 400);
        ExportPrompt prompt(*fixture->road, &window);
        showActive(window);
        const ExportReceipt shown = receipt();
        fixture->workspace->setReceipt(shown);
        fixture->workspace->setShowExportPrompt(true);
        QTRY_VERIFY(prompt.box());
        QCOMPARE(prompt.box()->windowTitle(), QStringLiteral("连续打印文件已生成"));
        // With plain text the <b> and & in the file name appear as typed, which the comparison of
        // the whole text below relies on.
        QCOMPARE(prompt.box()->textFormat(), Qt::PlainText);
        QCOMPARE(prompt.box()->text(),
                 QStringLiteral("是否使用「") + OutputApplication::name(fixture->workspace->openingApp()) +
                     QStringLiteral(
                         "」打开「3F2A9C1D-7盘 - <b>支架 & A.gcode.3mf」？打开后会保留 3 天切片日志。"));
        QCOMPARE(prompt.box()->defaultButton()->text(), QStringLiteral("打开文件"));
        QCOMPARE(prompt.box()->escapeButton()->text(), QStringLiteral("稍后打开"));
        if (const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR"); !folder.isEmpty())
            prompt.box()->grab().save(folder + QStringLiteral("/export-prompt.png"));

        prompt.box()->defaultButton()->click();
        QTRY_VERIFY(!prompt.box());
        QVERIFY(!fixture->workspace->showExportPrompt());
        // Comparing the whole list also proves that one click opened the file once, not twice.
        QCOMPARE(opened, QList<QUrl>{shown.url()});
        QCOMPARE(fixture->workspace->receipt(), std::optional<ExportReceipt>(shown)); // kept
    }

    // However long the file's name, it wraps inside the prompt, which keeps
    // the measure it has for a short name, well inside the smallest window.
    void promptKeepsItsMeasure_data() { LongNames::nameRows(QStringLiteral("3F2A9C1D-2盘 - "), 200, 160); }

    // Takes the width of the box for the short default name first, then shows the long name in the
    // same prompt and requires a box no wider. The first box must be gone before the second is
    // asked for, or the lambda could return the old one.
    void promptKeepsItsMeasure() {
        QFETCH(QString, name);
        QWidget window;
        window.resize(LongNames::windowWidth, LongNames::windowHeight);
        ExportPrompt prompt(*fixture->road, &window);
        showActive(window);
        const auto shown = [&](const ExportReceipt& shown) {
            fixture->workspace->setReceipt(shown);
            fixture->workspace->setShowExportPrompt(true);
            QMessageBox* box = nullptr;
            // Waits for visibility, not just existence, since the width is read next and is
            // settled only when the box is laid out. QVERIFY cannot be used in a lambda that
            // returns a value, so failure is reported as null and the callers check it.
            if (!QTest::qWaitFor([&] { return (box = prompt.box()) && box->isVisible(); }))
                return static_cast<QMessageBox*>(nullptr);
            return box;
        };
        QMessageBox* box = shown(receipt());
        QVERIFY(box);
        const int measure = box->width();
        box->escapeButton()->click();
        QTRY_VERIFY(!prompt.box());

        const ExportReceipt long_ = receipt(name + QStringLiteral(".gcode.3mf"));
        box = shown(long_);
        QVERIFY(box);
        QVERIFY(box->text().contains(long_.filename()));
        QVERIFY2(box->width() <= measure,
                 qPrintable(QStringLiteral("%1 > %2").arg(box->width()).arg(measure)));
        QVERIFY(box->width() < window.width());
        VERIFY_NOTHING_CLIPPED(box);
        if (const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR"); !folder.isEmpty())
            box->grab().save(folder + QStringLiteral("/export-prompt-") +
                             QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png"));
        box->escapeButton()->click();
        QTRY_VERIFY(!prompt.box());
    }

    // Both the error and the prompt are pending at once. The prompt has to hold back while the
    // alert is up and appear when showError is cleared, without its own flag being set again.
    void promptWaitsForTheErrorAlert() {
        QWidget window;
        ExportPrompt prompt(*fixture->road, &window);
        showActive(window);
        fixture->workspace->reportError(QStringLiteral("成品已导出，保存可迁移副本失败：只读"));
        fixture->workspace->setReceipt(receipt());
        fixture->workspace->setShowExportPrompt(true);
        AsyncTest::settle(50);
        QVERIFY(!prompt.box());
        fixture->workspace->setShowError(false);
        QTRY_VERIFY(prompt.box());

        // Escape counts as the button for later: the flag is cleared and nothing reaches the open
        // hook.
        QTest::keyClick(prompt.box(), Qt::Key_Escape);
        QTRY_VERIFY(!prompt.box());
        QVERIFY(!fixture->workspace->showExportPrompt());
        QVERIFY(opened.isEmpty());
    }

    // "在访达中显示" where no file manager answers on the session bus (the
    // tests' own bus has none, and outside it there may be no bus at all):
    // the folder holding the export is opened with the desktop's application
    // for folders, and where that fails too the window's alert says so,
    // naming the folder.
    void revealOpensTheFolder_data() {
        QTest::addColumn<bool>("opens");
        QTest::newRow("folder opened") << true;
        QTest::newRow("nothing opens folders") << false;
    }

    void revealOpensTheFolder() {
        QFETCH(bool, opens);
        const QString service = QStringLiteral("org.freedesktop.FileManager1");
        if (QDBusConnection bus = QDBusConnection::sessionBus(); bus.isConnected()) {
            const QDBusConnectionInterface* names = bus.interface();
            // An activatable service counts as well as a running one, because the bus would start
            // it on the first call and the fallback to openFolder would never be reached.
            if (names->isServiceRegistered(service) ||
                names->activatableServiceNames().value().contains(service))
                QSKIP("a file manager answers on this session bus; the tests' own bus has none");
        }
        QList<QUrl> folders;
        // The hook refers to the local list, so it must not be called after this function returns.
        // In the failing row the future carries an exception, whose English text is not what the
        // user sees; the alert checked below has its own wording with the folder's name.
        fixture->hooks.openFolder = [&folders, opens](const QUrl& folder) {
            folders << folder;
            QPromise<void> promise;
            promise.start();
            if (!opens)
                promise.setException(PlateError(QStringLiteral("No application is registered")));
            promise.finish();
            return promise.future();
        };
        // Built anew for the same reason as in init(): openFolder was replaced after the current
        // road was made.
        fixture->road = new ExportRoad(*fixture->workspace, fixture->hooks);
        queuePlate();
        ExportBar bar(*fixture->road);
        bar.resize(720, bar.sizeHint().height());
        bar.show();
        const QString folder = fixture->root() + QStringLiteral("/成品 <b>&</b>");
        QVERIFY(QDir().mkpath(folder));
        fixture->workspace->setLatestExport(
            QUrl::fromLocalFile(folder + QStringLiteral("/3F2A9C1D-7盘 - bracket.gcode.3mf")));
        QVERIFY(bar.revealButton()->isVisible());

        bar.revealButton()->click();
        // The folder is expected, not the exported file within it. The long limit leaves time for
        // the attempt over the session bus to fail before the fallback runs.
        QTRY_COMPARE_WITH_TIMEOUT(folders, QList<QUrl>{QUrl::fromLocalFile(folder)}, 10000);
        if (opens) {
            AsyncTest::settle(50);
            QVERIFY(!fixture->workspace->showError());
        } else {
            QTRY_VERIFY(fixture->workspace->showError());
            QCOMPARE(fixture->workspace->errorText().value_or(QString()),
                     QStringLiteral("无法打开成品所在的文件夹「") + folder +
                         QStringLiteral("」，请在文件管理器中自行打开。"));
        }
    }

    void savePanel_data() {
        QTest::addColumn<QString>("name"); // typed over the proposed one first
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exported") << QString() << true;
        QTest::newRow("cancelled") << QString() << false;
        // A name longer than a file may bear is refused in the panel, aloud;
        // the road hears nothing of it.
        const QString start = QStringLiteral("3F2A9C1D-1盘 - ");
        const QString suffix = QStringLiteral(".gcode.3mf");
        // Common Linux file systems limit a name to 255 bytes, not characters. A Chinese character
        // takes three bytes in UTF-8, so 86 of them (258 bytes) are already too many, which is why
        // both scripts are tried.
        QTest::newRow("Latin name too long") << LongNames::latin(start, 266) + suffix << false;
        QTest::newRow("Chinese name too long") << LongNames::name(start, 200) + suffix << false;
    }

    void savePanel() {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QWidget window;
        window.resize(LongNames::windowWidth, LongNames::windowHeight);
        showActive(window);
        // The outer optional tells whether the panel has answered at all, the inner one what it
        // answered: empty outside means still open, empty inside means cancelled. A single
        // optional could not tell these two apart.
        std::optional<std::optional<QUrl>> answer;
        ExportPrompt::saveDialog (&window)(QStringLiteral("3F2A9C1D-1盘 - bracket.gcode.3mf"),
                                           [&answer](std::optional<QUrl> chosen) { answer = chosen; });
        auto* dialog = window.findChild<QFileDialog*>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("导出连续打印文件"));
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->labelText(QFileDialog::Accept), QStringLiteral("导出"));
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("3MF 文件 (*.3mf)")});
        QCOMPARE(dialog->defaultSuffix(), QString());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QVERIFY(qobject_cast<FileListProxy*>(dialog->proxyModel()));
        QVERIFY(!answer);
        const QString file = fixture->root() + QStringLiteral("/Desktop/3F2A9C1D-1盘 - bracket.gcode.3mf");
        // The folder has to exist before the dialog is accepted, as the dialog checks the chosen
        // path itself.
        QDir().mkpath(QFileInfo(file).absolutePath());
        if (!name.isEmpty()) {
            dialog->setDirectory(QFileInfo(file).absolutePath());
            QMessageBox* alert = LongNames::saveUnder(dialog, name);
            QVERIFY(alert);
            QCOMPARE(alert->text(), UserText::fileNameTooLong());
            // Dismissing the alert must leave the panel open and the callback uncalled, so the
            // user can type a shorter name. These rows then end by rejecting the panel, which
            // gives the empty answer.
            alert->defaultButton()->click();
            QVERIFY(dialog->isVisible());
            QVERIFY(!answer);
        }
        if (accepted) {
            dialog->selectFile(file);
            // QFileDialog declares accept() protected while QDialog has it public. The call is
            // virtual, so going through the base still runs the file dialog's version.
            static_cast<QDialog*>(dialog)->accept(); // the dialog's own checks run
        } else {
            dialog->reject();
        }
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, accepted ? std::optional<QUrl>(QUrl::fromLocalFile(file)) : std::nullopt);
    }

    // The three states, one under the other, for looking at.
    void screenshot() {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("ZARVO_SCREENSHOT_DIR is not set");
        queuePlate();
        ExportBar bar(*fixture->road);
        bar.resize(760, 62);
        bar.show();
        // Three bands of the bar's height of 62, drawn at 0, 62 and 124: busy, exported, idle. A
        // new QImage holds undefined pixels, hence the fill.
        QImage sheet(760, 62 * 3, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        fixture->workspace->setBusy(true, QStringLiteral("正在合成并校验文件…"));
        painter.drawPixmap(0, 0, bar.grab());
        // Busy is cleared before the export is set, so that the second band shows the exported
        // status and not the running operation.
        fixture->workspace->setBusy(false);
        fixture->workspace->setLatestExport(fixture->destination(QStringLiteral(
            "3F2A9C1D-12盘 - 一个很长很长的支架文件名称用来检验中间省略的效果 bracket.gcode.3mf")));
        painter.drawPixmap(0, 62, bar.grab());
        fixture->workspace->setLatestExport(std::nullopt);
        painter.drawPixmap(0, 124, bar.grab());
        painter.end();
        QVERIFY(sheet.save(folder + QStringLiteral("/export-bar.png")));
    }
};

QTEST_MAIN(ExportBarTest)
#include "tst_exportbar.moc"
