#include "look/followcontent.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

// A scroll area around a form is no Tab stop of its own; Tab and Backtab
// from outside it bring the next field into view, while focus from the
// mouse or the program leaves the form where it is.
class TabFocusFollowTest : public QObject {
    Q_OBJECT

    struct Form {
        QWidget window;
        QPushButton* above = new QPushButton(QStringLiteral("上"), &window);
        QScrollArea* scroll = new QScrollArea(&window);
        QPushButton* below = nullptr;
        QList<QLineEdit*> fields;

        Form() {
            auto* content = new QWidget;
            auto* rows = new QVBoxLayout(content);
            for (int i = 0; i < 30; ++i) {
                fields << new QLineEdit(content);
                fields.back()->setAccessibleName(QStringLiteral("字段 %1").arg(i));
                rows->addWidget(fields.back());
            }
            scroll->setWidget(content);
            scroll->setWidgetResizable(true);
            // Made last, it comes after the fields in the Tab order.
            below = new QPushButton(QStringLiteral("下"), &window);
            auto* column = new QVBoxLayout(&window);
            column->addWidget(above);
            column->addWidget(scroll);
            column->addWidget(below);
            followTabFocus(scroll);
            window.resize(300, 300);
            window.show();
            // No window manager under Xvfb activates it.
            window.activateWindow();
        }

        bool inView(QWidget* field) const {
            const QRect shown(field->mapTo(scroll->viewport(), QPoint()), field->size());
            return scroll->viewport()->rect().contains(shown);
        }
    };

private Q_SLOTS:
    void tabBringsTheFieldIntoView() {
        Form form;
        QVERIFY(QTest::qWaitForWindowActive(&form.window));
        QVERIFY(!(form.scroll->focusPolicy() & Qt::TabFocus));

        // Backtab from below the form: the last field, scrolled to.
        form.below->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(form.below, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), form.fields.last());
        QVERIFY(form.inView(form.fields.last()));

        // Tab from above it: the first field, scrolled back to.
        form.above->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(form.above, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.fields.first());
        QVERIFY(form.inView(form.fields.first()));

        // Focus given otherwise moves nothing.
        const int at = form.scroll->verticalScrollBar()->value();
        form.fields[20]->setFocus(Qt::MouseFocusReason);
        QCOMPARE(form.scroll->verticalScrollBar()->value(), at);
    }
};

QTEST_MAIN(TabFocusFollowTest)
#include "tst_tabfocusfollow.moc"
