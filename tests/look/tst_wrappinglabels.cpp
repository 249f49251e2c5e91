#include "look/fonts.h"
#include "look/kit.h"
#include "look/plainmessage.h"

#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>

// The kit's wrapping label: outside text in the given font and colour, read
// as plain text, that breaks inside a word wider than its width instead of
// widening the page.
class WrappingLabelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void longWordBreaksInside() {
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        const QString word = QStringLiteral("<b>") + QString(120, u'W') + QStringLiteral("</b>");
        QLabel* label = makeWrappingLabel(word, Fonts::system(14), QColor(0xD9, 0x3B, 0x30), &page);
        column->addWidget(label);
        page.resize(240, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QCOMPARE(label->text(), word);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->font().pixelSize(), 14);
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0xD9, 0x3B, 0x30));
        QVERIFY(label->minimumSizeHint().width() < 100);
        QVERIFY(page.minimumSizeHint().width() <= 240);
        QVERIFY(label->width() <= 240);
        // The word goes on over several lines.
        QVERIFY(label->height() >= 3 * QFontMetrics(label->font()).height());
    }

    // A message naming something long (a category, a printer) keeps the
    // measure of an ordinary message, however long the name and whichever
    // of its texts names it; both texts stay whole.
    void messageKeepsItsMeasure_data() {
        QTest::addColumn<bool>("inDetail");
        QTest::newRow("in the text") << false;
        QTest::newRow("in the informative text") << true;
    }
    void messageKeepsItsMeasure() {
        QFETCH(bool, inDetail);
        const QString named =
            QStringLiteral("「") + QString(200, u'W') + QStringLiteral("」里的切片会移到「未分类」。");
        QMessageBox box;
        PlainMessage::setTexts(&box, inDetail ? QStringLiteral("移除分类？") : named,
                               inDetail ? named : QString());
        box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QVERIFY2(box.width() <= 560, qPrintable(QString::number(box.width())));
        auto* shown = box.findChild<QLabel*>(inDetail ? QStringLiteral("messageDetail")
                                                      : QStringLiteral("messageText"));
        QVERIFY(shown && shown->isVisible());
        QCOMPARE(shown->text(), named);
        QCOMPARE(shown->textFormat(), Qt::PlainText);
    }
};

QTEST_MAIN(WrappingLabelsTest)
#include "tst_wrappinglabels.moc"
