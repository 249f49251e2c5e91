/*
 * Puts one input control at a time into a scroll area, sends it a synthetic wheel notch, and reads
 * back the control's value and the scroll position. The rows of the table carry two functions, one
 * that builds the control and one that reads its value as text, so one test body serves five kinds
 * of control, each with and without focus. The look is applied to the application once, before the
 * first Form is built, and the controls made afterwards must already behave by it.
 */
#include "look/lightlook.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>
#include <memory>

// In a scrolling form the wheel scrolls the form and never changes a
// drop-down, stepper, number or date field, whether it has focus or not;
// keys still change them.
class WheelGuardTest : public QObject {
    Q_OBJECT

    using Make = std::function<QWidget*(QWidget*)>;
    using Value = std::function<QString(QWidget*)>;

    // The area takes over the content widget, and the content is parent of the line edit and the
    // control, so the plain pointers live as long as the Form and need no deleting.
    struct Form {
        QScrollArea area;
        QLineEdit* other = nullptr;
        QWidget* control = nullptr;

        explicit Form(const Make& make) {
            auto* content = new QWidget;
            auto* layout = new QVBoxLayout(content);
            other = new QLineEdit(content);
            layout->addWidget(other);
            control = make(content);
            layout->addWidget(control);
            // Room to scroll below the controls.
            layout->addSpacing(3000);
            area.setWidget(content);
            area.setWidgetResizable(true);
            // About 300 pixels of view over more than 3000 of content gives the scroll bar a range
            // to move in.
            area.resize(320, 300);
            area.show();
            area.activateWindow();
        }

        // Starts at 0 with the form at its top, so a value above 0 means the form has moved down.
        int scrolled() const { return area.verticalScrollBar()->value(); }

        // One notch down over the control's middle. Qt hands a window
        // system's wheel from the control's inner parts to the control.
        void wheel() {
            const QPoint middle = control->rect().center();
            // A negative vertical angle of 120 is one notch towards the user, which scrolls down.
            // The pixel delta stays null, so the angle is what counts.
            QWheelEvent event(middle, control->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            // The handlers have run when this returns, so a test can compare values on the next
            // line without waiting.
            QApplication::sendEvent(control, &event);
        }
    };

private Q_SLOTS:
    // The cast holds because QTEST_MAIN creates a QApplication; with a guiless main it would be
    // null and dereferenced here.
    void initTestCase() { applyLightLook(*qobject_cast<QApplication*>(QCoreApplication::instance())); }

    void wheelScrollsTheForm_data() {
        QTest::addColumn<Make>("make");
        QTest::addColumn<Value>("value");
        QTest::addColumn<bool>("focused");
        const auto add = [](const char* kind, const Make& make, const Value& value) {
            for (const bool focused : {false, true})
                QTest::addRow("%s, %s", kind, focused ? "focused" : "not focused")
                    << make << value << focused;
        };
        add("drop-down", Make([](QWidget* parent) {
                auto* box = new QComboBox(parent);
                box->addItems({QStringLiteral("组件 A"), QStringLiteral("组件 B"), QStringLiteral("组件 C")});
                // The middle one of three entries, so that a step up or down would both show as a
                // changed text.
                box->setCurrentIndex(1);
                return box;
            }),
            Value([](QWidget* widget) { return static_cast<QComboBox*>(widget)->currentText(); }));
        add("editable drop-down", Make([](QWidget* parent) {
                auto* box = new QComboBox(parent);
                box->setEditable(true);
                box->addItems(
                    {QStringLiteral("打印件"), QStringLiteral("非打印配件"), QStringLiteral("其他")});
                box->setCurrentIndex(1);
                return box;
            }),
            Value([](QWidget* widget) { return static_cast<QComboBox*>(widget)->currentText(); }));
        add("stepper", Make([](QWidget* parent) {
                auto* box = new QSpinBox(parent);
                box->setRange(1, 99);
                box->setValue(50);
                return box;
            }),
            Value([](QWidget* widget) { return static_cast<QSpinBox*>(widget)->text(); }));
        add("number field", Make([](QWidget* parent) {
                auto* box = new QDoubleSpinBox(parent);
                box->setRange(0, 1000);
                box->setValue(12.5);
                return box;
            }),
            Value([](QWidget* widget) { return static_cast<QDoubleSpinBox*>(widget)->text(); }));
        add("date", Make([](QWidget* parent) {
                return new QDateTimeEdit(QDateTime(QDate(2026, 6, 15), QTime(12, 0)), parent);
            }),
            Value([](QWidget* widget) { return static_cast<QDateTimeEdit*>(widget)->text(); }));
    }

    void wheelScrollsTheForm() {
        QFETCH(Make, make);
        QFETCH(Value, value);
        QFETCH(bool, focused);
        Form form(make);
        QVERIFY(QTest::qWaitForWindowActive(&form.area));
        // A click or Tab focuses it; the wheel alone does not.
        QCOMPARE(form.control->focusPolicy(), Qt::StrongFocus);

        // In the unfocused rows the line edit takes the focus, so the control is certain not to
        // have it.
        QWidget* focus = focused ? form.control : static_cast<QWidget*>(form.other);
        focus->setFocus();
        QVERIFY(focus->hasFocus());
        const QString before = value(form.control);
        form.wheel();
        QCOMPARE(value(form.control), before);
        QCOMPARE(form.control->hasFocus(), focused);
        // Together with the unchanged value this proves that the notch reached the area; a control
        // that merely swallowed the wheel would fail here.
        QVERIFY(form.scrolled() > 0);

        // The key step also shows that the value function can notice a change, without which the
        // comparison above would prove little.
        form.control->setFocus();
        QTest::keyClick(form.control, Qt::Key_Up);
        QVERIFY(value(form.control) != before);
    }

    void laterControlsFollowTheRule() {
        // A control made after the look was set up, and focused by nothing.
        Form form([](QWidget* parent) {
            auto* box = new QComboBox(parent);
            box->addItems({QStringLiteral("一"), QStringLiteral("二")});
            return box;
        });
        QVERIFY(QTest::qWaitForWindowExposed(&form.area));
        auto* late = new QSpinBox(form.area.widget());
        late->setValue(5);
        // A child added to a parent that is already visible stays hidden until it is shown.
        late->show();
        QCOMPARE(late->focusPolicy(), Qt::StrongFocus);
        // wheel() aims at and sends to this pointer, so from here on the notch goes to the late
        // spin box.
        form.control = late;
        form.wheel();
        QCOMPARE(late->value(), 5);
    }
};

QTEST_MAIN(WheelGuardTest)
#include "tst_wheelguard.moc"
