/*
 * Checks that counts and texts survive Json::encodeDocument followed by Json::decodeDocument, and
 * that decoding refuses a count that is not a whole number within qint64. Texts are tried as array
 * elements and as map keys, since both have to be restored. The refused documents are written by
 * hand, because encoding a qint64 could not produce them.
 */
#include "composer/json.h"
#include "composer/platerror.h"

#include <QtTest>

#include <limits>
#include <map>

namespace {

using Counts = std::map<QString, qint64>;
using Texts = std::vector<QString>;

const QChar bom(0xFEFF);

} // namespace

// Reading after writing gives back what was written, for every count a
// record can hold and every text, in both layouts of the documents.
class JsonCodecTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countsRoundTrip_data() {
        QTest::addColumn<qint64>("count");
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min();
        QTest::newRow("one above the smallest") << std::numeric_limits<qint64>::min() + 1;
        QTest::newRow("largest") << std::numeric_limits<qint64>::max();
        QTest::newRow("zero") << qint64(0);
        QTest::newRow("minus one") << qint64(-1);
        // 2^53 + 1 = 9007199254740993 has no exact double: a detour through one would give
        // 9007199254740992.
        QTest::newRow("beyond exact doubles") << (qint64(1) << 53) + 1;
        QTest::newRow("beyond exact doubles, negative") << -((qint64(1) << 53) + 1);
    }

    void countsRoundTrip() {
        QFETCH(qint64, count);
        const Counts counts{{"stock", count}};
        for (const auto format : {QJsonDocument::Compact, QJsonDocument::Indented})
            QCOMPARE(Json::decodeDocument<Counts>(Json::encodeDocument(counts, format)), counts);
    }

    void textsRoundTrip_data() {
        QTest::addColumn<QString>("text");
        // A UTF-8 reader may take a leading U+FEFF for an encoding mark and drop it; here it is
        // part of the text.
        QTest::newRow("byte order mark first") << bom + QString("Stand");
        QTest::newRow("byte order mark alone") << QString(bom);
        QTest::newRow("two byte order marks") << QString(bom) + bom;
        QTest::newRow("byte order mark inside") << "支" + QString(bom) + "架";
        QTest::newRow("byte order mark last") << "Stand" + QString(bom);
        // Six plain characters, from the backslash to the last f, that must not come back as the
        // single character U+FEFF.
        QTest::newRow("escape text") << QString("\\ufeff");
        QTest::newRow("other characters") << QString("齿轮 \"1\"\n\t\\ \u00e9 \U0001F600");
    }

    void textsRoundTrip() {
        QFETCH(QString, text);
        const Texts texts{text, "x"};
        const Counts keyed{{text, 1}};
        for (const auto format : {QJsonDocument::Compact, QJsonDocument::Indented}) {
            QCOMPARE(Json::decodeDocument<Texts>(Json::encodeDocument(texts, format)), texts);
            QCOMPARE(Json::decodeDocument<Counts>(Json::encodeDocument(keyed, format)), keyed);
        }
    }

    // The exact-integer rule still holds at the edges.
    void refusedCounts_data() {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("fraction") << QByteArray(R"({"stock":1.5})");
        // 2^63, one above the largest qint64; it must not be clamped or wrapped.
        QTest::newRow("beyond the largest") << QByteArray(R"({"stock":9223372036854775808})");
        QTest::newRow("far beyond") << QByteArray(R"({"stock":1e300})");
        QTest::newRow("text") << QByteArray(R"({"stock":"1"})");
    }

    void refusedCounts() {
        QFETCH(QByteArray, document);
        QVERIFY_THROWS_EXCEPTION(PlateError, Json::decodeDocument<Counts>(document));
    }
};

QTEST_GUILESS_MAIN(JsonCodecTest)
#include "tst_jsoncodec.moc"
