/*
 * Pins down how swap options are written to and read from JSON, how a plate derives its names and
 * identity, and how strictly number and UUID texts are parsed. Qt Test calls the private slots on
 * one object that has no fields, so no test relies on another having run. A slot ending in _data
 * fills a table, and the slot of the same name then runs once per row, fetching columns by name.
 * Rejected JSON and unencodable numbers are expected to surface as PlateError.
 */
#include "composer/json.h"
#include "composer/plate.h"
#include "composer/swapoptions.h"

#include <QtTest>

class RecordsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultSwapOptionsEncoding()
    {
        // QJsonObject returns its keys sorted, so the expected list is alphabetical. The exact
        // match also proves that unset optionals such as bedTarget are left out, not written as
        // null.
        const QJsonObject object = SwapOptions().toJson().toObject();
        QCOMPARE(object.keys(), (QStringList{"finalSwap", "profile", "skipHeadDetection"}));
        QCOMPARE(object.value("profile").toString(), QString("rzt01-electric"));
        // The fallback passed to toBool is the opposite of the expected value, so a missing or
        // non-boolean entry fails here too.
        QCOMPARE(object.value("finalSwap").toBool(true), false);
        QCOMPARE(object.value("skipHeadDetection").toBool(false), true);
    }

    void swapOptionsDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::newRow("minimal") << QByteArray(R"({"profile":"rzt01-mechanical","finalSwap":true})") << true;
        QTest::newRow("no finalSwap") << QByteArray(R"({"profile":"rzt01-mechanical"})") << false;
        QTest::newRow("null finalSwap") << QByteArray(R"({"profile":"rzt01-mechanical","finalSwap":null})") << false;
        // Differs from a valid profile only in letter case, so matching must be case-sensitive.
        QTest::newRow("unknown profile") << QByteArray(R"({"profile":"RZT01-electric","finalSwap":true})") << false;
        QTest::newRow("fractional bed") << QByteArray(R"({"profile":"rzt01-electric","finalSwap":true,"bedTarget":1.5})")
                                        << false;
        QTest::newRow("string wait") << QByteArray(R"({"profile":"rzt01-electric","finalSwap":true,"waitSeconds":"5"})")
                                     << false;
        QTest::newRow("unknown key ignored")
            << QByteArray(R"({"profile":"rzt01-electric","finalSwap":false,"extra":[1]})") << true;
    }

    void swapOptionsDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        try {
            const auto options = Json::decodeDocument<SwapOptions>(json);
            QVERIFY(ok);
            // No accepted row carries these optional keys, so they must stay unset after decoding.
            QVERIFY(!options.bedTarget);
            QVERIFY(!options.waitSeconds);
            QVERIFY(!options.skipHeadDetection);
            // An absent skipHeadDetection still takes effect as true.
            QVERIFY(options.skipsHeadDetection());
        } catch (const PlateError& error) {
            QVERIFY2(!ok, qPrintable(error.message()));
            QVERIFY(error.message().startsWith("数据无法读取"));
        }
    }

    void absentAndStoredTrueDiffer()
    {
        SwapOptions stored;
        SwapOptions absent = stored;
        // A default object stores true explicitly; after the reset both behave alike but compare
        // unequal, and the round trip must keep the absence.
        absent.skipHeadDetection.reset();
        QVERIFY(stored != absent);
        QCOMPARE(Json::decodeDocument<SwapOptions>(Json::encodeDocument(absent)), absent);
        SwapOptions full(Profile::mechanical, true, 60, 30, false);
        QCOMPARE(Json::decodeDocument<SwapOptions>(Json::encodeDocument(full)), full);
    }

    void nonFiniteNumbersAreNeverWritten()
    {
        // JSON has no notation for NaN or infinity, so encoding must throw.
        QVERIFY_THROWS_EXCEPTION(PlateError, Json::encode(std::numeric_limits<double>::quiet_NaN()));
        QVERIFY_THROWS_EXCEPTION(PlateError, Json::encode(std::numeric_limits<double>::infinity()));
    }

    void plateIdentity()
    {
        Plate plate(std::nullopt, QUrl::fromLocalFile("/a/b.gcode.3mf"), 3, 0, 0, {}, {}, {});
        QCOMPARE(plate.id(), QString("/a/b.gcode.3mf#3"));
        QCOMPARE(plate.filename(), QString("b"));
        QCOMPARE(plate.gcodeName(), QString("Metadata/plate_3.gcode"));
        // An empty display name still wins over the name taken from the path, so the result is
        // empty, not "b".
        plate.displayName = QString();
        QCOMPARE(plate.filename(), QString());
        Plate bare(std::nullopt, QUrl::fromLocalFile("/a/noext"), 1, 0, 0, {}, {}, {});
        QCOMPARE(bare.filename(), QString("noext"));
        const QUuid id = QUuid::createUuid();
        // Once set, the queue ID replaces the path#index form.
        bare.queueID = id;
        QCOMPARE(bare.id(), id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(Filament{}.color(), QString());
    }

    void strictNumberTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<bool>("decimal");
        QTest::newRow("digits") << "310" << true << true;
        QTest::newRow("signed") << "-5" << true << true;
        QTest::newRow("fraction") << "3.75" << false << true;
        QTest::newRow("blank around") << " 3" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("nan") << "nan" << false << false;
        QTest::newRow("inf") << "inf" << false << false;
        QTest::newRow("hex") << "0x10" << false << false;
    }

    void strictNumberTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, whole);
        QFETCH(bool, decimal);
        QCOMPARE(Json::parseWholeNumber(text).has_value(), whole);
        QCOMPARE(Json::parseDecimal(text).has_value(), decimal);
    }

    void uuidTextIsUpperCaseAndReadsEitherCase()
    {
        const QUuid id = QUuid::createUuid();
        const QString upper = Json::uuidText(id);
        QCOMPARE(upper, upper.toUpper());
        // 32 hex digits plus 4 hyphens, without braces.
        QCOMPARE(upper.size(), 36);
        QCOMPARE(Json::parseUuid(upper.toLower()), std::optional<QUuid>(id));
        QVERIFY(!Json::parseUuid("{" + upper + "}"));
    }
};

QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
