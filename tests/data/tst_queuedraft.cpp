/*
 * Pins down how QueueDraft is read from JSON, written back and validated. The helpers splice JSON
 * text by hand, so the tables can hold shapes an encoder would not produce. decoding() feeds that
 * text to Json::decodeDocument and round-trips what is accepted, while validation() runs each row
 * list through both QueueDraft::validate overloads, one taking a set of ids and one a
 * SliceCatalog, and expects the same answer. Failures arrive as PlateError, whose message text is
 * what the validation tests compare.
 */
#include "composer/platerror.h"
#include "data/queuedraft.h"

#include <QtTest>

namespace {

const QString invalid = QStringLiteral("队列引用了无效的打印盘。");
const QUuid known = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
const QByteArray options = R"("options":{"profile":"rzt01-electric","finalSwap":false})";

QByteArray draftWithRows(const QByteArray& rows) {
    return "{\"rows\":[" + rows + "]," + options + "}";
}

// The slice text goes in verbatim, without escaping or UUID parsing, which lets a table pass a
// braced id or one in lower case.
QByteArray row(const QByteArray& slice, int plate, int copies) {
    return "{\"slice\":\"" + slice + "\",\"plate\":" + QByteArray::number(plate) +
           ",\"copies\":" + QByteArray::number(copies) + "}";
}

// Folds both results of validate into one string, "ok" or the error's message, so a table needs a
// single expected column. An exception of another type is not caught here.
QString outcome(const QByteArray& bytes, const QSet<QUuid>& ids) {
    try {
        QueueDraft::validate(bytes, ids);
        return QStringLiteral("ok");
    } catch (const PlateError& error) {
        return error.message();
    }
}

} // namespace

class QueueDraftTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decoding_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("ok");
        const QByteArray goodRow = row("6f9619ff-8b86-d011-b42d-00c04fc964ff", 2, 3);
        QTest::newRow("no rows") << QByteArray("{" + options + "}") << false;
        QTest::newRow("null rows") << QByteArray("{\"rows\":null," + options + "}") << false;
        QTest::newRow("no options") << QByteArray("{\"rows\":[]}") << false;
        QTest::newRow("empty rows") << draftWithRows("") << true;
        QTest::newRow("lower-case uuid") << draftWithRows(goodRow) << true;
        QTest::newRow("row without copies")
            << draftWithRows(R"({"slice":"6F9619FF-8B86-D011-B42D-00C04FC964FF","plate":1})") << false;
        QTest::newRow("fractional plate")
            << draftWithRows(R"({"slice":"6F9619FF-8B86-D011-B42D-00C04FC964FF","plate":1.5,"copies":1})")
            << false;
        QTest::newRow("copies as text")
            << draftWithRows(R"({"slice":"6F9619FF-8B86-D011-B42D-00C04FC964FF","plate":1,"copies":"2"})")
            << false;
        // QUuid::fromString itself accepts braces, so the decoder has to refuse this form by a
        // check of its own.
        QTest::newRow("braced uuid") << draftWithRows(row("{6F9619FF-8B86-D011-B42D-00C04FC964FF}", 1, 1))
                                     << false;
        QTest::newRow("plan fields")
            << QByteArray("{\"rows\":[]," + options +
                          R"(,"printer":"A1-2","planID":"6f9619ff-8b86-d011-b42d-00c04fc964ff","batch":2})")
            << true;
        // Null counts as absent for printer, planID and batch, whereas null for rows is refused
        // above.
        QTest::newRow("null optionals")
            << QByteArray("{\"rows\":[]," + options + R"(,"printer":null,"planID":null,"batch":null})")
            << true;
        QTest::newRow("batch as text") << QByteArray("{\"rows\":[]," + options + R"(,"batch":"2"})") << false;
        QTest::newRow("not an object") << QByteArray("[]") << false;
        QTest::newRow("not json") << QByteArray("{\"rows\":") << false;
    }

    void decoding() {
        QFETCH(QByteArray, json);
        QFETCH(bool, ok);
        try {
            const QueueDraft draft = Json::decodeDocument<QueueDraft>(json);
            QVERIFY(ok);
            // Whatever decoded must survive a round trip unchanged.
            QCOMPARE(Json::decodeDocument<QueueDraft>(Json::encodeDocument(draft)), draft);
            for (const auto& r : draft.rows)
                QCOMPARE(r.slice, known);
        } catch (const PlateError& error) {
            QVERIFY2(!ok, qPrintable(error.message()));
        }
    }

    void encodingKeepsAbsentAndEmptyApart() {
        QueueDraft handMade({QueueDraft::Row(known, 1, 2)}, SwapOptions());
        const QJsonObject object = handMade.toJson().toObject();
        // QJsonObject returns its keys sorted, hence the alphabetical lists. The unset printer,
        // planID and batch must leave no key behind, not even one with a null value.
        QCOMPARE(object.keys(), (QStringList{"options", "rows"}));
        const QJsonObject rowObject = object.value("rows").toArray().at(0).toObject();
        // Ids are written in upper case without braces, unlike QUuid::toString's default of lower
        // case with braces.
        QCOMPARE(rowObject.value("slice").toString(), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
        QCOMPARE(rowObject.keys(), (QStringList{"copies", "plate", "slice"}));

        QueueDraft fromPlan = handMade;
        // An empty string and, below, a zero batch are values, not absence; an encoder that tested
        // for emptiness would drop them and the round trip would differ.
        fromPlan.printer = QString();
        fromPlan.planID = known;
        fromPlan.batch = 0;
        QVERIFY(fromPlan != handMade);
        const QueueDraft back = Json::decodeDocument<QueueDraft>(Json::encodeDocument(fromPlan));
        QCOMPARE(back, fromPlan);
        // A null and an empty QString compare equal, so this tells a present name from
        // std::nullopt and nothing finer.
        QCOMPARE(back.printer, std::optional<QString>(QString()));
    }

    void rowOrderMatters() {
        const QUuid other = QUuid::createUuid();
        QueueDraft a({QueueDraft::Row(known, 1, 1), QueueDraft::Row(other, 1, 1)}, SwapOptions());
        QueueDraft b({QueueDraft::Row(other, 1, 1), QueueDraft::Row(known, 1, 1)}, SwapOptions());
        QVERIFY(a != b);
    }

    void validation_data() {
        QTest::addColumn<QByteArray>("rows");
        QTest::addColumn<bool>("emptyCatalog");
        QTest::addColumn<QString>("result");
        const QByteArray id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
        const QString ok = QStringLiteral("ok");
        QTest::newRow("no rows, empty catalogue") << QByteArray() << true << ok;
        QTest::newRow("rows, empty catalogue") << row(id, 1, 1) << true << invalid;
        QTest::newRow("copies 1") << row(id, 1, 1) << false << ok;
        QTest::newRow("copies 99") << row(id, 1, 99) << false << ok;
        QTest::newRow("copies 0") << row(id, 1, 0) << false << invalid;
        QTest::newRow("copies 100") << row(id, 1, 100) << false << invalid;
        QTest::newRow("plate 0") << row(id, 0, 1) << false << invalid;
        QTest::newRow("plate -1") << row(id, -1, 1) << false << invalid;
        // Plates start at 1, but 5000 is not too high: it passes with bare ids and with catalogue
        // entries that set nothing but an id.
        QTest::newRow("large plate") << row(id, 5000, 1) << false << ok;
        // The second id is well formed but in neither source, and the good row before it shows
        // that checking goes on past the first row.
        QTest::newRow("unknown slice after a good row")
            << row(id, 1, 1) + "," + row("00000000-0000-0000-0000-000000000001", 1, 1) << false << invalid;
    }

    void validation() {
        QFETCH(QByteArray, rows);
        QFETCH(bool, emptyCatalog);
        QFETCH(QString, result);
        const QSet<QUuid> ids = emptyCatalog ? QSet<QUuid>() : QSet<QUuid>{known, QUuid::createUuid()};
        QCOMPARE(outcome(draftWithRows(rows), ids), result);

        SliceCatalog catalog;
        for (const QUuid& id : ids) {
            SavedSlice entry;
            entry.id = id;
            catalog.entries.push_back(entry);
        }
        QString viaCatalog = QStringLiteral("ok");
        try {
            QueueDraft::validate(draftWithRows(rows), catalog);
        } catch (const PlateError& error) {
            viaCatalog = error.message();
        }
        QCOMPARE(viaCatalog, result);
    }

    void validationPassesDecodingErrorsThrough() {
        // Options are missing, so decoding fails before ids matter; the caller must get the
        // decoder's message, not the one for an invalid reference.
        const QString message = outcome("{\"rows\":[]}", {known});
        QVERIFY(message != invalid);
        QVERIFY(message.startsWith(QStringLiteral("数据无法读取")));
    }
};

QTEST_GUILESS_MAIN(QueueDraftTest)
#include "tst_queuedraft.moc"
