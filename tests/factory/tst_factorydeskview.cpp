/*
 * Runs the real desk page with mouse, keyboard, wheel and accessibility calls, and checks both the
 * widgets and the model behind them. makeDesk() shows a page over the fixture's production model
 * and waits for the load; button(), field(), type() and click() then find and work the controls in
 * sight. The page owns a desk model of its own, so the tests read desk->model() and not the
 * fixture's f.desk, while both share f.production and its book. Tests that need something on each
 * tab start from showcase(). Pictures are saved when ZARVO_SCREENSHOT_DIR is set.
 */
#include "deskfixture.h"
#include "factory/views/batchessection.h"
#include "factory/views/factorydesk.h"
#include "factory/views/inventorysection.h"
#include "factory/views/schedulesection.h"
#include "look/elidedlabel.h"
#include "look/namechooser.h"
#include "look/wheelguard.h"
#include "support/accessibletree.h"
#include "support/asynctest.h"
#include "support/longnames.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include <memory>

using namespace DeskFixture;

namespace {

// Fixes time zone and locale so that the shown dates do not depend on the machine. Fixtures built
// with load = false rely on the page to start the load itself. The page refers to the fixture, so
// the fixture has to be declared first and outlive it.
std::unique_ptr<FactoryDesk> makeDesk(Desk& f) {
    auto desk = std::make_unique<FactoryDesk>(
        f.production, user, [&f](const BatchRecord& record) { f.retried.push_back(record); });
    desk->model().setTimeZone(QTimeZone::utc());
    desk->model().setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    desk->resize(1080, 745);
    desk->show();
    // QVERIFY returns without a value when it fails, which does not compile in a function that
    // returns a pointer, so it sits in a lambda. A failure is recorded, yet the desk is still
    // returned.
    [&] { QVERIFY(QTest::qWaitFor([&] { return f.production.ready(); })); }();
    return desk;
}

// Rows made while the page is shown appear from the event loop.
QAbstractButton* button(QWidget* root, const QString& text) {
    QCoreApplication::processEvents();
    for (QAbstractButton* candidate : root->findChildren<QAbstractButton*>()) {
        // Controls of the tabs not shown exist too, so the text alone is not enough; visibility
        // relative to the root leaves those out.
        if (candidate->text() == text && candidate->isVisibleTo(root))
            return candidate;
    }
    // Null serves as an answer as well: tests use it to check that a button is absent, and click()
    // turns it into a failure.
    return nullptr;
}

// Finds a field by its placeholder. Its tab has to be shown first, since a field on a hidden tab
// is passed over.
QLineEdit* field(QWidget* root, const QString& placeholder) {
    QCoreApplication::processEvents();
    for (QLineEdit* candidate : root->findChildren<QLineEdit*>()) {
        if (candidate->placeholderText() == placeholder && candidate->isVisibleTo(root))
            return candidate;
    }
    return nullptr;
}

// Key events go through the same path as a user's typing and make the field emit textEdited, which
// setText() would not do. They add to the text already there.
void type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    QTest::keyClicks(edit, text);
}

void click(QAbstractButton* target) {
    // A failure here leaves only this helper; the calling test is marked as failed but runs on.
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

// A book with something on every tab, for the screenshots.
ProductionBook showcase(const Ids& ids) {
    ProductionBook rich = book(ids);
    // The same key form that the book uses for printed parts: upper-case product id, slash, part
    // code.
    const QString printed = ids.product.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("/A");
    rich.stock = CountMap{{printed, 6}, {QStringLiteral("LED-01"), 12}};
    rich.prices = PriceMap{{QStringLiteral("配件/LED-01"), 3.5}, {QStringLiteral("PLA FF0000"), 89}};
    // This refers into the vector, and the push_back below may move its elements, so it must not
    // be used after that.
    ProductionPlan& open = rich.plans.front();
    open.reserved = CountMap{{printed, 4}};
    open.componentReserved = CountMap{{QStringLiteral("A"), 4}};
    // The finished plan starts as a copy of the open one and then gets its own id, printer and a
    // date three days earlier. Its finished units keep it out of the plan picker, while its
    // printer id appears in the printer picker.
    ProductionPlan done = open;
    done.id = QUuid::createUuid();
    done.printer = QStringLiteral("A1-2");
    done.printerID = QStringLiteral("03919A");
    done.date -= 86400 * 3;
    done.finishedUnits = 4;
    done.actualUnitCost = 7.25;
    rich.plans.push_back(done);
    return rich;
}

// Saves the page as factory-<name>.png and creates the folder if needed. It fails when the
// variable is empty, so callers check the variable first.
void screenshot(FactoryDesk& desk, const QString& name) {
    const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
    QVERIFY(!folder.isEmpty());
    QDir().mkpath(folder);
    // Lets pending layout and row updates happen before the picture is taken.
    QCoreApplication::processEvents();
    QVERIFY(desk.grab().save(folder + QStringLiteral("/factory-") + name + QStringLiteral(".png")));
}

} // namespace

class FactoryDeskViewTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void switchingTabsKeepsTheTexts() {
        Desk f;
        auto desk = makeDesk(f);
        QVERIFY(desk->batches()->isVisible());
        click(desk->tabButton(FactoryTab::inventory));
        QCOMPARE(desk->model().tab(), FactoryTab::inventory);
        QVERIFY(desk->inventory()->isVisible());
        QVERIFY(!desk->batches()->isVisible());
        type(field(desk.get(), QStringLiteral("库存编号")), QStringLiteral("A-01"));
        // The quantity is still empty, so the save is refused and the message line appears.
        click(button(desk.get(), QStringLiteral("保存库存")));
        QCOMPARE(desk->errorLine()->text(), QStringLiteral("请检查库存编号、数量和单价。"));
        QVERIFY(desk->errorLine()->isVisible());

        click(desk->tabButton(FactoryTab::schedule));
        QVERIFY(desk->schedule()->isVisible());
        type(field(desk.get(), QStringLiteral("实际合格件数")), QStringLiteral("2"));
        click(desk->tabButton(FactoryTab::inventory));
        QCOMPARE(field(desk.get(), QStringLiteral("库存编号"))->text(), QStringLiteral("A-01"));
        // The message line belongs to the page and not to a tab, so it is still there after the
        // round trip.
        QVERIFY(desk->errorLine()->isVisible());
        click(desk->tabButton(FactoryTab::schedule));
        QCOMPARE(field(desk.get(), QStringLiteral("实际合格件数"))->text(), QStringLiteral("2"));
    }

    void leavingThePageStartsAgain() {
        Desk f;
        auto desk = makeDesk(f);
        click(desk->tabButton(FactoryTab::inventory));
        type(field(desk.get(), QStringLiteral("库存编号")), QStringLiteral("A-01"));
        // Destroying the page destroys its model with the texts, while the book lives on in
        // f.production. The next page therefore starts empty over the same data.
        desk.reset();
        desk = makeDesk(f);
        QVERIFY(desk->batches()->isVisible());
        QVERIFY(desk->tabButton(FactoryTab::batches)->isChecked());
        click(desk->tabButton(FactoryTab::inventory));
        QCOMPARE(field(desk.get(), QStringLiteral("库存编号"))->text(), QString());
        QVERIFY(!desk->errorLine()->isVisible());
    }

    void acceptingThroughTheForm() {
        Desk f;
        auto desk = makeDesk(f);
        // The confirm button exists only while a form is open, so it must be missing before the
        // first click.
        QVERIFY(!button(desk.get(), QStringLiteral("确认本批验收")));
        // C is accepted and short: its button hands the batch back.
        click(button(desk.get(), QStringLiteral("剩余盘补打")));
        QCOMPARE(f.retried.size(), size_t(1));
        QCOMPARE(f.retried.front().id, f.ids.batchC);

        // The first "登记验收" belongs to B (newest first), the second to A.
        const auto accepts = desk->batches()->findChildren<QAbstractButton*>();
        // The trailing underscore is needed because register is a reserved word in C++.
        QList<QAbstractButton*> register_;
        for (QAbstractButton* candidate : accepts) {
            if (candidate->text() == QStringLiteral("登记验收") && candidate->isVisibleTo(desk.get()))
                register_ << candidate;
        }
        QCOMPARE(register_.size(), 2);
        click(register_.last());
        QCOMPARE(desk->model().batch()->id, f.ids.batchA);
        QCOMPARE(desk->batches()->countFields().size(), size_t(2));
        type(desk->batches()->countFields()[0], QStringLiteral("3"));
        // Only the first of the two counts is filled in, so the page refuses and leaves the form
        // open with its 3.
        click(button(desk.get(), QStringLiteral("确认本批验收")));
        QCOMPARE(desk->errorLine()->text(), QStringLiteral("请逐项填写合格盘数，未完成填 0。"));
        type(desk->batches()->countFields()[1], QStringLiteral("1"));
        click(button(desk.get(), QStringLiteral("确认本批验收")));
        // The save finishes from the event loop. An empty batch() in the model is the sign that it
        // went through.
        QVERIFY(QTest::qWaitFor([&] { return !desk->model().batch(); }));
        QVERIFY(!desk->errorLine()->isVisible());
        // The counts are 3 of 3 and 1 of 2, yet the state is accepted: a shortfall does not hold
        // back acceptance.
        QCOMPARE(f.stored().batches->front().state, BatchState::accepted);
        // A is now short by one plate.
        QVERIFY(QTest::qWaitFor([&] { return !button(desk.get(), QStringLiteral("确认本批验收")); }));
    }

    // A text set by a screen reader or a voice tool, not typed, is what the
    // desk keeps and saves.
    void textSetByAssistiveTechnologyIsKept_data() {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("placeholder"); // empty: the first acceptance count
        QTest::addColumn<bool>("editable");
        QTest::newRow("stock code") << FactoryTab::inventory << "库存编号" << false;
        QTest::newRow("price per kilogram") << FactoryTab::inventory << "元／千克" << true;
        QTest::newRow("units") << FactoryTab::schedule << "实际合格件数" << false;
        QTest::newRow("acceptance") << FactoryTab::batches << "" << true;
    }

    void textSetByAssistiveTechnologyIsKept() {
        QFETCH(QString, tab);
        QFETCH(QString, placeholder);
        QFETCH(bool, editable);
        Desk f;
        auto desk = makeDesk(f);
        click(desk->tabButton(tab));
        QLineEdit* edit = nullptr;
        if (placeholder.isEmpty()) {
            QList<QAbstractButton*> register_;
            for (QAbstractButton* candidate : desk->batches()->findChildren<QAbstractButton*>()) {
                if (candidate->text() == QStringLiteral("登记验收") && candidate->isVisibleTo(desk.get()))
                    register_ << candidate;
            }
            // Without an open form there are no count fields, so a batch has to be opened before
            // one can be taken.
            QVERIFY(!register_.isEmpty());
            click(register_.first());
            QVERIFY(!desk->batches()->countFields().empty());
            edit = desk->batches()->countFields()[0];
        } else {
            edit = field(desk.get(), placeholder);
        }
        QVERIFY(edit);
        const QString text = QStringLiteral("7");
        QVERIFY(AccessibleTree::setText(edit, text, editable));
        QCOMPARE(edit->text(), text);
        const FactoryDeskModel& model = desk->model();
        // One check serves all data rows: the four inputs start empty and a single one is set, so
        // the 7 must turn up in one of these. On failure the joined list shows what each held.
        const QStringList kept{model.sku(), model.kg(), model.units(), model.acceptedText(0)};
        QVERIFY2(kept.contains(text), qPrintable(kept.join(u'|')));
    }

    void pickersKeepAChoiceNoLongerOffered() {
        Ids ids;
        Desk f(ids, showcase(ids), false);
        auto desk = makeDesk(f);
        click(desk->tabButton(FactoryTab::schedule));
        QComboBox* plans = desk->schedule()->planPicker();
        QCOMPARE(plans->count(), 2); // "选择计划" and the one open plan
        // Setting the index from code does not emit activated(), which QComboBox keeps for choices
        // made by the user, so the signal is sent by hand.
        plans->setCurrentIndex(1);
        Q_EMIT plans->activated(1);
        QCOMPARE(desk->model().selectedPlan(), std::optional<QUuid>(ids.plan));
        QVERIFY(button(desk.get(), QStringLiteral("为计划预留新到货的缺件")));

        QComboBox* machines = desk->schedule()->machinePicker();
        // The entry comes from the finished plan, the only one with a printer id. The change below
        // removes that id again.
        QCOMPARE(machines->itemText(1), QStringLiteral("03919A"));
        machines->setCurrentIndex(1);
        Q_EMIT machines->activated(1);
        QCOMPARE(desk->model().scheduleMachine(), std::optional<QString>(QStringLiteral("03919A")));

        // The plan is finished elsewhere: it leaves the chooser, the choice stays.
        QCOMPARE(outcome(f.production.change(user,
                                             [&](ProductionBook& book) {
                                                 book.plans.front().finishedUnits = 1;
                                                 book.plans.back().printerID.reset();
                                             })),
                 QStringLiteral("ok"));
        QCOMPARE(plans->count(), 1);
        // Index -1 shows no entry as chosen. Falling back to entry 0 would look as if the user had
        // cleared the choice, while the model still holds it.
        QCOMPARE(plans->currentIndex(), -1);
        QCOMPARE(desk->model().selectedPlan(), std::optional<QUuid>(ids.plan));
        QCOMPARE(machines->currentIndex(), -1);
        QCOMPARE(desk->model().scheduleMachine(), std::optional<QString>(QStringLiteral("03919A")));
    }

    // With a plan chosen and the pointer left on its picker, the wheel
    // scrolls the desk and leaves both pickers as they are; keys still
    // change them.
    void wheelScrollsTheDeskOnly_data() {
        QTest::addColumn<QString>("label");
        // The key has to lead away from the current entry. The chosen plan is the last of two, so
        // it needs Up; the printer picker stands on its first entry, so it needs Down.
        QTest::addColumn<int>("press");
        QTest::newRow("plan") << QStringLiteral("组装完工") << int(Qt::Key_Up);
        QTest::newRow("printer") << QStringLiteral("查看打印机") << int(Qt::Key_Down);
    }

    void wheelScrollsTheDeskOnly() {
        QFETCH(QString, label);
        QFETCH(int, press);
        // The guard works on the whole application, so it is installed on the QApplication object
        // and not on the page.
        WheelGuard::install(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        Ids ids;
        Desk f(ids, showcase(ids), false);
        auto desk = makeDesk(f);
        // A height of 300 leaves the tab taller than the view, so that there is something to
        // scroll; the range is checked below.
        desk->resize(900, 300);
        click(desk->tabButton(FactoryTab::schedule));
        desk->model().setSelectedPlan(ids.plan);
        desk->activateWindow();
        // A widget has keyboard focus only in an active window, so the hasFocus() check below
        // depends on this wait.
        QVERIFY(QTest::qWaitForWindowActive(desk.get()));
        // Takes both choices as text, with "-" for none, so that one comparison notices a change
        // in either picker.
        const auto state = [&] {
            const FactoryDeskModel& model = desk->model();
            return QStringList{model.selectedPlan() ? model.selectedPlan()->toString() : QStringLiteral("-"),
                               model.scheduleMachine().value_or(QStringLiteral("-"))};
        };
        QComboBox* picker = label == QStringLiteral("组装完工") ? desk->schedule()->planPicker()
                                                                : desk->schedule()->machinePicker();
        QScrollBar* scroll = desk->findChild<QScrollArea*>()->verticalScrollBar();
        QTRY_VERIFY(scroll->maximum() > 0);
        // Starting at the very top makes any downward scroll visible as a value above 0.
        scroll->setValue(0);
        // In view at the top of the tab.
        QVERIFY(picker->visibleRegion().boundingRect().height() == picker->height());

        picker->setFocus();
        QVERIFY(picker->hasFocus());
        const QStringList before = state();
        // One wheel notch down, then one up. From 0 the first must raise the scroll value; the
        // second moves back towards the top, so there only the choices are compared.
        for (const int delta : {-120, 120}) {
            const QPoint middle = picker->rect().center();
            QWheelEvent event(middle, picker->mapToGlobal(middle), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // Sent straight to the picker, so the second event reaches it too, although the page
            // has scrolled in between.
            QApplication::sendEvent(picker, &event);
            QCOMPARE(state(), before);
            if (delta < 0)
                QVERIFY(scroll->value() > 0);
        }
        QTest::keyClick(picker, Qt::Key(press));
        // Proves that the picker can be changed at all, without which the unchanged state above
        // would mean little.
        QVERIFY(state() != before);
    }

    // Tab stops at the controls of each tab, each read aloud with a name,
    // the drop-downs labelled by their captions; the scroll area of the page
    // is no stop of its own.
    void tabStopsHaveNames() {
        Ids ids;
        Desk f(ids, showcase(ids), false);
        auto desk = makeDesk(f);
        // The schedule tab is checked with a plan chosen, so the controls that go with a choice
        // are covered as well.
        desk->model().setSelectedPlan(ids.plan);
        for (const QString& tab : FactoryTab::all()) {
            // Each tab has to be brought to the front, because the controls of a hidden tab are no
            // tab stops.
            click(desk->tabButton(tab));
            QCoreApplication::processEvents();
            QVERIFY2(AccessibleTree::unnamedTabStops(desk.get()).isEmpty(),
                     qPrintable(tab + u' ' + AccessibleTree::unnamedTabStops(desk.get()).join(u',')));
        }
        const auto labels = [](QComboBox* picker) {
            return AccessibleTree::labels(QAccessible::queryAccessibleInterface(picker));
        };
        QCOMPARE(labels(desk->schedule()->planPicker()), QStringList{QStringLiteral("组装完工")});
        QCOMPARE(labels(desk->schedule()->machinePicker()), QStringList{QStringLiteral("查看打印机")});
    }

    void componentMenuFillsTheStockLine() {
        Ids ids;
        ProductionBook initial = showcase(ids);
        // In a menu text a single ampersand marks the shortcut letter, so the entry has to double
        // it to show one.
        initial.products.front().name = QStringLiteral("灯 & 座");
        Desk f(ids, initial, false);
        auto desk = makeDesk(f);
        click(desk->tabButton(FactoryTab::inventory));
        QMenu* menu = desk->inventory()->componentMenu();
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().front()->text(), QStringLiteral("灯 && 座"));
        QMenu* parts = menu->actions().front()->menu();
        QVERIFY(parts);
        // Entry 1 is the second component, the bought part with stock code LED-01. Its count of 12
        // and its price of 3.5 come from the showcase's stock and price maps.
        parts->actions().at(1)->trigger();
        QCOMPARE(field(desk.get(), QStringLiteral("库存编号"))->text(), QStringLiteral("LED-01"));
        QCOMPARE(field(desk.get(), QStringLiteral("实有数量"))->text(), QStringLiteral("12"));
        QCOMPARE(field(desk.get(), QStringLiteral("配件单价"))->text(), QStringLiteral("3.5"));
        // The price of 89 for PLA FF0000 is written into the field with one decimal.
        desk->inventory()->filamentMenu()->actions().front()->trigger();
        QCOMPARE(field(desk.get(), QStringLiteral("元／千克"))->text(), QStringLiteral("89.0"));
    }

    // Long product and part names leave the component menu a bounded width,
    // so that its submenu opens beside it; an entry that is cut has the whole
    // name as its tooltip and status tip.
    void componentMenuKeepsItsWidth_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("Chinese") << LongNames::name(QStringLiteral("产品"));
        QTest::newRow("Latin") << QString(200, QLatin1Char('P'));
    }

    void componentMenuKeepsItsWidth() {
        QFETCH(QString, name);
        Ids ids;
        ProductionBook initial = showcase(ids);
        initial.products.front().name = name + QStringLiteral(" & 座");
        initial.products.front().assembly.front().name = name;
        Desk f(ids, initial, false);
        auto desk = makeDesk(f);
        // The smallest window the desk supports in these tests, the hardest case for two menus
        // side by side.
        desk->resize(LongNames::windowWidth, LongNames::pageHeight);
        click(desk->tabButton(FactoryTab::inventory));
        QMenu* menu = desk->inventory()->componentMenu();
        QAction* product = menu->actions().front();
        QMenu* parts = product->menu();
        QVERIFY(parts);
        // popup() returns at once, unlike exec(), so the test can go on measuring while the menu
        // is open.
        menu->popup(desk->mapToGlobal(QPoint(20, 20)));
        QTRY_VERIFY(menu->isVisible());
        QVERIFY2(menu->width() <= 420, qPrintable(QString::number(menu->width())));
        parts->popup(menu->mapToGlobal(QPoint(menu->width(), 0)));
        QTRY_VERIFY(parts->isVisible());
        QVERIFY2(parts->width() <= 420, qPrintable(QString::number(parts->width())));
        // Side by side, both fit the smallest window.
        QVERIFY(menu->width() + parts->width() <= LongNames::windowWidth);
        if (const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR"); !folder.isEmpty()) {
            // The name of the data row keeps the pictures of the two runs apart.
            const QString tag = QString::fromLatin1(QTest::currentDataTag());
            QVERIFY(menu->grab().save(folder + QStringLiteral("/factory-component-menu-") + tag + ".png"));
            QVERIFY(parts->grab().save(folder + QStringLiteral("/factory-part-menu-") + tag + ".png"));
        }
        parts->hide();
        menu->hide();

        QVERIFY(menu->toolTipsVisible());
        // A tooltip has no shortcut letters, so here the ampersand stays single, unlike in the
        // entry's text.
        QCOMPARE(product->toolTip(), name + QStringLiteral(" & 座"));
        QCOMPARE(product->statusTip(), product->toolTip());
        // 0x2026 is the ellipsis character; its presence shows that the entry was really cut and
        // the width was not met by chance.
        QVERIFY2(product->text().contains(QChar(0x2026)), qPrintable(product->text()));
        QVERIFY(parts->toolTipsVisible());
        const QString part = initial.products.front().assembly.front().displayName();
        QCOMPARE(parts->actions().front()->toolTip(), part);
        QVERIFY(parts->actions().front()->text().contains(QChar(0x2026)));
        // The entry still picks the component.
        parts->actions().front()->trigger();
        QVERIFY(!desk->model().sku().isEmpty());
    }

    // Products whose long names share their beginning stay apart in the
    // component menu: a cut title loses its middle, and the whole name is the
    // entry's name for assistive technology and its tooltip, which shows
    // also once the pointer resting on the title has opened the submenu.
    void componentMenuTellsProductsApart() {
        Ids ids;
        ProductionBook initial = showcase(ids);
        // The two names share this whole beginning and differ in one last character, so cutting
        // them at the end would make the titles equal.
        const QString shared = LongNames::name(QStringLiteral("产品"), 199);
        // Copied before the first product is renamed, and given its own id so that the two stay
        // separate products.
        Product second = initial.products.front();
        second.id = QUuid::createUuid();
        initial.products.front().name = shared + QStringLiteral("甲");
        second.name = shared + QStringLiteral("乙");
        initial.products.push_back(second);
        const QStringList names{initial.products[0].name, initial.products[1].name};
        Desk f(ids, initial, false);
        auto desk = makeDesk(f);
        click(desk->tabButton(FactoryTab::inventory));
        QMenu* menu = desk->inventory()->componentMenu();
        const QList<QAction*> titles = menu->actions();
        QCOMPARE(titles.size(), 2);
        QVERIFY2(titles[0]->text() != titles[1]->text(), qPrintable(titles[0]->text()));
        QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(titles[i]->toolTip(), names[i]);
            // The entry and the submenu below it are both read aloud, so each must give the whole
            // name and not the cut title.
            QAccessibleInterface* entry = reading->child(i);
            QCOMPARE(entry->text(QAccessible::Name), names[i]);
            QCOMPARE(entry->child(0)->text(QAccessible::Name), names[i]);
        }

        menu->popup(desk->mapToGlobal(QPoint(20, 20)));
        QTRY_VERIFY(menu->isVisible());
        const QPoint title = menu->actionGeometry(titles[1]).center();
        // Two moves, the second to the centre of the title, give the menu a real pointer movement
        // on the entry.
        QTest::mouseMove(menu, title - QPoint(6, 0));
        QTest::mouseMove(menu, title);
        // The submenu opens first and the tooltip is awaited after it, which is the order in which
        // a tooltip could get lost.
        QTRY_VERIFY(titles[1]->menu()->isVisible());
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), names[1]);
        // The tooltip is a window of its own and would be missing from a picture of the desk, so
        // the whole screen is taken.
        if (const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR"); !folder.isEmpty())
            QVERIFY(desk->screen()->grabWindow(0).save(folder +
                                                       QStringLiteral("/factory-component-tooltip.png")));
        menu->hide();
    }

    void longListGrowsAsItScrolls() {
        Ids ids;
        ProductionBook initial = book(ids);
        for (int copy = 0; copy < 100; ++copy) {
            BatchRecord record = initial.batches->front();
            // Copies of batch A need their own ids, since batches are looked up by id. With the
            // original three this makes 103.
            record.id = QUuid::createUuid();
            initial.batches->push_back(record);
        }
        Desk f(ids, initial, false);
        auto desk = makeDesk(f);
        QCoreApplication::processEvents();
        // At first one step of rows is made; further rows follow as the list is scrolled.
        QCOMPARE(desk->batches()->shownRows(), BatchesSection::step);
        QScrollArea* scroll = desk->findChild<QScrollArea*>();
        QVERIFY(scroll);
        // Each round jumps to the current end and lets the event loop add rows, which moves the
        // end further down. This repeats until all 103 are there or the wait runs out.
        QVERIFY(QTest::qWaitFor([&] {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            return desk->batches()->shownRows() == size_t(103);
        }));

        // A new book keeps the rows scrolled through.
        QCOMPARE(outcome(f.production.change(user, [](ProductionBook&) {})), QStringLiteral("ok"));
        QCOMPARE(desk->batches()->shownRows(), size_t(103));
    }

    void longNamesStayInside_data() {
        QTest::addColumn<bool>("latin");
        QTest::newRow("Chinese with Latin runs") << false;
        // Nowhere to break a line: a wrapped label would be as wide as the name.
        QTest::newRow("Latin without a break") << true;
    }

    // Names of any length stay inside the desk at the smallest window, on
    // every tab: the choosers keep their width, the rows and buttons in sight,
    // and going round the controls with Tab never moves the page sideways.
    void longNamesStayInside() {
        QFETCH(bool, latin);
        const auto longName = [latin](const QString& chinese, const QString& english) {
            return latin ? LongNames::latin(english) : LongNames::name(chinese);
        };
        Ids ids;
        ProductionBook book = showcase(ids);
        book.products.front().name = longName(QStringLiteral("产品"), QStringLiteral("Product"));
        // The code goes into each part's name, so that the long names remain different from one
        // another.
        for (ComponentAmount& part : book.products.front().assembly)
            part.name = longName(QStringLiteral("零件") + part.code, QStringLiteral("Part") + part.code);
        for (ProductionPlan& plan : book.plans)
            plan.printer = longName(QStringLiteral("打印机"), QStringLiteral("Printer"));
        for (BatchRecord& batch : *book.batches) {
            batch.name = longName(QStringLiteral("批次") + batch.name, QStringLiteral("Batch") + batch.name);
            if (batch.printer)
                batch.printer = longName(QStringLiteral("打印机"), QStringLiteral("Printer"));
        }
        Desk f(ids, book, false);
        // The reader takes the catalogue when the load begins. The fixture was built without
        // loading, so a name changed here, before makeDesk(), still reaches the page.
        f.catalog.entries.front().filename =
            longName(QStringLiteral("切片"), QStringLiteral("Slice")) + ".gcode.3mf";
        auto desk = makeDesk(f);
        desk->resize(LongNames::windowWidth, LongNames::pageHeight);
        // The acceptance form is opened too, so that its long slice names are part of the batches
        // tab.
        desk->model().openAcceptance(ids.batchA);
        QCoreApplication::processEvents();
        const QString style = latin ? QStringLiteral("latin-") : QString();
        // Checks the tab now in front. The minimum width is tested as well as the real one,
        // because a layout that asks for more than the window would push it wider.
        const auto inside = [&](const QString& tab) {
            AsyncTest::settle();
            QVERIFY2(desk->minimumSizeHint().width() <= LongNames::windowWidth, qPrintable(tab));
            QCOMPARE(desk->width(), LongNames::windowWidth);
            VERIFY_ALL_IN_REACH(desk.get());
            if (qEnvironmentVariableIsSet("ZARVO_SCREENSHOT_DIR"))
                screenshot(*desk, QStringLiteral("long-names-") + style + tab);
        };
        inside(QStringLiteral("batches"));
        // The slice's name gives way; plate and copies, which tell the rows
        // apart, stay in sight.
        QStringList ends;
        for (const ElidedLabel* row :
             desk->batches()->findChildren<ElidedLabel*>(QStringLiteral("acceptanceRow"))) {
            QVERIFY(row->isElided());
            // Drops the first part, the slice's name, and keeps plate and copies for the
            // comparison below.
            ends << row->shownText().section(QStringLiteral(" · "), 1);
        }
        QCOMPARE(ends, (QStringList{QStringLiteral("盘 1 · 计划 3 次"), QStringLiteral("盘 1 · 计划 2 次")}));
        click(desk->tabButton(FactoryTab::schedule));
        desk->model().setSelectedPlan(ids.plan);
        inside(QStringLiteral("schedule"));
        // The chooser keeps a sensible width and its caption one line.
        QVERIFY(desk->schedule()->planPicker()->width() < LongNames::windowWidth / 2);
        for (const QLabel* label : desk->schedule()->findChildren<QLabel*>()) {
            // A caption of less than two line heights has not been wrapped.
            if (label->text() == QStringLiteral("组装完工"))
                QVERIFY(label->height() < 2 * label->fontMetrics().height());
        }
        // The section hands out a plain QComboBox; the shown text and the popup's width limit
        // belong to NameChooser.
        auto* plans = qobject_cast<NameChooser*>(desk->schedule()->planPicker());
        QVERIFY(plans);
        // Plans of one product differ in their printer: the end of the entry.
        const QString printer = book.plans.front().printer;
        // currentText() holds the whole entry, while shownText() is what fits. The last eight
        // characters of the printer and the first two of the product must survive, so the cut
        // falls in the middle.
        QCOMPARE(plans->currentText(), book.products.front().name + QStringLiteral(" · ") + printer);
        QVERIFY2(plans->shownText().endsWith(printer.right(8)), qPrintable(plans->shownText()));
        QVERIFY(plans->shownText().startsWith(book.products.front().name.left(2)));
        plans->showPopup();
        QTRY_VERIFY(plans->view()->window()->isVisible());
        // The popup list is a window of its own, so the page's width does not bound it and it is
        // measured separately.
        QVERIFY(plans->view()->window()->width() <= plans->popupWidthLimit());
        plans->hidePopup();
        click(desk->tabButton(FactoryTab::inventory));
        inside(QStringLiteral("inventory"));
    }

    void screenshots() {
        // Without a folder there is nowhere to save, so the run is skipped and not failed.
        if (qEnvironmentVariable("ZARVO_SCREENSHOT_DIR").isEmpty())
            QSKIP("set ZARVO_SCREENSHOT_DIR to save the desk's tabs as pictures");
        Ids ids;
        Desk f(ids, showcase(ids), false);
        auto desk = makeDesk(f);
        // The form is opened and partly filled in through the model, so the picture shows it with
        // one count entered and one still empty.
        desk->model().openAcceptance(ids.batchA);
        desk->model().setAcceptedText(0, QStringLiteral("3"));
        screenshot(*desk, QStringLiteral("batches"));
        click(desk->tabButton(FactoryTab::schedule));
        desk->model().setSelectedPlan(ids.plan);
        screenshot(*desk, QStringLiteral("schedule"));
        click(desk->tabButton(FactoryTab::inventory));
        // Index 1 is the bought part, so the picture shows the stock line filled in with its code,
        // count and price.
        desk->model().chooseComponent(ids.product, 1);
        click(button(desk.get(), QStringLiteral("保存价格")));
        screenshot(*desk, QStringLiteral("inventory"));
    }
};

// Widgets need a full QApplication, so the main function differs from the one used for the model's
// tests.
QTEST_MAIN(FactoryDeskViewTest)
#include "tst_factorydeskview.moc"
