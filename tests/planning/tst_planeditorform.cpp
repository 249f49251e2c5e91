/*
 * Drives a real PlanEditor window on a loaded production book and checks how its form treats the
 * wheel, the keyboard, assistive technology and dates. Every test calls open, which loads the
 * book, builds the editor on the production's model and waits until the window is active; the test
 * then finds fields by object name and acts on them. Results are read from the widgets and from
 * the PlanEditorModel behind them, since a field may show a text that the model never received.
 * The production and the editor are made anew for each test.
 */
#include "data/referencedate.h"
#include "look/lightlook.h"
#include "planfixtures.h"
#include "planning/planformat.h"
#include "planning/views/planeditor.h"
#include "support/accessibletree.h"

#include <QDateTimeEdit>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

using namespace PlanFixtures;

namespace {
// Fixed, so the expected date texts do not depend on the zone of the machine running the tests.
const QTimeZone shanghai("Asia/Shanghai");

// Everything the settings form and the copies hold, as one text.
QString formState(const PlanEditorModel& model) {
    // Any change to a listed value changes the text, so one comparison before and after an action
    // covers the form. The date keeps three decimals, which makes shifts of a millisecond visible.
    QStringList out{model.productID() ? model.productID()->toString() : QStringLiteral("-"),
                    QString::number(model.date(), 'f', 3),
                    model.chosenPrinter() ? model.chosenPrinter()->name : QStringLiteral("-"),
                    QString::number(int(model.setup().profile)),
                    QString::number(model.setup().capacity),
                    QString::number(model.setup().changeSeconds),
                    QString::number(model.setup().wait),
                    model.fastest() ? QStringLiteral("fastest") : QStringLiteral("fewest")};
    for (const auto& [key, text] : model.copies())
        out << text;
    return out.join(u'|');
}

// One notch of the wheel with the pointer over the middle of `field`, as Qt
// hands it on from the field's inner parts.
void notch(QWidget* field, int delta) {
    // A wheel event carries its position twice, relative to the widget and on the screen; both
    // must name the same spot. The delta counts eighths of a degree, so 120 is one usual notch,
    // and a negative value scrolls down.
    const QPoint middle = field->rect().center();
    QWheelEvent event(middle, field->mapToGlobal(middle), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // A wheel event that the field ignores goes on to its parents, which is how it can reach the
    // scroll area.
    QApplication::sendEvent(field, &event);
}
} // namespace

// The plan editor's form as the operator meets it: the wheel scrolls the
// form and changes no field, in use or not; every field reads aloud with its
// label; the date reads as on the other pages.
class PlanEditorFormTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Production> production;
    // Declared after production and therefore destroyed before it, as the editor works on the
    // production's model.
    std::unique_ptr<PlanEditor> editor;
    Product product = stand();

    void open(const std::optional<ProductionPlan>& plan, std::vector<PlanPrinter> printers = {}) {
        ProductionBook book;
        book.products = {product};
        if (plan)
            book.plans = {*plan};
        // The book must be loaded before the editor is built on the model, or the form would have
        // no product to start with.
        QVERIFY(production->load(book));
        // Saving does nothing here and finishes at once; these tests look at the form and its
        // model, not at saved plans.
        editor = std::make_unique<PlanEditor>(
            production->model, plan, std::nullopt, std::move(printers), false,
            [](const ProductionPlan&) { return QtFuture::makeReadyFuture(); }, shanghai);
        editor->show();
        // Keyboard focus needs an active window; without this wait the hasFocus check and the key
        // presses would depend on timing.
        QVERIFY(QTest::qWaitForWindowActive(editor.get()));
    }

private Q_SLOTS:
    void initTestCase() { applyLightLook(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

    void init() {
        // Set before any editor exists, since date texts are formatted with the default locale.
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        production = std::make_unique<Production>();
    }

    void cleanup() {
        // The editor goes first, while the model it refers to is still alive.
        editor.reset();
        production.reset();
    }

    void wheelScrollsTheFormOnly_data() {
        QTest::addColumn<QString>("field");
        // A key that must change the field at the end of the test. It has to point in a direction
        // in which the field can still move from its starting value.
        QTest::addColumn<int>("press");
        QTest::newRow("product") << QStringLiteral("productPicker") << int(Qt::Key_Up);
        QTest::newRow("printer") << QStringLiteral("printerPicker") << int(Qt::Key_Down);
        QTest::newRow("date") << QStringLiteral("planDate") << int(Qt::Key_Up);
        QTest::newRow("kit") << QStringLiteral("profilePicker") << int(Qt::Key_Down);
        QTest::newRow("capacity") << QStringLiteral("capacity") << int(Qt::Key_Up);
        QTest::newRow("change seconds") << QStringLiteral("changeSeconds") << int(Qt::Key_Up);
        QTest::newRow("wait") << QStringLiteral("waitSeconds") << int(Qt::Key_Up);
        QTest::newRow("strategy") << QStringLiteral("strategyPicker") << int(Qt::Key_Down);
    }

    void wheelScrollsTheFormOnly() {
        QFETCH(QString, field);
        QFETCH(int, press);
        // One printer is offered, so that the printer picker has an entry to move to.
        open(std::nullopt,
             {PlanPrinter{QStringLiteral("一号"), QStringLiteral("A1"), QStringLiteral("DEV-1")}});
        // Switching the product empties the copies, so this text would also give away a product
        // that was changed and then changed back.
        editor->model().setCopies(key(1), QStringLiteral("3"));
        auto* control = editor->findChild<QWidget*>(field);
        QVERIFY(control);
        QScrollBar* scroll =
            editor->findChild<QScrollArea*>(QStringLiteral("editorScroll"))->verticalScrollBar();
        // If the whole form fitted into the window, the bar could not move and the test would
        // prove nothing about scrolling.
        QVERIFY(scroll->maximum() > 0);
        QCOMPARE(scroll->value(), 0);

        // In use: chosen with the mouse or clicked into, the pointer still there.
        control->setFocus();
        QVERIFY(control->hasFocus());
        const QString before = formState(editor->model());
        notch(control, -120);
        QCOMPARE(formState(editor->model()), before);
        QVERIFY(scroll->value() > 0);
        notch(control, 120);
        QCOMPARE(formState(editor->model()), before);
        QCOMPARE(editor->model().copies().at(key(1)), QStringLiteral("3"));

        // The counterpart to the wheel: the same field does react to a key, so it was not
        // unchanged merely because it is disabled or stuck.
        QTest::keyClick(control, Qt::Key(press));
        QVERIFY(formState(editor->model()) != before);
    }

    void fieldsReadAloudWithTheirLabels() {
        open(std::nullopt);
        // With no printer chosen, the device field must be showing; otherwise its name below would
        // be checked on a hidden field.
        QVERIFY(editor->findChild<QWidget*>(QStringLiteral("localID"))->isVisible());
        QCOMPARE(AccessibleTree::unnamedTabStops(editor.get()), QStringList());
        const std::map<QString, QString> names{
            {QStringLiteral("planDate"), QStringLiteral("预计生产日期")},
            {QStringLiteral("localID"), QStringLiteral("机身编号或设备资产编号")},
            {QStringLiteral("capacity"), QStringLiteral("可装盘数")},
            {QStringLiteral("changeSeconds"), QStringLiteral("单次换盘估时（秒）")},
            {QStringLiteral("waitSeconds"), QStringLiteral("额外等待（秒）")},
        };
        for (const auto& [field, name] : names) {
            QAccessibleInterface* iface =
                QAccessible::queryAccessibleInterface(editor->findChild<QWidget*>(field));
            // The loop has no data rows to name the failing case, so the object name goes into the
            // message.
            QVERIFY2(iface, qPrintable(field));
            QCOMPARE(iface->text(QAccessible::Name), name);
        }
        // A drop-down's name is its entry; the bus labels it by relation.
        const std::map<QString, QString> labels{
            {QStringLiteral("productPicker"), QStringLiteral("生产产品")},
            {QStringLiteral("printerPicker"), QStringLiteral("指定打印机")},
            {QStringLiteral("profilePicker"), QStringLiteral("换盘套件")},
            {QStringLiteral("strategyPicker"), QStringLiteral("方案")},
        };
        for (const auto& [field, label] : labels) {
            QAccessibleInterface* iface =
                QAccessible::queryAccessibleInterface(editor->findChild<QWidget*>(field));
            QVERIFY2(iface, qPrintable(field));
            // Compared as a whole list, so a missing label fails and so does a second one.
            QCOMPARE(AccessibleTree::labels(iface), QStringList{label});
        }
        // The form follows Tab from field to field; the scroll area is no stop.
        QVERIFY(
            !(editor->findChild<QScrollArea*>(QStringLiteral("editorScroll"))->focusPolicy() & Qt::TabFocus));
    }

    // Tab goes down the form as it reads: the plate rows and the
    // reservation rows, made after the sheet, come before its buttons.
    void tabFollowsTheForm() {
        open(std::nullopt);
        QStringList stops;
        QWidget* at = editor->findChild<QWidget*>(QStringLiteral("suggestCopies"));
        // The focus chain is a ring, so the limit of 20 ends the walk if the save button is never
        // met.
        while (at && at->objectName() != QStringLiteral("savePlan") && stops.size() < 20) {
            at = at->nextInFocusChain();
            // Counts only real stops. A widget with a focus proxy passes the focus on to another
            // one, and counting it would list the same stop twice.
            if ((at->focusPolicy() & Qt::TabFocus) && !at->focusProxy() && at->isVisible())
                stops << at->objectName();
        }
        // Two rows of copies for the two plates and three reservations for the three components.
        // The save button is included because the walk steps onto it before the loop condition is
        // tested again.
        QCOMPARE(stops, (QStringList{"copies", "copies", "reserved", "reserved", "reserved", "cancelPlan",
                                     "savePlan"}));
    }

    // A text set by a screen reader or a voice tool, not typed, is what the
    // plan is saved with.
    void textSetByAssistiveTechnologyIsKept_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("text");
        // Qt Test turns a plain literal into a QString when the column has that type, reading it
        // as UTF-8.
        QTest::newRow("target") << "planTarget" << false << "12";
        QTest::newRow("device") << "localID" << true << "SN-0042";
        QTest::newRow("printer name") << "manualPrinter" << false << "二号";
        QTest::newRow("copies") << "copies" << true << "4";
        QTest::newRow("reserved") << "reserved" << false << "6";
    }

    void textSetByAssistiveTechnologyIsKept() {
        QFETCH(QString, field);
        QFETCH(bool, editable);
        QFETCH(QString, text);
        open(std::nullopt);
        auto* edit = editor->findChild<QLineEdit*>(field);
        QVERIFY(edit && edit->isVisible());
        QVERIFY(AccessibleTree::setText(edit, text, editable));
        QCOMPARE(edit->text(), text);
        const PlanEditorModel& model = editor->model();
        // A row does not say where its text belongs, so all texts the model keeps are gathered and
        // one must match. New rows therefore need a text that the form does not already hold by
        // default.
        QStringList kept{model.target(), model.localID(), model.manualPrinter()};
        for (const auto& [key, copies] : model.copies())
            kept << copies;
        for (const auto& [code, reserved] : model.external())
            kept << reserved;
        QVERIFY2(kept.contains(text), qPrintable(kept.join(u'|')));
        // The model's text coming back leaves the field as it is.
        QCOMPARE(edit->text(), text);
    }

    void dateReadsAsOnThePlanningPage() {
        // The wall-clock time in the editor's zone; the plan itself stores it as a number of
        // seconds.
        const QDateTime start(QDate(2026, 12, 17), QTime(9, 35), shanghai);
        const ProductionPlan stored =
            plan(product, ReferenceDate::fromDateTime(start), QStringLiteral("一号"));
        open(stored);
        auto* date = editor->findChild<QDateTimeEdit*>(QStringLiteral("planDate"));
        QCOMPARE(date->text(), QStringLiteral("2026/12/17 09:35"));
        // The same formatter and locale as the planning page, so the two cannot drift apart
        // unnoticed.
        QCOMPARE(date->text(), PlanFormat::moment(stored.date, shanghai, QLocale()));

        // Keys still edit it, in the page's zone.
        date->setFocus();
        // Up changes the section that is current. On the minutes, 09:35 becomes 09:36 and the
        // model's date must grow by exactly 60 seconds.
        date->setCurrentSection(QDateTimeEdit::MinuteSection);
        QTest::keyClick(date, Qt::Key_Up);
        QCOMPARE(date->text(), QStringLiteral("2026/12/17 09:36"));
        QCOMPARE(editor->model().date(), stored.date + 60);
    }
};

// Widgets need a full QApplication, and initTestCase relies on the instance being one.
QTEST_MAIN(PlanEditorFormTest)
#include "tst_planeditorform.moc"
