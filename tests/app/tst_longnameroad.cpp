#include "account/appsession.h"
#include "account/views/accountgate.h"
#include "app/accountservices.h"
#include "app/accountworkspace.h"
#include "app/pageregistry.h"
#include "app/workbenchwindow.h"
#include "app/workspace.h"
#include "app/workspaceview.h"
#include "catalog/productcatalog.h"
#include "catalog/views/productcatalogview.h"
#include "catalog/views/productoverview.h"
#include "catalog/views/productslicescard.h"
#include "catalog/views/sliceoutputeditor.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/printhistorystore.h"
#include "data/productionmodel.h"
#include "data/productionstore.h"
#include "data/slicecatalogstore.h"
#include "factory/views/batchessection.h"
#include "factory/views/factorydesk.h"
#include "library/views/slicelibraryview.h"
#include "look/elidedlabel.h"
#include "look/lightlook.h"
#include "planning/views/planeditor.h"
#include "planning/views/productionplanview.h"
#include "queue/printqueue.h"
#include "support/accessibletree.h"
#include "support/asynctest.h"
#include "support/longnames.h"
#include "support/memorykeychain.h"
#include "support/servicestandin.h"
#include "support/testsupport.h"
#include "support/threemfbuilder.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <cerrno>
#include <memory>

namespace {

const QSize smallest(LongNames::windowWidth, LongNames::windowHeight);

// How the rows of plates end as painted: their last `parts` parts between
// " · ". The rows are the names named `name`, or any that names a plate.
QStringList shownEnds(QWidget* root, const QString& name, int parts = 1) {
    QStringList out;
    for (const ElidedLabel* row : root->findChildren<ElidedLabel*>(name)) {
        if (row->isVisibleTo(root) && (!name.isEmpty() || row->text().contains(QStringLiteral(" · 盘 "))))
            out << row->shownText().section(QStringLiteral(" · "), -parts);
    }
    return out;
}
const QSize roomy(1400, 900);
// The size the window opens at.
const QSize standard(1080, 745);

// The visible button of `root` that reads `text`.
QAbstractButton* buttonReading(QWidget* root, const QString& text) {
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (button->text() == text && button->isVisible())
            return button;
    }
    return nullptr;
}

// Whether a visible label of `window` names the file `file`.
bool saysFile(QWidget* window, const QString& file) {
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().contains(file))
            return true;
    }
    return false;
}

// The drop-downs and steppers of `page` that the wheel changed: focused, the
// pointer over each, the wheel turned both ways. One line each.
QStringList turnedByTheWheel(QWidget* page) {
    QStringList turned;
    QList<QWidget*> forms;
    for (QComboBox* box : page->findChildren<QComboBox*>())
        forms << box;
    for (QAbstractSpinBox* box : page->findChildren<QAbstractSpinBox*>())
        forms << box;
    for (QWidget* form : std::as_const(forms)) {
        if (!form->isVisible() || !form->isEnabled())
            continue;
        const auto value = [form] {
            if (auto* box = qobject_cast<QComboBox*>(form))
                return box->currentText();
            return static_cast<QAbstractSpinBox*>(form)->text();
        };
        const QString before = value();
        form->setFocus();
        for (const int delta : {-120, 120}) {
            const QPoint middle = form->rect().center();
            QWheelEvent event(middle, form->mapToGlobal(middle), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(form, &event);
        }
        if (value() != before)
            turned << form->metaObject()->className() + QStringLiteral(" ") + form->objectName();
    }
    return turned;
}

// Types into a field as the operator does: the field's text, then the edit.
void typeInto(QLineEdit* field, const QString& text) {
    field->setText(text);
    Q_EMIT field->textEdited(text);
}

// One production order on its way through the real window and all its
// pages, with names as long as operators give them: the slice imported into
// the library, linked to a product in the catalogue, planned, its batch
// handed to the print queue and exported, then accepted on the factory desk.
// Every step leaves the window at its smallest size.
struct Road {
    QString user;
    QString sliceName;
    QString productName;
    QString printerName;
    QString sliceFile;

    QTemporaryDir scratch;
    ServiceStandIn service;
    std::shared_ptr<MemoryKeychainItem> keychain = std::make_shared<MemoryKeychainItem>();
    std::unique_ptr<AppSession> session;
    // The pages reach the account's own slice library, under the process's
    // data root, which the test moved into a temporary folder.
    ProductionStore production{AccountFiles::defaultBase() + QStringLiteral("/Accounts"), true};
    PrintHistoryStore history{AccountFiles::defaultBase(), true};
    std::unique_ptr<WorkbenchWindow> window;
    QUuid product = QUuid::createUuid();

    ~Road() {
        window.reset();
        production.waitForDone();
        history.waitForDone();
        SliceCatalogStore::account(user).waitForDone();
    }

    Workspace& workspace() const { return *window->accountWorkspace()->workspace(); }
    QWidget* page() const { return window->accountWorkspace()->workspaceView()->pageView(); }
    template <typename View> View* pageAs() const { return qobject_cast<View*>(page()); }

    // A new session and window over the road's stores, shown at the
    // smallest size and started.
    void startWindow() {
        session = std::make_unique<AppSession>(keychain, service.baseAddress());
        AccountServices services;
        services.dataRoot = AccountFiles::defaultBase();
        services.production = &production;
        services.history = &history;
        services.library = [](const QString& name) -> SliceCatalogStore& {
            return SliceCatalogStore::account(name);
        };
        services.now = [] { return QDateTime::currentDateTimeUtc(); };
        window = std::make_unique<WorkbenchWindow>(*session, services, PageRegistry::standard());
        window->gate()->setReduceMotion(true);
        window->resize(smallest);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->start();
        QTRY_VERIFY(!session->restoring());
    }

    void open() {
        QVERIFY(service.listen());
        ServiceStandIn::Account account;
        account.user = user;
        account.password = QStringLiteral("pw");
        service.addAccount(account);
        startWindow();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(AsyncTest::waitFor(session->authenticate(user, QStringLiteral("pw"))));
        QTRY_VERIFY(window->accountWorkspace() && window->accountWorkspace()->holdsLease());
        QVERIFY(window->accountWorkspace()->workspace());
        QTRY_VERIFY(workspace().production().ready());

        // A product of two printed parts A, one from each plate of the slice.
        Product made;
        made.id = product;
        made.name = productName;
        ComponentAmount part;
        part.code = QStringLiteral("A");
        part.quantity = 2;
        made.assembly = {part};
        QVERIFY(AsyncTest::waitFor(workspace().production().change(
            user, [made](ProductionBook& book) { book.products.push_back(made); })));
        QCOMPARE(workspace().production().book().products.size(), size_t(1));
    }

    void show(WorkspacePage shown) {
        workspace().setPage(shown);
        QTRY_VERIFY(page() && page()->isVisible());
        AsyncTest::settle(200);
    }

    void importSlice() {
        show(WorkspacePage::Library);
        auto* view = pageAs<SliceLibraryView>();
        QVERIFY(view);
        QTRY_VERIFY(view->model().catalog() && !view->model().working());
        QFileDialog* files = view->openImport(false);
        QVERIFY(files);
        files->setDirectory(QFileInfo(sliceFile).path());
        files->selectFile(sliceFile);
        QMetaObject::invokeMethod(files, "accept");
        QTRY_VERIFY(!view->model().working() && view->model().catalog()->entries.size() == 1);
        QTRY_COMPARE(view->model().catalog()->entries.front().name(), sliceName);
    }

    void linkSlice() {
        show(WorkspacePage::Products);
        auto* view = pageAs<ProductCatalogView>();
        QVERIFY(view);
        QTRY_VERIFY(view->slicesCard());
        QTRY_VERIFY(!workspace().production().library().entries.empty());
        view->slicesCard()->findChild<QAbstractButton*>(QStringLiteral("linkFromLibrary"))->click();
        auto* picker = view->findChild<LibraryPicker*>(QStringLiteral("libraryPicker"));
        QVERIFY(picker);
        QTRY_VERIFY(picker->findChild<QPushButton*>(QStringLiteral("candidate")));
        picker->findChild<QPushButton*>(QStringLiteral("candidate"))->click();
        QTRY_VERIFY(qobject_cast<SliceOutputEditor*>(view->currentSheet()));
        auto* editor = qobject_cast<SliceOutputEditor*>(view->currentSheet());
        const QList<QComboBox*> codes = editor->findChildren<QComboBox*>(QStringLiteral("code"));
        const QList<QLineEdit*> quantities = editor->findChildren<QLineEdit*>(QStringLiteral("quantity"));
        QCOMPARE(codes.size(), 2);
        QCOMPARE(quantities.size(), 2);
        for (int plate = 0; plate < 2; ++plate) {
            codes[plate]->setCurrentIndex(codes[plate]->findData(QStringLiteral("A")));
            Q_EMIT codes[plate]->activated(codes[plate]->currentIndex());
            typeInto(quantities[plate], QStringLiteral("1"));
        }
        if (auto* colours = editor->findChild<QCheckBox*>(QStringLiteral("colorsConfirmed")))
            colours->setChecked(true);
        editor->findChild<QPushButton*>(QStringLiteral("save"))->click();
        QTRY_VERIFY(!view->currentSheet());
        QTRY_COMPARE(workspace().production().book().products.front().slices.size(), size_t(1));
        AsyncTest::settle(200);
    }

    // "新建排产" on the catalogue opens the plan editor on the planning page.
    PlanEditor* openPlanEditor() {
        auto* catalog = pageAs<ProductCatalogView>();
        if (!catalog)
            return nullptr;
        catalog->overview()->findChild<QAbstractButton*>(QStringLiteral("plan"))->click();
        if (!QTest::qWaitFor(
                [&] { return pageAs<ProductionPlanView>() && pageAs<ProductionPlanView>()->editor(); }))
            return nullptr;
        PlanEditor* editor = pageAs<ProductionPlanView>()->editor();
        if (!QTest::qWaitFor([&] { return editor->isVisible(); }))
            return nullptr;
        AsyncTest::settle(200);
        return editor;
    }

    void savePlan(PlanEditor* editor) {
        typeInto(editor->findChild<QLineEdit*>(QStringLiteral("manualPrinter")), printerName);
        typeInto(editor->findChild<QLineEdit*>(QStringLiteral("localID")), QStringLiteral("DEV-0001"));
        editor->findChild<QSpinBox*>(QStringLiteral("capacity"))->setValue(2);
        editor->findChild<QCheckBox*>(QStringLiteral("confirmed"))->setChecked(true);
        const QList<QLineEdit*> copies = editor->findChildren<QLineEdit*>(QStringLiteral("copies"));
        QCOMPARE(copies.size(), 2);
        for (QLineEdit* field : copies)
            typeInto(field, QStringLiteral("1"));
        editor->findChild<QPushButton*>(QStringLiteral("savePlan"))->click();
        QTRY_VERIFY(!pageAs<ProductionPlanView>()->editor());
        QTRY_COMPARE(workspace().production().book().plans.size(), size_t(1));
        AsyncTest::settle(200);
    }

    // "转入此批": the plan's one batch of both plates lands in the queue.
    void transferBatch() {
        auto* planning = pageAs<ProductionPlanView>();
        QVERIFY(planning);
        planning->findChild<QAbstractButton*>(QStringLiteral("transferBatch"))->click();
        QTRY_COMPARE(workspace().page(), WorkspacePage::Queue);
        QTRY_VERIFY(workspace().queue().plates().size() == 2 && !workspace().busy());
        AsyncTest::settle(200);
    }

    // "导出连续打印" with the proposed name when a file may bear it, else a
    // name of the test's own.
    void exportBatch() {
        QAbstractButton* start = buttonReading(page(), QStringLiteral("导出连续打印"));
        QVERIFY(start);
        start->click();
        QFileDialog* panel = nullptr;
        QTRY_VERIFY((panel = window->findChild<QFileDialog*>()) && panel->isVisible());
        auto* nameField = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameField);
        const QString proposed = nameField->text();
        QVERIFY(proposed.contains(sliceName.left(40)));
        const QString folder = scratch.path() + QStringLiteral("/Exports");
        QVERIFY(QDir().mkpath(folder));
        const QString name = proposed.toUtf8().size() <= 255 ? proposed : QStringLiteral("批次.gcode.3mf");
        panel->setDirectory(folder);
        panel->selectFile(folder + QLatin1Char('/') + name);
        QMetaObject::invokeMethod(panel, "accept");
        QMessageBox* prompt = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((prompt = window->findChild<QMessageBox*>()) && prompt->isVisible(), 30000);
        QCOMPARE(prompt->windowTitle(), QStringLiteral("连续打印文件已生成"));
        buttonReading(prompt, QStringLiteral("稍后打开"))->click();
        QTRY_VERIFY(!window->findChild<QMessageBox*>());
        QTRY_VERIFY(workspace().production().book().batches &&
                    workspace().production().book().batches->size() == 1);
        QCOMPARE(workspace().production().book().batches->front().name, name);
        AsyncTest::settle(200);
    }

    // The window closed and opened again as a new process would, nothing
    // read before answering for a file; signed in again where the stored
    // session does not restore.
    void reopen() {
        window.reset();
        production.waitForDone();
        history.waitForDone();
        SliceCatalogStore::account(user).waitForDone();
        QVERIFY(AsyncTest::waitFor(SliceCatalogStore::account(user).invalidate()));
        startWindow();
        if (QTest::currentTestFailed())
            return;
        if (!window->accountWorkspace())
            QVERIFY(AsyncTest::waitFor(session->authenticate(user, QStringLiteral("pw"))));
        QTRY_VERIFY(window->accountWorkspace() && window->accountWorkspace()->holdsLease());
        QVERIFY(window->accountWorkspace()->workspace());
        QTRY_VERIFY(workspace().queue().draftReady() && !workspace().busy());
        AsyncTest::settle(300);
    }

    // The road's steps in order, each building on the one before.
    enum class Stage { Imported, Linked, Planned, Transferred, Exported };

    // Walks the road from its start through `last`; a failed step fails the
    // test and ends the walk.
    void walkTo(Stage last) {
        importSlice();
        if (QTest::currentTestFailed() || last == Stage::Imported)
            return;
        linkSlice();
        if (QTest::currentTestFailed() || last == Stage::Linked)
            return;
        PlanEditor* editor = openPlanEditor();
        QVERIFY(editor);
        savePlan(editor);
        if (QTest::currentTestFailed() || last == Stage::Planned)
            return;
        transferBatch();
        if (QTest::currentTestFailed() || last == Stage::Transferred)
            return;
        exportBatch();
    }
};

} // namespace

// One step of the road; the test ends at the first that fails.
#define ROAD_STEP(call)                                                                                      \
    do {                                                                                                     \
        call;                                                                                                \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

// A production order walks every page with long names: at the smallest
// window every control stays inside its page, nothing grows wider than its
// viewport, and going round the controls with Tab never moves a page
// sideways. Each page has its test; each walks the road up to its page.
class LongNameRoadTest : public QObject {
    Q_OBJECT

    QTemporaryDir dataHome;
    int roads = 0;

    // A road with the row's names, opened up to the library.
    std::unique_ptr<Road> startRoad() {
        QFETCH(bool, latin);
        auto road = std::make_unique<Road>();
        road->user = QStringLiteral("road%1").arg(++roads);
        const QString in = road->scratch.path() + QStringLiteral("/in/");
        QDir().mkpath(in);
        if (latin) {
            road->sliceName = LongNames::latin(QStringLiteral("Slice"));
            road->productName = LongNames::latin(QStringLiteral("Product"));
            road->printerName = LongNames::latin(QStringLiteral("Printer"), 120);
            road->sliceFile = in + road->sliceName + QStringLiteral(".gcode.3mf");
        } else {
            // As long a name as a file name's 255 bytes hold, also once
            // the export puts the batch's tag before it.
            const QString tag = QStringLiteral("3F2A9C1D-2盘 - ");
            int length = 200;
            while ((tag + LongNames::name(QStringLiteral("切片"), length) + QStringLiteral(".gcode.3mf"))
                       .toUtf8()
                       .size() > 255)
                --length;
            road->sliceName = LongNames::name(QStringLiteral("切片"), length);
            road->productName = LongNames::name(QStringLiteral("产品"));
            road->printerName = LongNames::name(QStringLiteral("打印机"), 120);
            road->sliceFile = in + road->sliceName + QStringLiteral(".gcode.3mf");
        }
        ThreeMf::Builder builder;
        builder.plate(ThreeMf::PlateSpec::generated(1)).plate(ThreeMf::PlateSpec::generated(2));
        builder.write(road->sliceFile);
        road->open();
        return road;
    }

    QString style() const {
        return QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("Latin"))
                   ? QStringLiteral("latin")
                   : QStringLiteral("chinese");
    }

    // The page at the smallest window, every Tab stop of the window named;
    // pictures at that size and a roomy one.
    void checkPage(Road& road, QWidget* shown, const QString& name) {
        QVERIFY(shown);
        road.window->resize(smallest);
        AsyncTest::settle(200);
        QCOMPARE(road.window->size(), smallest);
        VERIFY_ALL_IN_REACH(shown);
        QCOMPARE(AccessibleTree::unnamedTabStops(road.window.get()), QStringList());
        screenshot(road, name);
    }

    // The window at both sizes, or `sheet` as it is.
    void screenshot(Road& road, const QString& name, QWidget* sheet = nullptr) {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        const QString path = QStringLiteral("%1/road-%2-%3").arg(folder, style(), name);
        if (sheet) {
            QVERIFY(sheet->grab().save(path + QStringLiteral(".png")));
            return;
        }
        for (const QSize& size : {smallest, standard, roomy}) {
            road.window->resize(size);
            AsyncTest::settle(200);
            QVERIFY(road.window->grab().save(path + QStringLiteral("-%1.png").arg(size.width())));
        }
        road.window->resize(smallest);
        AsyncTest::settle(100);
    }

    void rows() {
        QTest::addColumn<bool>("latin");
        QTest::newRow("Chinese with Latin runs") << false;
        QTest::newRow("Latin without a break") << true;
    }

private Q_SLOTS:
    void initTestCase() {
        // The library and catalogue pages reach the account's own slice
        // library under the data root; every road keeps it in here.
        QVERIFY(dataHome.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
        QVERIFY2(AccountFiles::defaultBase().startsWith(dataHome.path()),
                 qPrintable(AccountFiles::defaultBase()));
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        applyLightLook(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    }

    void library_data() { rows(); }
    void library() {
        auto road = startRoad();
        QVERIFY(road->window);
        ROAD_STEP(road->walkTo(Road::Stage::Imported));
        ROAD_STEP(checkPage(*road, road->page(), QStringLiteral("library")));
    }

    void catalog_data() { rows(); }
    void catalog() {
        auto road = startRoad();
        QVERIFY(road->window);
        ROAD_STEP(road->walkTo(Road::Stage::Linked));
        ROAD_STEP(checkPage(*road, road->page(), QStringLiteral("catalog")));
    }

    void planning_data() { rows(); }
    void planning() {
        auto road = startRoad();
        QVERIFY(road->window);
        ROAD_STEP(road->walkTo(Road::Stage::Linked));
        PlanEditor* editor = road->openPlanEditor();
        QVERIFY(editor);
        VERIFY_ALL_IN_REACH(editor);
        QVERIFY(editor->width() <= LongNames::windowWidth && editor->height() <= LongNames::windowHeight);
        // The slice's name gives way to the plate that tells its rows apart.
        QCOMPARE(shownEnds(editor, QString()), (QStringList{"盘 1", "盘 2"}));
        screenshot(*road, QStringLiteral("plan-editor"), editor);
        ROAD_STEP(road->savePlan(editor));
        ROAD_STEP(checkPage(*road, road->page(), QStringLiteral("planning")));
        QCOMPARE(shownEnds(road->page(), QStringLiteral("runTitle")), (QStringList{"盘 1", "盘 2"}));
    }

    void queue_data() { rows(); }
    void queue() {
        auto road = startRoad();
        QVERIFY(road->window);
        ROAD_STEP(road->walkTo(Road::Stage::Transferred));
        ROAD_STEP(checkPage(*road, road->page(), QStringLiteral("queue")));
        ROAD_STEP(road->exportBatch());
        ROAD_STEP(checkPage(*road, road->page(), QStringLiteral("queue-exported")));
    }

    void factory_data() { rows(); }
    void factory() {
        auto road = startRoad();
        QVERIFY(road->window);
        ROAD_STEP(road->walkTo(Road::Stage::Exported));
        ROAD_STEP(road->show(WorkspacePage::Operations));
        auto* desk = road->pageAs<FactoryDesk>();
        QVERIFY(desk);
        ROAD_STEP(checkPage(*road, desk, QStringLiteral("factory-batches")));
        QAbstractButton* accept = buttonReading(desk, QStringLiteral("登记验收"));
        QVERIFY(accept);
        accept->click();
        QTRY_COMPARE(desk->batches()->countFields().size(), size_t(2));
        ROAD_STEP(checkPage(*road, desk, QStringLiteral("factory-acceptance")));
        // The rows of one slice differ in their plate; it stays in sight.
        QCOMPARE(shownEnds(desk, QStringLiteral("acceptanceRow"), 2),
                 (QStringList{"盘 1 · 计划 1 次", "盘 2 · 计划 1 次"}));
        QCOMPARE(desk->batches()->countFields()[1]->accessibleName(),
                 road->sliceName + QStringLiteral(" · 盘 2 · 计划 1 次"));
        desk->tabButton(QStringLiteral("设备排程"))->click();
        ROAD_STEP(checkPage(*road, desk, QStringLiteral("factory-schedule")));
        desk->tabButton(QStringLiteral("库存与成本"))->click();
        ROAD_STEP(checkPage(*road, desk, QStringLiteral("factory-inventory")));
    }

    // The window after an opening that could not read what the road left:
    // first the batch's slice (the alert, the export's question, the pages at
    // the smallest window), then each store's file in turn, which the window
    // names while its page stays in reach.
    void unreadStates_data() { rows(); }
    void unreadStates() {
        auto road = startRoad();
        QVERIFY(road->window);
        ROAD_STEP(road->walkTo(Road::Stage::Exported));
        // A second slice of long name queued behind the batch; it reads
        // while the batch's cannot.
        QFETCH(bool, latin);
        const QString second =
            latin ? LongNames::latin(QStringLiteral("Tray")) : LongNames::name(QStringLiteral("托盘"), 60);
        const QString secondFile =
            road->scratch.path() + QStringLiteral("/in/") + second + QStringLiteral(".3mf");
        ThreeMf::Builder builder;
        builder.plate(ThreeMf::PlateSpec::generated(1));
        builder.write(secondFile);
        ROAD_STEP(road->show(WorkspacePage::Library));
        auto* library = road->pageAs<SliceLibraryView>();
        QVERIFY(library);
        library->model().startImport({QUrl::fromLocalFile(secondFile)}, false);
        QTRY_VERIFY(!library->model().working() && library->model().catalog()->entries.size() == 2);
        for (const SavedSlice& entry : library->model().catalog()->entries) {
            if (entry.name() == second)
                road->workspace().addLibrarySlice(entry);
        }
        QTRY_VERIFY(road->workspace().queue().plates().size() == 3 && !road->workspace().busy());
        {
            const TestSupport::FailingUnzip unzip(
                QStringLiteral("-Z"),
                QStringLiteral("case \"$*\" in *%1*) exit 9;; esac").arg(road->sliceName.left(20)), EIO);
            ROAD_STEP(road->reopen());
            QTRY_COMPARE(road->workspace().queue().unreadRows().size(), std::size_t(2));
            ROAD_STEP(road->show(WorkspacePage::Queue));
            QMessageBox* alert = nullptr;
            QTRY_VERIFY((alert = road->window->findChild<QMessageBox*>()) && alert->isVisible());
            const QString text = alert->text() + QLatin1Char('\n') + alert->informativeText();
            QVERIFY2(text.contains(QStringLiteral("这些盘暂时未能读取：") + road->sliceName +
                                   QStringLiteral("（第 1–2 盘）")),
                     qPrintable(text));
            QVERIFY2(text.contains(road->sliceName + QStringLiteral(".gcode.3mf：磁盘读写出错")),
                     qPrintable(text));
            screenshot(*road, QStringLiteral("unread-rows-alert"), alert);
            buttonReading(alert, QStringLiteral("知道了"))->click();
            QTRY_VERIFY(!road->window->findChild<QMessageBox*>());
            ROAD_STEP(checkPage(*road, road->page(), QStringLiteral("unread-rows-queue")));

            // The export asks before it leaves the unread plates out; "取消"
            // writes nothing.
            const QStringList exported =
                QDir(road->scratch.path() + QStringLiteral("/Exports")).entryList(QDir::Files);
            QAbstractButton* start = buttonReading(road->page(), QStringLiteral("导出连续打印"));
            QVERIFY(start);
            start->click();
            QMessageBox* question = nullptr;
            QTRY_VERIFY((question = road->window->findChild<QMessageBox*>()) && question->isVisible());
            const QString asked = question->text() + QLatin1Char('\n') + question->informativeText();
            QVERIFY2(asked.contains(QStringLiteral("2 个盘（共 2 次）暂时未能读取：") + road->sliceName +
                                    QStringLiteral("（第 1–2 盘）。")),
                     qPrintable(asked));
            QVERIFY2(asked.contains(QStringLiteral("未能读取的盘不会在导出的文件中。")), qPrintable(asked));
            screenshot(*road, QStringLiteral("unread-rows-export-question"), question);
            buttonReading(question, QStringLiteral("取消"))->click();
            QTRY_VERIFY(!road->window->findChild<QMessageBox*>());
            QCOMPARE(QDir(road->scratch.path() + QStringLiteral("/Exports")).entryList(QDir::Files),
                     exported);
            ROAD_STEP(road->show(WorkspacePage::Library));
            ROAD_STEP(checkPage(*road, road->page(), QStringLiteral("unread-rows-library")));
        }
        const QString current = AccountFiles(road->user, AccountFiles::defaultBase()).current();
        struct Store {
            const char* file;
            WorkspacePage shown;
            const char* picture;
        };
        const Store stores[] = {{"queue.json", WorkspacePage::Queue, "unread-queue"},
                                {"products.json", WorkspacePage::Operations, "unread-book-factory"},
                                {"products.json", WorkspacePage::Planning, "unread-book-planning"},
                                {"products.json", WorkspacePage::Products, "unread-book-catalog"},
                                {"Library/index.json", WorkspacePage::Library, "unread-index"},
                                {"Library/index.json", WorkspacePage::Planning, "unread-index-planning"},
                                {"history.json", WorkspacePage::History, "unread-history"}};
        for (const auto& [file, shown, picture] : stores) {
            const QString path = current + QLatin1Char('/') + QLatin1String(file);
            // Looked at, opened or read: the disk answers with an error.
            FileHelpers::setFault(
                [path](FileHelpers::Call, const QString& at) { return at == path ? EIO : 0; });
            const auto healed = qScopeGuard([] { FileHelpers::setFault({}); });
            ROAD_STEP(road->reopen());
            ROAD_STEP(road->show(shown));
            const QString name = QLatin1String(picture);
            QTRY_VERIFY2(saysFile(road->window.get(), QLatin1String(file)), file);
            // The history page holds no control while its file is unread.
            if (shown == WorkspacePage::History) {
                road->window->resize(smallest);
                AsyncTest::settle(200);
                VERIFY_NOTHING_CLIPPED(road->page());
                screenshot(*road, name);
            } else {
                ROAD_STEP(checkPage(*road, road->page(), name));
            }
            QCOMPARE(turnedByTheWheel(road->page()), QStringList());
        }

        // Several at once: the alert says each of them, in reach.
        const QStringList unread{"queue.json", "products.json", "history.json"};
        FileHelpers::setFault([current, unread](FileHelpers::Call, const QString& at) {
            for (const QString& file : unread) {
                if (at == current + QLatin1Char('/') + file)
                    return EIO;
            }
            return 0;
        });
        const auto healed = qScopeGuard([] { FileHelpers::setFault({}); });
        ROAD_STEP(road->reopen());
        QMessageBox* alert = nullptr;
        const auto saysEach = [&] {
            alert = road->window->findChild<QMessageBox*>();
            if (!alert || !alert->isVisible())
                return false;
            auto* text = alert->findChild<QLabel*>(QStringLiteral("messageText"));
            return text && std::all_of(unread.begin(), unread.end(), [&](const QString& file) {
                       return text->text().contains(current + QLatin1Char('/') + file);
                   });
        };
        QTRY_VERIFY(saysEach());
        AsyncTest::settle(200);
        VERIFY_NOTHING_CLIPPED(alert);
        QVERIFY(alert->width() <= LongNames::windowWidth);
        screenshot(*road, QStringLiteral("unread-stores-alert"), alert);
    }
};

QTEST_MAIN(LongNameRoadTest)
#include "tst_longnameroad.moc"
