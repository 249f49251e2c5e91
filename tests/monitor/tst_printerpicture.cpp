/*
 * Checks how a chosen model, a reported model and a printer's name are reduced to a picture key,
 * and that the keys lead to images that load. A choice other than 自动 decides alone. With 自动 the
 * reported model is tried first and the name only if that matches nothing. An empty key stands for
 * no match, and its picture is the logo.
 */
#include "look/monitorlogo.h"
#include "monitor/printerpicture.h"

#include <QImageReader>
#include <QtTest>

class PrinterPictureTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void key_data() {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<std::optional<QString>>("reported");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        const std::optional<QString> none;
        QTest::newRow("alias N2S") << "自动" << std::optional<QString>("N2S") << ""
                                   << "a1";
        QTest::newRow("alias N1") << "自动" << std::optional<QString>("N1") << ""
                                  << "a1mini";
        QTest::newRow("alias C11") << "自动" << std::optional<QString>("C11") << ""
                                   << "p1";
        // The normalised name contains both A1 and A1MINI, so the longer model has to be tried
        // first or the mini would get the A1 picture.
        QTest::newRow("name with mini before A1") << "自动" << none << "A1 mini 2号"
                                                  << "a1mini";
        QTest::newRow("reported matches nothing, name decides")
            << "自动" << std::optional<QString>("Q9") << "P1S 车间"
            << "p1";
        QTest::newRow("selection alone decides") << "A1" << std::optional<QString>("P1S") << "X1"
                                                 << "a1";
        // A choice without a picture gives an empty key; the reported X1C is not used in its
        // place.
        QTest::newRow("maker entry") << "Mervik" << std::optional<QString>("X1C") << "X1"
                                     << "";
        QTest::newRow("selection matching nothing") << "K9" << std::optional<QString>("X1C") << ""
                                                    << "";
        QTest::newRow("containment") << "X1 Carbon" << none << ""
                                     << "x1";
        QTest::newRow("reported X1C") << "自动" << std::optional<QString>("X1C") << ""
                                      << "x1";
        QTest::newRow("reported H2D") << "自动" << std::optional<QString>("H2D") << ""
                                      << "h2";
        QTest::newRow("punctuation goes") << "自动" << none << "p1s-combo"
                                          << "p1";
        QTest::newRow("nothing anywhere") << "自动" << none << "车间一号"
                                          << "";
    }

    void key() {
        QFETCH(QString, selection);
        QFETCH(std::optional<QString>, reported);
        QFETCH(QString, name);
        QFETCH(QString, key);
        QCOMPARE(PrinterPicture::key(selection, reported, name), key);
    }

    void normalisingKeepsEveryScript() {
        // Spaces and punctuation go and letters become upper case, but 号 is a letter to Unicode
        // and stays.
        QCOMPARE(PrinterPicture::normalised(QStringLiteral("A1 mini 2号")), QStringLiteral("A1MINI2号"));
        QCOMPARE(PrinterPicture::normalised(QStringLiteral("P1S-Combo.")), QStringLiteral("P1SCOMBO"));
    }

    void modelsInPickerOrder() {
        QCOMPARE(PrinterPicture::models().size(), 12);
        QCOMPARE(PrinterPicture::models().first(), QStringLiteral("自动"));
        QCOMPARE(PrinterPicture::models().last(), QStringLiteral("Mervik"));
    }

    // Every key names a picture that ships, and so does the logo.
    void everyResourceLoads() {
        // Skips the first and last entries, 自动 and Mervik, which lead to no key of their own here.
        // With 12 models, i runs from 1 to 10.
        for (qsizetype i = 1; i + 1 < PrinterPicture::models().size(); ++i) {
            const QString key = PrinterPicture::key(PrinterPicture::models().at(i), std::nullopt, QString());
            QVERIFY2(!key.isEmpty(), qPrintable(PrinterPicture::models().at(i)));
            QImageReader reader(PrinterPicture::resourcePath(key));
            QVERIFY2(!reader.read().isNull(), qPrintable(key));
        }
        QVERIFY(MonitorLogo::image());
        QVERIFY(!MonitorLogo::image()->isNull());
        // Equal addresses show that each call returns the same stored image and does not load a
        // new one.
        QCOMPARE(&MonitorLogo::image(), &MonitorLogo::image());
    }

    void unknownKeyFallsBackToTheLogo() {
        const std::optional<QImage> picture = PrinterPicture::image(QString());
        QVERIFY(picture);
        QCOMPARE(*picture, *MonitorLogo::image());
        // Without this, a function that returned the logo for every key would also pass.
        QVERIFY(*PrinterPicture::image(QStringLiteral("x1")) != *MonitorLogo::image());
    }
};

QTEST_GUILESS_MAIN(PrinterPictureTest)
#include "tst_printerpicture.moc"
