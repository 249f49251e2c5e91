/*
 * Checks how a swatch's hex text becomes a drawn colour, and how the row of colour chips picks,
 * orders and lays out its swatches. The colour checks are table driven: Qt Test runs tint() once
 * per row of tint_data(). The chip checks build the widget inside a shown host with a layout,
 * because visibility and size hints settle only there. Both chip tests use identifiers missing
 * from the palette, first mixed with known ones and then alone.
 */
#include "catalog/filamenttint.h"
#include "catalog/views/filamentcolors.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QtTest>

// The swatch colour read from its hex text, and the colour chips.
class FilamentColorsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void tint_data() {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("drawn");
        QTest::newRow("upper case") << "FF8A1F"
                                    << "#ff8a1f";
        QTest::newRow("lower case") << "ff8a1f"
                                    << "#ff8a1f";
        // A leading sign is accepted as part of the number: +FF is 255, which fills just the blue
        // channel.
        QTest::newRow("plus sign") << "+FF"
                                   << "#0000ff";
        QTest::newRow("minus zero") << "-0"
                                    << "#000000";
        // The text is read as a number and its low 24 bits are kept: 0x12345678 becomes 0x345678.
        QTest::newRow("eight digits keep the last six") << "12345678"
                                                        << "#345678";
        // Nine characters, but the value is only 0xFFFFFF, so the limit applies to the value and
        // not to the text length. Compare the nine digits below.
        QTest::newRow("leading zeros do not count") << "000FFFFFF"
                                                    << "#ffffff";
        QTest::newRow("number sign") << "#FF8A1F"
                                     << "#000000";
        QTest::newRow("empty") << ""
                               << "#000000";
        QTest::newRow("0x prefix") << "0xFF"
                                   << "#000000";
        QTest::newRow("leading blank") << " FF"
                                       << "#000000";
        QTest::newRow("trailing blank") << "FF "
                                        << "#000000";
        QTest::newRow("sign alone") << "+"
                                    << "#000000";
        QTest::newRow("minus one") << "-1"
                                   << "#000000";
        // 0xFFFFFFFFF needs 36 bits. It is refused outright and draws black; keeping its last six
        // digits would have given white.
        QTest::newRow("nine digits") << "FFFFFFFFF"
                                     << "#000000";
        QTest::newRow("not a digit") << "FF8A1G"
                                     << "#000000";
        QTest::newRow("full-width digits") << "１２"
                                           << "#000000";
    }

    void tint() {
        QFETCH(QString, hex);
        QFETCH(QString, drawn);
        // The leading :: is needed, since inside this class the plain name tint finds the test
        // slot instead of the free function.
        const QColor colour =
            ::tint(FilamentSwatch{QStringLiteral("x"), QStringLiteral("f"), QStringLiteral("n"), hex});
        QCOMPARE(colour.name(), drawn);
        QCOMPARE(colour.alpha(), 255);
    }

    void chipsSkipUnknownIdentifiers() {
        FilamentPalette palette;
        palette.rename(QStringLiteral("red"), QStringLiteral("大红"));
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto* chips = new FilamentColors(
            {QStringLiteral("red"), QStringLiteral("gone"), QStringLiteral("black"), QStringLiteral("red")},
            palette, &host);
        column->addWidget(chips);
        host.show();
        QCOMPARE(chips->swatches().size(), size_t(3));
        QCOMPARE(chips->swatches()[0].id, QStringLiteral("red"));
        QCOMPARE(chips->swatches()[1].id, QStringLiteral("black"));
        QStringList tips;
        // The tips must match the swatches one for one, so a chip may not contain child widgets of
        // its own.
        for (QWidget* chip : chips->findChildren<QWidget*>())
            tips.append(chip->toolTip());
        QCOMPARE(tips, (QStringList{"大红", "黑色", "大红"}));
        QVERIFY(chips->isVisible());
        // Chips wrap: at the minimum width of two columns they take two rows.
        QVERIFY(chips->heightForWidth(184) > chips->heightForWidth(1000));
    }

    void chipsOfNothingKnownTakeNoSpace() {
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        // Margins and spacing are zeroed so that any height left in the host's size hint could
        // come only from the chips.
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto* chips = new FilamentColors({QStringLiteral("gone")}, FilamentPalette(), &host);
        column->addWidget(chips);
        host.show();
        QVERIFY(chips->swatches().empty());
        // Showing the host also shows children that were not hidden explicitly, so this holds only
        // if the widget hid itself. The layout then leaves it out of the height checked below.
        QVERIFY(chips->isHidden());
        QCOMPARE(host.sizeHint().height(), 0);
    }
};

QTEST_MAIN(FilamentColorsTest)
#include "tst_filamentcolors.moc"
