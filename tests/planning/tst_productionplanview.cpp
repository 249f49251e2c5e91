/*
 * Drives the planning page as an operator would, with real widgets, a real model and a monitor
 * that asks a local service. For each test init starts the service, signs in and creates the
 * model; the test then calls makeView with a book, shows the page and finds widgets by object name
 * to click or read them. Loading, saving and the monitor's replies are asynchronous, so steps that
 * depend on them wait with the QTRY macros or AsyncTest. cleanup takes everything down in reverse
 * order.
 */
#include "account/appsession.h"
#include "account/monitormodel.h"
#include "data/referencedate.h"
#include "look/elidedlabel.h"
#include "look/namechooser.h"
#include "planfixtures.h"
#include "planning/planlistmodel.h"
#include "planning/views/plandetailview.h"
#include "planning/views/planeditor.h"
#include "planning/views/productionplanview.h"
#include "support/accessibletree.h"
#include "support/asynctest.h"
#include "support/longnames.h"
#include "support/memorykeychain.h"
#include "support/servicestandin.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

using namespace PlanFixtures;

namespace {
const QString statusPath = QStringLiteral("desktop/v1/status");

// Searches the whole tree below the parent. The warning names the child that was not found, which
// a null pointer alone would not tell.
template <typename T> T* child(QObject* parent, const QString& name) {
    T* found = parent->findChild<T*>(name);
    if (!found)
        qWarning("no child %s", qPrintable(name));
    return found;
}

// A missing label reads as an empty text, so a comparison with the expected words fails without a
// null pointer being used.
QString textOf(QObject* parent, const QString& name) {
    QLabel* label = child<QLabel>(parent, name);
    return label ? label->text() : QString();
}

// How each row named `name` ends as painted: its plate ("盘 2"), or the
// painted text when it does not end in one.
QStringList shownPlates(QWidget* parent, const QString& name) {
    QStringList out;
    const QRegularExpression plate(QStringLiteral(" · (盘 \\d+)$"));
    // Labels the page has hidden are skipped, as their text is not on screen.
    for (const ElidedLabel* label : parent->findChildren<ElidedLabel*>(name)) {
        if (!label->isVisibleTo(parent))
            continue;
        // The match runs on the shortened text and not on the full one. A row painted as a cut
        // name followed by · 盘 2 gives 盘 2; a row whose end was cut off gives its painted text,
        // which then shows up in the failed comparison.
        const QRegularExpressionMatch found = plate.match(label->shownText());
        out << (found.hasMatch() ? found.captured(1) : label->shownText());
    }
    return out;
}

void saveScreenshot(QWidget* widget, const QString& name) {
    // Pictures are taken only when this variable names a folder; an ordinary run writes nothing.
    const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QVERIFY(widget->grab().save(folder + QLatin1Char('/') + name));
}
} // namespace

// The planning page driven offscreen, with the monitor served by the local
// stand-in of the web service.
class ProductionPlanViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceStandIn> service;
    // The page is handed the session, the monitor and the production model, so these are created
    // before it and have to outlive it.
    std::unique_ptr<AppSession> session;
    std::unique_ptr<MonitorModel> monitor;
    std::unique_ptr<Production> production;
    std::unique_ptr<ProductionPlanView> view;
    // One product for the whole run, so the book, the plans and the checks refer to the same ID. A
    // test that changes it must put it back.
    Product product = stand();

    void makeView(const ProductionBook& book, bool load = true) {
        // The book goes straight into the store before the page exists. With load false the model
        // is left unread, and the reading begins only once the page is shown; that lets a test see
        // the states before and during it.
        AsyncTest::finished(production->store.write(book, user)).waitForFinished();
        if (load)
            QVERIFY(AsyncTest::waitFor(production->model.load(user)));
        view = std::make_unique<ProductionPlanView>(production->model, *monitor, *session, user);
        // Pins the zone, so that dates on the page do not follow the machine running the test.
        view->setTimeZone(QTimeZone("Asia/Shanghai"));
        view->resize(1180, 760);
    }

    // The book lists the later plan first, so its order and the page's order differ: plans[1] is
    // the earliest and appears in row 0, plans[0] in row 1. Many checks below rely on this.
    ProductionBook bookWithPlans() {
        ProductionBook book;
        book.products = {product};
        ProductionPlan first = plan(product, 800000000, QStringLiteral("一号"),
                                    {ProductionRun{key(1), 4}, ProductionRun{key(2), 2}});
        first.target = 2;
        first.printerID = QStringLiteral("DEV-1");
        first.printerModel = QStringLiteral("A1");
        // Starts 3000 seconds after the first plan on the same device, which the first plan's
        // detail reports as a time conflict.
        ProductionPlan second = plan(product, 800003000, QStringLiteral("一号"), {ProductionRun{key(1), 1}});
        second.printerID = QStringLiteral("DEV-1");
        book.plans = {second, first};
        book.prices = PriceMap{{QStringLiteral("PLA #FFFFFF"), 80.0}};
        return book;
    }

private Q_SLOTS:
    void init() {
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        // The service has to be listening before the session is created, because the session is
        // given its address, and the account must exist before the sign-in.
        service = std::make_unique<ServiceStandIn>();
        QVERIFY(service->listen());
        ServiceStandIn::Account account{
            QStringLiteral("ada"), QStringLiteral("pw"), false, false, {}, {}, {}};
        account.boundPhone = QStringLiteral("13800000000");
        // The same name, device ID and model as the first plan of bookWithPlans, so the monitor
        // can recognise that plan's printer.
        account.printers = {QJsonObject{{QStringLiteral("name"), QStringLiteral("一号")},
                                        {QStringLiteral("deviceID"), QStringLiteral("DEV-1")},
                                        {QStringLiteral("model"), QStringLiteral("A1")},
                                        {QStringLiteral("state"), QStringLiteral("IDLE")}}};
        service->addAccount(account);
        session =
            std::make_unique<AppSession>(std::make_shared<MemoryKeychainItem>(), service->baseAddress());
        QVERIFY(AsyncTest::waitFor(session->authenticate(QStringLiteral("ada"), QStringLiteral("pw"))));
        monitor = std::make_unique<MonitorModel>();
        production = std::make_unique<Production>();
    }

    void cleanup() {
        // The page goes first, while the objects it was given are still alive, and the service
        // last, after the session that talks to it.
        view.reset();
        production.reset();
        monitor.reset();
        session.reset();
        service.reset();
    }

    void emptyStates() {
        // Neither loaded nor shown, so the page still says that it is reading.
        makeView(ProductionBook(), false);
        QCOMPARE(textOf(view.get(), QStringLiteral("emptyTitle")), QStringLiteral("正在读取排产规划"));
        view->show();
        QTRY_VERIFY(production->model.ready());
        QCOMPARE(textOf(view.get(), QStringLiteral("planCount")), QStringLiteral("全部计划 · 0"));
        QCOMPARE(textOf(view.get(), QStringLiteral("emptyTitle")), QStringLiteral("还没有排产计划"));
        QVERIFY(!child<QWidget>(view.get(), QStringLiteral("emptyHint"))->isVisible());
        auto* toProducts = child<QAbstractButton>(view.get(), QStringLiteral("toProducts"));
        QVERIFY(toProducts->isVisible());
        // A plan needs a product. While the book has none the button for a new plan is off, and
        // the way to the products is offered in its place.
        QVERIFY(!child<QWidget>(view.get(), QStringLiteral("newPlan"))->isEnabled());
        QSignalSpy products(view.get(), &ProductionPlanView::productsRequested);
        toProducts->click();
        QTRY_COMPARE(products.count(), 1);

        QCOMPARE(production->change([&](ProductionBook& book) { book.products = {product}; }),
                 QStringLiteral("ok"));
        // One product is enough to turn this round: the hint appears, the button to the products
        // goes and a new plan can be made.
        QVERIFY(child<QWidget>(view.get(), QStringLiteral("emptyHint"))->isVisible());
        QVERIFY(!toProducts->isVisible());
        QVERIFY(child<QWidget>(view.get(), QStringLiteral("newPlan"))->isEnabled());
        saveScreenshot(view.get(), QStringLiteral("planning-empty.png"));
    }

    void loadFailureOffersToReadAgain() {
        // Just one failure: the first reading of the catalogue goes wrong, and the one started by
        // the reload button succeeds.
        production->catalogFailures = 1;
        makeView(bookWithPlans(), false);
        view->show();
        auto* reload = child<QPushButton>(view.get(), QStringLiteral("reload"));
        QTRY_VERIFY(reload->isVisible());
        QCOMPARE(textOf(view.get(), QStringLiteral("loadError")), QStringLiteral("切片库无法读取。"));
        // The book was read: its plan shows, and the error line says what was not read.
        QVERIFY(child<QWidget>(view.get(), QStringLiteral("loadError"))->isVisible());
        QVERIFY(!child<QWidget>(view.get(), QStringLiteral("emptyError"))->isVisible());
        // Seeing the plans is possible without the catalogue, making a new one is not. The button
        // comes back once the second reading is through.
        QVERIFY(!child<QWidget>(view.get(), QStringLiteral("newPlan"))->isEnabled());
        reload->click();
        QTRY_VERIFY(production->model.ready());
        QVERIFY(!reload->isVisible());
        QVERIFY(child<QWidget>(view.get(), QStringLiteral("newPlan"))->isEnabled());
    }

    // A load error names its file by the whole path in the account's folder,
    // whose name is long and has nowhere to break: at the smallest window and
    // at the default size its every line is in sight, the reason included.
    void loadErrorWrapsWhole_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("smallest window") << QSize(LongNames::windowWidth, LongNames::pageHeight);
        QTest::newRow("default window") << QSize(1080, 645);
    }
    void loadErrorWrapsWhole() {
        QFETCH(QSize, size);
        // The 64 letters in a row imitate the folder name that offers no place to break a line.
        const QString error =
            QStringLiteral("无法读取切片库目录 /home/operator/.local/share/Zarvo/Accounts/") +
            QString(64, u'f') + QStringLiteral("/Current/Library/index.json：") +
            QStringLiteral("磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。");
        production->catalogFailures = 1;
        production->catalogFailure = error;
        makeView(bookWithPlans(), false);
        view->resize(size);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        auto* label = child<QLabel>(view.get(), QStringLiteral("loadError"));
        QTRY_VERIFY(label->isVisible());
        // Lets the layout come to rest, since the sizes measured below change while the label is
        // still being placed.
        AsyncTest::settle();
        QCOMPARE(label->text(), error);
        // A label that could not wrap would push the page wider than it was asked to be.
        QCOMPARE(view->width(), size.width());
        VERIFY_NOTHING_CLIPPED(view.get());
        // Wrapped, not cut: every line it needs fits in the label, and the
        // label in the page.
        const QRect shown(label->mapTo(view.get(), QPoint(0, 0)), label->size());
        QVERIFY2(view->rect().contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                              .arg(shown.x())
                                                              .arg(shown.y())
                                                              .arg(shown.width())
                                                              .arg(shown.height())));
        const bool fitsOnOneLine =
            label->fontMetrics().horizontalAdvance(error) <= label->contentsRect().width();
        QVERIFY(fitsOnOneLine || label->wordWrap());
        // heightForWidth gives the height the wrapped text needs at the present width, so a
        // smaller label would hide lines. The next check makes sure that more than one line's
        // height is needed at both sizes; otherwise the test would prove nothing about wrapping.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(label->heightForWidth(label->width()) > label->fontMetrics().height());
        saveScreenshot(view.get(), QStringLiteral("planning-load-error-%1.png").arg(size.width()));
    }

    void lockedPlanCannotBeEditedOrDeleted() {
        ProductionBook book = bookWithPlans();
        BatchRecord record;
        // A batch recorded for plans[1], the earliest and so the one shown, locks it: editing and
        // deleting are off, while handing over a batch stays possible.
        record.plan = book.plans[1].id;
        book.batches = std::vector<BatchRecord>{record};
        makeView(book);
        view->show();
        QTRY_VERIFY(production->model.ready());
        auto* detail = child<PlanDetailView>(view.get(), QStringLiteral("planDetail"));
        QVERIFY(!child<QWidget>(detail, QStringLiteral("editPlan"))->isEnabled());
        QVERIFY(!child<QAction>(detail, QStringLiteral("deletePlanAction"))->isEnabled());
        QVERIFY(child<QWidget>(detail, QStringLiteral("transferBatch"))->isEnabled());

        auto* list = child<QListView>(view.get(), QStringLiteral("planList"));
        // Row 1 is plans[0], which has no batch record, so editing is allowed as soon as it is
        // shown. The click goes to the viewport, as that is the widget that receives a list's
        // mouse events.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(1, 0)).center());
        QCOMPARE(view->selectedPlan()->id, book.plans[0].id);
        QVERIFY(child<QWidget>(detail, QStringLiteral("editPlan"))->isEnabled());
    }

    void newPlanButtonOpensOneEditor() {
        makeView(bookWithPlans());
        view->show();
        auto* newPlan = child<QAbstractButton>(view.get(), QStringLiteral("newPlan"));
        QTRY_VERIFY(newPlan->isEnabled());
        newPlan->click();
        PlanEditor* editor = view->editor();
        QVERIFY(editor);
        QCOMPARE(editor->size(), QSize(700, 625));
        QCOMPARE(editor->windowModality(), Qt::WindowModal);
        // No printer is picked in advance, while the product is: the only one in the book.
        QVERIFY(!editor->model().chosenPrinter());
        QCOMPARE(editor->model().productID(), std::optional<QUuid>(product.id));
        // The second click has to find the editor that is already open and not add another.
        newPlan->click();
        QCOMPARE(view->findChildren<PlanEditor*>().size(), 1);
    }

    void listAndDetailFollowTheBook() {
        makeView(bookWithPlans());
        view->show();
        QTRY_VERIFY(production->model.ready());
        auto* list = child<QListView>(view.get(), QStringLiteral("planList"));
        QCOMPARE(list->model()->rowCount(), 2);
        const ProductionBook book = production->model.book();
        // Nothing clicked: the earliest plan is shown and highlighted.
        QCOMPARE(view->selectedPlan()->id, book.plans[1].id);
        QVERIFY(list->model()->index(0, 0).data(PlanListModel::HighlightedRole).toBool());
        auto* detail = child<PlanDetailView>(view.get(), QStringLiteral("planDetail"));
        // The plan's six plates, four of key(1) and two of key(2), make three batches.
        QCOMPARE(detail->detail().total, qint64(3));
        QCOMPARE(detail->detail().conflicts.size(), size_t(1));
        QCOMPARE(textOf(view.get(), QStringLiteral("planConflicts")), QStringLiteral("设备时间冲突：支架"));

        saveScreenshot(view.get(), QStringLiteral("planning-page.png"));

        // The transfer hands over the chosen batch.
        QSignalSpy queued(view.get(), &ProductionPlanView::queueRequested);
        // The spin box counts batches from 1, so 3 is the last of them.
        auto* stepper = child<QSpinBox>(detail, QStringLiteral("batchStepper"));
        QVERIFY(stepper->isVisible());
        stepper->setValue(3);
        QCOMPARE(view->chosenBatch(), qint64(3));
        child<QAbstractButton>(detail, QStringLiteral("transferBatch"))->click();
        QTRY_COMPARE(queued.count(), 1);
        const ProductionPlan copy = queued.first().first().value<ProductionPlan>();
        // The handed-over plan carries the batch number and only that batch's runs. Batches are
        // filled in run order, two plates each: the four of key(1) take batches 1 and 2, and the
        // two of key(2) make batch 3.
        QCOMPARE(copy.transferBatch, std::optional<int>(3));
        QCOMPARE(copy.runs, (std::vector<ProductionRun>{ProductionRun{key(2), 2}}));

        // Fewer batches: the choice stays, the stepper shows the last batch.
        const QUuid shownID = view->selectedPlan()->id;
        // Two and two plates make two batches, so the chosen batch 3 no longer exists.
        QCOMPARE(production->change([&](ProductionBook& book) {
            for (ProductionPlan& plan : book.plans)
                if (plan.id == shownID)
                    plan.runs = {ProductionRun{key(1), 2}, ProductionRun{key(2), 2}};
        }),
                 QStringLiteral("ok"));
        // Looked up again, so the test does not depend on the detail keeping the same widget after
        // the book has changed.
        stepper = child<QSpinBox>(detail, QStringLiteral("batchStepper"));
        QCOMPARE(view->chosenBatch(), qint64(3));
        QCOMPARE(stepper->value(), 2);
        QCOMPARE(stepper->suffix(), QStringLiteral(" / 2 批"));

        // One batch: no stepper.
        QCOMPARE(production->change([&](ProductionBook& book) {
            for (ProductionPlan& plan : book.plans)
                if (plan.id == shownID)
                    plan.runs = {ProductionRun{key(1), 1}, ProductionRun{key(2), 1}};
        }),
                 QStringLiteral("ok"));
        QVERIFY(!child<QSpinBox>(detail, QStringLiteral("batchStepper"))->isVisible());
        // The choice belongs to the page and not to the stepper, so it outlasts even the stepper
        // being hidden.
        QCOMPARE(view->chosenBatch(), qint64(3));
    }

    // A screen reader hears the shown plan marked in the page's language, as
    // in the library's category list.
    void shownPlanIsAnnouncedAsSelected() {
        makeView(bookWithPlans());
        view->show();
        QTRY_VERIFY(production->model.ready());
        auto* list = child<QListView>(view.get(), QStringLiteral("planList"));
        QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
        QVERIFY(rows);
        const auto descriptions = [&] {
            QStringList out;
            // A list view has no headers, so child number n of its accessible interface is row n.
            for (int row = 0; row < list->model()->rowCount(); ++row)
                out << rows->child(row)->text(QAccessible::Description);
            return out;
        };
        QCOMPARE(descriptions(), (QStringList{QStringLiteral("已选中"), QString()}));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(1, 0)).center());
        // The mark has moved: the row shown before must lose it, or two plans would be read out as
        // selected.
        QCOMPARE(descriptions(), (QStringList{QString(), QStringLiteral("已选中")}));
    }

    // Every Tab stop of the page reads aloud with a name: the plan list and
    // the batch stepper (by its heading). The detail's scroll area, which
    // shows no focus, is no stop of its own.
    void tabStopsHaveNames() {
        makeView(bookWithPlans());
        view->show();
        QTRY_VERIFY(production->model.ready());
        // The stepper is a Tab stop only while it is visible, so this must hold for the next check
        // to cover it.
        QVERIFY(child<QSpinBox>(view.get(), QStringLiteral("batchStepper"))->isVisible());
        QCOMPARE(AccessibleTree::unnamedTabStops(view.get()), QStringList());
        const auto name = [this](const QString& object) {
            return QAccessible::queryAccessibleInterface(child<QWidget>(view.get(), object))
                ->text(QAccessible::Name);
        };
        QCOMPARE(name(QStringLiteral("planList")), QStringLiteral("全部计划"));
        QCOMPARE(name(QStringLiteral("batchStepper")), QStringLiteral("打印批次"));
        QCOMPARE(name(QStringLiteral("detailScroll")), QStringLiteral("计划详情"));
        // The scroll area keeps a name for screen readers but cannot be reached with Tab.
        QVERIFY(!(child<QWidget>(view.get(), QStringLiteral("detailScroll"))->focusPolicy() & Qt::TabFocus));
    }

    // The current plan of the list is focused, as painted and as read aloud,
    // only while the list has the keyboard focus.
    void planRowFocusFollowsTheList() {
        makeView(bookWithPlans());
        view->show();
        view->activateWindow();
        // A widget has the keyboard focus only in an active window, so the focus checks below have
        // to wait for this.
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QTRY_VERIFY(production->model.ready());
        auto* list = child<QListView>(view.get(), QStringLiteral("planList"));
        auto* other = child<QWidget>(view.get(), QStringLiteral("newPlan"));
        QVERIFY(other->isEnabled());
        // Counts the rows reported as focused to a screen reader; the expected result is one or
        // none.
        const auto focusedRows = [list] {
            QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
            int focused = 0;
            for (int row = 0; row < rows->childCount(); ++row)
                focused += rows->child(row)->state().focused ? 1 : 0;
            return focused;
        };
        // The painted list as an image, to show whether the focus can be seen and not just read.
        const auto painted = [list] {
            list->viewport()->repaint();
            return list->viewport()->grab().toImage();
        };
        other->setFocus(Qt::OtherFocusReason);
        QVERIFY(other->hasFocus());
        // The picture for comparison, taken while another widget has the focus.
        const QImage unfocused = painted();
        QCOMPARE(focusedRows(), 0);

        // The keyboard brings the focus in.
        list->setCurrentIndex(list->model()->index(0, 0));
        // Sent to the button, whose next Tab stop is the list. Row 0 was made current just before,
        // so there is a row for the focus to land on.
        QTest::keyClick(other, Qt::Key_Tab);
        QTRY_VERIFY(list->hasFocus());
        QCOMPARE(focusedRows(), 1);
        QVERIFY(painted() != unfocused);

        other->setFocus(Qt::OtherFocusReason);
        QVERIFY(!list->hasFocus());
        QCOMPARE(focusedRows(), 0);
        // Row 0 is still the current one, yet the picture equals the first: being current leaves
        // no mark of its own without the focus.
        QCOMPARE(painted(), unfocused);
    }

    void listShowsDatesInThePinnedZone() {
        ProductionBook book = bookWithPlans();
        // 16:30 UTC on 28 February is 00:30 on 1 March in Shanghai, the zone set by makeView. The
        // new date also makes this plan the earliest, so it moves up to row 0.
        book.plans[0].date =
            ReferenceDate::fromDateTime(QDateTime(QDate(2025, 2, 28), QTime(16, 30), Qt::UTC));
        makeView(book);
        view->show();
        QTRY_VERIFY(production->model.ready());
        auto* list = child<QListView>(view.get(), QStringLiteral("planList"));
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        QCOMPARE(list->model()->index(0, 0).data(PlanListModel::SubtitleRole).toString(),
                 chinese.toString(QDate(2025, 3, 1), QLocale::ShortFormat) + QStringLiteral(" · 一号"));
        QCOMPARE(list->model()->index(0, 0).data(PlanListModel::TitleRole).toString(),
                 QStringLiteral("支架"));
    }

    void failedDeleteShowsTheAlert() {
        makeView(bookWithPlans());
        view->show();
        QTRY_VERIFY(production->model.ready());
        // A copy, because the selection moves to another plan once this one is deleted.
        const ProductionPlan shown = *view->selectedPlan();
        view->confirmDelete(shown);
        auto* box = child<QMessageBox>(view.get(), QStringLiteral("deleteConfirmation"));
        QCOMPARE(box->windowTitle(), QStringLiteral("删除这条排产计划？"));
        // Escape and Enter both lead to the cancel button, so deleting takes a deliberate click.
        QCOMPARE(box->escapeButton()->property("text").toString(), QStringLiteral("取消"));
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("取消"));
        // Another change is being written when the operator confirms.
        QFuture<void> other = production->model.change(user, [](ProductionBook&) {});
        // The model is still busy with the other change, so the deletion is refused and reported
        // in an alert.
        child<QPushButton>(box, QStringLiteral("confirmDelete"))->click();
        QMessageBox* alert = nullptr;
        // The alert appears some time later. The assignment sits inside the macro so that the
        // search is repeated until it finds the box.
        QTRY_VERIFY((alert = view->findChild<QMessageBox*>(QStringLiteral("failureAlert"))));
        QCOMPARE(alert->windowTitle(), QStringLiteral("操作未完成"));
        QCOMPARE(alert->text(), QStringLiteral("数据正在读取或保存，请稍后重试。"));
        QVERIFY(AsyncTest::waitFor(other));
        // The refused deletion left both plans in the book.
        QCOMPARE(production->model.book().plans.size(), size_t(2));
        alert->close();

        // A second try succeeds; the earliest remaining plan is shown then.
        view->confirmDelete(shown);
        // The box of the first try may still be a child of the page; the newest one comes last in
        // the list.
        box = view->findChildren<QMessageBox*>(QStringLiteral("deleteConfirmation")).last();
        child<QPushButton>(box, QStringLiteral("confirmDelete"))->click();
        QTRY_COMPARE(production->model.book().plans.size(), size_t(1));
        QVERIFY(view->selectedPlan()->id != shown.id);
    }

    void requestedProductOpensAfterTheLoad() {
        makeView(bookWithPlans(), false);
        // Asked for before the book is read, so the page has to remember the product and open no
        // editor yet.
        view->setRequestedProduct(product.id);
        QSignalSpy used(view.get(), &ProductionPlanView::requestedProductUsed);
        QVERIFY(!view->editor());
        view->show();
        QTRY_VERIFY(view->editor());
        // The request is used up by the one opening: it is signalled once and then cleared, so it
        // does not call for a second editor.
        QCOMPARE(used.count(), 1);
        QVERIFY(!view->requestedProduct());
        QCOMPARE(view->editor()->model().productID(), std::optional<QUuid>(product.id));
        QVERIFY(!view->editor()->model().chosenPrinter());
    }

    void lateMonitorReplyFindsThePlansPrinter() {
        // The reply names the plan's own device, DEV-1, and is held back so that the editor can
        // open before it arrives.
        service->script(
            statusPath,
            ServiceStandIn::Reply{
                200,
                "application/json",
                QStringLiteral(
                    R"({"connection":"云","printers":[{"name":"一号","deviceID":"DEV-1","model":"A1"}]})")
                    .toUtf8(),
                400,
                {}});
        makeView(bookWithPlans());
        view->show();
        QTRY_VERIFY(monitor->busy());
        const ProductionPlan edited = production->model.book().plans[1];
        view->openEditor(edited, std::nullopt);
        PlanEditor* editor = view->editor();
        // The monitor has not answered yet, so the plan's printer is in no list. The editor keeps
        // it all the same and marks its name as not being monitored.
        QVERIFY(editor->model().chosenPrinterUnlisted());
        auto* printerPicker = child<QComboBox>(editor, QStringLiteral("printerPicker"));
        QCOMPARE(printerPicker->currentText(), QStringLiteral("一号（未在当前监控列表）"));
        QTRY_VERIFY(!monitor->busy());
        // The device ID ties the plan to the printer that has now arrived: the choice stays, its
        // label changes to the listed one, and the field for a local ID is hidden.
        QCOMPARE(editor->model().chosenPrinter()->deviceID, std::optional<QString>(QStringLiteral("DEV-1")));
        QCOMPARE(printerPicker->currentText(), QStringLiteral("一号 · A1"));
        QCOMPARE(printerPicker->count(), 2);
        QVERIFY(!child<QWidget>(editor, QStringLiteral("localID"))->isVisible());
        QVERIFY(editor->model().confirmed());
    }

    void editorSavesAnUnchangedPlanAsItWas() {
        ProductionBook book = bookWithPlans();
        book.plans[1].date += 0.75; // seconds the date field does not show
        makeView(book);
        view->show();
        QTRY_VERIFY(production->model.ready());
        const ProductionPlan stored = production->model.book().plans[1];
        view->openEditor(stored, std::nullopt);
        PlanEditor* editor = view->editor();
        QTRY_VERIFY(editor->isVisible());
        AsyncTest::settle(200);
        saveScreenshot(editor, QStringLiteral("planning-editor.png"));
        auto* scroll = child<QScrollArea>(editor, QStringLiteral("editorScroll"));
        // The form is taller than its window, so a second picture is taken from the scrolled end.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        saveScreenshot(editor, QStringLiteral("planning-editor-lower.png"));

        auto* save = child<QPushButton>(editor, QStringLiteral("savePlan"));
        auto* cancel = child<QPushButton>(editor, QStringLiteral("cancelPlan"));
        save->click();
        // Busy from the click itself: a second click and Escape do nothing.
        QVERIFY(!save->isEnabled());
        QVERIFY(!cancel->isEnabled());
        QCOMPARE(save->text(), QStringLiteral("正在保存…"));
        // Escape reaches a dialog through reject, so calling it here is the same as pressing the
        // key.
        editor->reject();
        QVERIFY(editor->isVisible());
        // The editor closes by itself once the plan is stored, and the page then no longer has
        // one.
        QTRY_VERIFY(!view->editor());
        const ProductionPlan saved = production->model.book().plans[1];
        QCOMPARE(saved.id, stored.id);
        // An exact comparison, including the 0.75 seconds: the field shows less than the date
        // holds, so saving must not rebuild the date from what is shown.
        QCOMPARE(saved.date, stored.date);
        QCOMPARE(saved.runs, stored.runs);
        QCOMPARE(view->selectedPlan()->id, stored.id);
    }

    // Names of any length stay inside the page at the smallest window: the
    // detail keeps its buttons and counts in sight, the editor its choosers
    // and rows, and the product list opens no wider than its limit.
    void longNamesStayInside_data() {
        QTest::addColumn<bool>("latin");
        QTest::newRow("Chinese with Latin runs") << false;
        // Nowhere to break a line: a wrapped label would be as wide as the name.
        QTest::newRow("Latin without a break") << true;
    }

    void longNamesStayInside() {
        QFETCH(bool, latin);
        const auto longName = [latin](const QString& chinese, const QString& english) {
            return latin ? LongNames::latin(english) : LongNames::name(chinese);
        };
        // The product is shared by the tests that follow. The guard restores it on every way out,
        // including the early return of a failed check, and it has to take its copy before the
        // name is changed.
        const auto restore = qScopeGuard([this, original = product] { product = original; });
        product.name = longName(QStringLiteral("产品"), QStringLiteral("Product"));
        for (ComponentAmount& part : product.assembly)
            part.name = longName(QStringLiteral("零件") + part.code, QStringLiteral("Part") + part.code);
        production->catalog.entries[0].filename =
            longName(QStringLiteral("切片"), QStringLiteral("Slice")) + ".gcode.3mf";
        ProductionBook book = bookWithPlans();
        for (ProductionPlan& plan : book.plans)
            plan.printer = longName(QStringLiteral("打印机"), QStringLiteral("Printer"));
        makeView(book);
        view->resize(LongNames::windowWidth, LongNames::pageHeight);
        view->show();
        QTRY_VERIFY(production->model.ready());
        AsyncTest::settle();
        // A label demanding room for its whole name would raise this minimum, and the window could
        // not be made as small as its limit.
        QVERIFY(view->minimumSizeHint().width() <= LongNames::windowWidth);
        QCOMPARE(view->width(), LongNames::windowWidth);
        VERIFY_ALL_IN_REACH(view.get());
        auto* title = child<ElidedLabel>(view.get(), QStringLiteral("planTitle"));
        QCOMPARE(title->text(), product.name);
        // The label still holds the full name and only its painting is shortened.
        QVERIFY(title->isElided());
        for (const char* name : {"editPlan", "planActions", "transferBatch"})
            QVERIFY2(child<QAbstractButton>(view.get(), QString::fromLatin1(name))->isVisible(), name);
        // The slice's name gives way; the plate that tells the rows apart stays.
        QCOMPARE(shownPlates(view.get(), QStringLiteral("runTitle")), (QStringList{"盘 1", "盘 2"}));
        const QString style = latin ? QStringLiteral("-latin") : QString();
        saveScreenshot(view.get(), QStringLiteral("planning-long-names") + style + QStringLiteral(".png"));
        // A wider page shortens the names at another place; the plate numbers must survive there
        // as well. The small size is then set again for the editor.
        view->resize(1400, 900);
        AsyncTest::settle();
        QCOMPARE(shownPlates(view.get(), QStringLiteral("runTitle")), (QStringList{"盘 1", "盘 2"}));
        view->resize(LongNames::windowWidth, LongNames::pageHeight);

        view->openEditor(production->model.book().plans[1], std::nullopt);
        PlanEditor* editor = view->editor();
        QTRY_VERIFY(editor->isVisible());
        AsyncTest::settle();
        VERIFY_ALL_IN_REACH(editor);
        QCOMPARE(shownPlates(editor, QStringLiteral("candidateTitle")), (QStringList{"盘 1", "盘 2"}));
        auto* picker = child<NameChooser>(editor, QStringLiteral("productPicker"));
        QCOMPARE(picker->currentText(), product.name);
        // The chooser holds the full name and still takes less than half of the editor's width.
        QVERIFY(picker->width() < editor->width() / 2);
        picker->showPopup();
        QWidget* popup = picker->view()->window();
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(popup->width() <= picker->popupWidthLimit());
        // The name may be cut in the open list, so the entry offers it whole as a tooltip.
        QCOMPARE(picker->itemData(1, Qt::ToolTipRole).toString(), product.name);
        picker->hidePopup();
        saveScreenshot(editor, QStringLiteral("planning-editor-long-names") + style + QStringLiteral(".png"));
        editor->reject();
        QTRY_VERIFY(!view->editor());
    }

    void typingKeepsTheCandidateRows() {
        makeView(bookWithPlans());
        view->show();
        QTRY_VERIFY(production->model.ready());
        view->openEditor(std::nullopt, std::nullopt);
        PlanEditor* editor = view->editor();
        QTRY_VERIFY(editor->isVisible());
        // The pointers are kept so that the check after typing can tell the same fields from new
        // ones with the same name.
        const QList<QLineEdit*> rows = editor->findChildren<QLineEdit*>(QStringLiteral("copies"));
        QCOMPARE(rows.size(), 2);
        QApplication::setActiveWindow(editor);
        rows[0]->setFocus();
        QVERIFY(rows[0]->hasFocus());
        QTest::keyClicks(rows[0], QStringLiteral("12"));
        QCOMPARE(editor->model().copies().at(key(1)), QStringLiteral("12"));
        // The same widgets as before. If each typed character replaced the rows, the field would
        // lose the focus after the 1 and the 2 would go nowhere.
        QCOMPARE(editor->findChildren<QLineEdit*>(QStringLiteral("copies")), rows);
        QVERIFY(rows[0]->hasFocus());

        // A book change rebuilds the product list but keeps the counts.
        QCOMPARE(production->change([](ProductionBook& book) {
            book.stock = CountMap{{QStringLiteral("M3"), 2}};
        }),
                 QStringLiteral("ok"));
        // Both the model's text and the field itself are checked, since either could be reset by
        // the change.
        QCOMPARE(editor->model().copies().at(key(1)), QStringLiteral("12"));
        QCOMPARE(rows[0]->text(), QStringLiteral("12"));
    }
};

QTEST_MAIN(ProductionPlanViewTest)
#include "tst_productionplanview.moc"
