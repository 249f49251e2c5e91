/*
 * Checks how an export receipt goes to JSON and back, and what it computes from its items. The
 * decoding rows feed hand-written JSON to the decoder; accepted rows are then encoded and decoded
 * again, so reader and writer have to agree. The remaining tests build receipts in memory to pin
 * down the written keys, the derived counts and paths, and the refusal of a date JSON can't hold.
 * Rejections surface as PlateError.
 */
#include "composer/platerror.h"
#include "data/exportreceipt.h"

#include <QtTest>

namespace {

const QByteArray item = R"({"id":1,"name":"Box.gcode.3mf","plate":2,"count":3})";

// The extra text is spliced in right after the items array, so it has to be empty or begin with
// its own comma.
QByteArray receiptWith(const QByteArray& extra, const QByteArray& items = "[" + item + "]") {
    return R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","path":"/out/a.gcode.3mf","generatedAt":800000000.5,)"
           R"("profile":"电控 RZT01","swaps":2,"items":)" +
           items + extra + "}";
}

} // namespace

class ExportReceiptTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decoding_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        QTest::newRow("minimal, lower-case id") << receiptWith("") << true;
        QTest::newRow("opened and printed")
            << receiptWith(R"(,"openedAt":800000100,"printedAt":800000200)") << true;
        QTest::newRow("null optionals") << receiptWith(R"(,"openedAt":null,"printedAt":null)") << true;
        QTest::newRow("no items key")
            << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","path":"/a",)"
                          R"("generatedAt":1,"profile":"p","swaps":0})")
            << false;
        QTest::newRow("empty items") << receiptWith("", "[]") << true;
        // A swap count has to be whole: 1.5 is a valid JSON number but is refused.
        QTest::newRow("fractional swaps")
            << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","path":"/a","generatedAt":1,)"
                          R"("profile":"p","swaps":1.5,"items":[]})")
            << false;
        QTest::newRow("date as text") << receiptWith(R"(,"openedAt":"800000100")") << false;
        QTest::newRow("item without count") << receiptWith("", R"([{"id":1,"name":"a","plate":1}])") << false;
        // 4294967296 is 2 to the 32nd, which would wrap to 0 if it were cut down to 32 bits.
        QTest::newRow("count beyond int")
            << receiptWith("", R"([{"id":1,"name":"a","plate":1,"count":4294967296}])") << false;
        QTest::newRow("preview base64")
            << receiptWith("", R"([{"id":1,"name":"a","plate":1,"count":1,"preview":"iVBO"}])") << true;
        QTest::newRow("preview not base64")
            << receiptWith("", R"([{"id":1,"name":"a","plate":1,"count":1,"preview":"!!"}])") << false;
        QTest::newRow("bad uuid") << QByteArray(R"({"id":"6F9619FF","path":"/a","generatedAt":1,)"
                                                R"("profile":"p","swaps":0,"items":[]})")
                                  << false;
    }

    void decoding() {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        try {
            const ExportReceipt receipt = Json::decodeDocument<ExportReceipt>(json);
            // Reached only when decoding didn't throw, so a row expected to fail is caught here.
            QVERIFY(ok);
            QCOMPARE(Json::decodeDocument<ExportReceipt>(Json::encodeDocument(receipt)), receipt);
            // Compared as a QUuid, so the lower-case input doesn't matter. One id fits all
            // accepted rows because they all come from receiptWith.
            QCOMPARE(receipt.id, QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
        } catch (const PlateError& error) {
            QVERIFY2(!ok, qPrintable(error.message()));
        }
    }

    void encodingLeavesAbsentOut() {
        ExportReceipt receipt(QUuid::createUuid(), QStringLiteral("/out/盒子.gcode.3mf"), 1.25,
                              QStringLiteral("机械"), 0,
                              {ExportReceipt::Item(1, QStringLiteral("a.3mf"), 1, 1)});
        QJsonObject object = receipt.toJson().toObject();
        // QJsonObject returns its keys sorted, hence the alphabetical list. openedAt and printedAt
        // were not set and must not appear, not even as null.
        QCOMPARE(object.keys(), (QStringList{"generatedAt", "id", "items", "path", "profile", "swaps"}));
        QCOMPARE(object.value("id").toString(), receipt.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(object.value("items").toArray().at(0).toObject().keys(),
                 (QStringList{"count", "id", "name", "plate"}));

        // Empty bytes and a zero date are values, not absence, so both have to survive the round
        // trip.
        receipt.items.front().preview = QByteArray();
        receipt.openedAt = 0;
        const ExportReceipt back = Json::decodeDocument<ExportReceipt>(Json::encodeDocument(receipt));
        QCOMPARE(back, receipt);
        QCOMPARE(back.items.front().preview, std::optional<QByteArray>(QByteArray()));
        QVERIFY(back.openedAt);
    }

    void derivedValues() {
        ExportReceipt receipt(QUuid::createUuid(), QStringLiteral("/out/批次 1/x.gcode.3mf"), 0, {}, 0, {});
        QCOMPARE(receipt.plateCount(), qint64(0));
        QCOMPARE(receipt.filename(), QStringLiteral("x.gcode.3mf"));
        QCOMPARE(receipt.url().toLocalFile(), receipt.path);
        receipt.items = {ExportReceipt::Item(1, "a", 1, 2), ExportReceipt::Item(2, "b", 1, 1),
                         ExportReceipt::Item(3, "c", 2, 3)};
        QCOMPARE(receipt.plateCount(), qint64(6));
        // The counts add up to 2 + 1 + 3 = 6 and passing false gives one less; for an empty list
        // the result stays at 0 rather than -1.
        QCOMPARE(ExportReceipt::swapCount(receipt.items, false), 5);
        QCOMPARE(ExportReceipt::swapCount(receipt.items, true), 6);
        QCOMPARE(ExportReceipt::swapCount({}, false), 0);
        QCOMPARE(ExportReceipt::swapCount({}, true), 0);
    }

    void nonFiniteDatesAreNeverWritten() {
        // JSON has no notation for infinity, so encoding has to throw rather than write a date
        // that couldn't be read back.
        ExportReceipt receipt(QUuid::createUuid(), "/a", std::numeric_limits<double>::infinity(), "p", 0, {});
        QVERIFY_THROWS_EXCEPTION(PlateError, Json::encodeDocument(receipt));
    }
};

QTEST_GUILESS_MAIN(ExportReceiptTest)
#include "tst_exportreceipt.moc"
