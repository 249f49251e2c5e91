#include "look/fonts.h"
#include "look/kit.h"

#include <QLabel>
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
};

QTEST_MAIN(WrappingLabelsTest)
#include "tst_wrappinglabels.moc"
