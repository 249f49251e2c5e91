#include "account/replydecoder.h"
#include "packedbodies.h"
#include "support/testsupport.h"

#include <QtTest>

#include <limits>

using PackedBodies::Framing;
using PackedBodies::gzip;
using PackedBodies::pack;
using Status = ReplyDecoder::Status;

namespace {

constexpr qint64 unbounded = std::numeric_limits<qint64>::max();

// Text that packs well but not to nothing, longer than one round of the
// decoder's output buffer.
QByteArray sampleText(int lines, char tag) {
    QByteArray text;
    for (int i = 0; i < lines; ++i)
        text += "{\"line\":" + QByteArray::number(i) + ",\"tag\":\"" + QByteArray(1 + i % 7, tag) + "\"}\n";
    return text;
}

// A deflate stream made only of empty stored blocks, wrapped as gzip: it
// unpacks to nothing however long it is, and never ends.
QByteArray emptyBlocks(int count) {
    QByteArray stream("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    for (int i = 0; i < count; ++i)
        stream += QByteArray("\x00\x00\x00\xff\xff", 5);
    return stream;
}

// Feeds `body` in pieces of `pieceSize` bytes (all at once for 0) and ends it.
ReplyDecoder decodeAll(const QByteArray& encoding, const QByteArray& body, qsizetype pieceSize) {
    ReplyDecoder decoder(encoding, unbounded, unbounded);
    const qsizetype step = pieceSize > 0 ? pieceSize : std::max<qsizetype>(body.size(), 1);
    for (qsizetype at = 0; at < body.size(); at += step)
        decoder.feed(QByteArrayView(body).sliced(at, std::min(step, body.size() - at)));
    decoder.finish();
    return decoder;
}

} // namespace

// The body a reply meant, whatever coding it came in: read whole or not at
// all, however it is cut into pieces, and never more than its caps allow.
class ReplyDecoderTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsWholeBodiesOnly_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QByteArray>("expected");
        const auto read = [](const char* name, const QByteArray& encoding, const QByteArray& body,
                             const QByteArray& expected) {
            QTest::newRow(name) << encoding << body << Status::Going << expected;
        };
        const auto refuse = [](const char* name, const QByteArray& encoding, const QByteArray& body) {
            QTest::newRow(name) << encoding << body << Status::Broken << QByteArray();
        };

        const QByteArray text = sampleText(1500, 'a');
        const QByteArray other = sampleText(300, 'b');
        const QByteArray member = gzip(text);
        const QByteArray zlib = pack(text, Framing::Zlib);
        const QByteArray raw = pack(text, Framing::Raw);
        QVERIFY(!member.isEmpty() && !zlib.isEmpty() && !raw.isEmpty());

        read("no coding", "", text, text);
        read("identity", " Identity ", text, text);
        read("gzip", "gzip", member, text);
        read("x-gzip", "X-GZIP", member, text);
        read("gzip, two members", "gzip", member + gzip(other), text + other);
        read("gzip, an empty member between two", "gzip", member + gzip({}) + gzip(other), text + other);
        read("gzip, a zlib stream", "gzip", zlib, text);
        read("deflate, zlib", "deflate", zlib, text);
        read("deflate, raw", "deflate", raw, text);
        read("deflate, raw, empty", "deflate", pack({}, Framing::Raw), QByteArray());
        read("deflate, a gzip member", "deflate", member, text);

        // Cut short: broken, never a shorter answer.
        refuse("gzip, nothing", "gzip", QByteArray());
        refuse("deflate, one byte", "deflate", raw.first(1));
        refuse("gzip, cut in the middle", "gzip", member.first(member.size() / 2));
        refuse("gzip, length missing its last byte", "gzip", member.chopped(1));
        refuse("gzip, second member cut", "gzip", member + gzip(other).chopped(3));
        refuse("gzip, second member only begun", "gzip", member + "\x1f\x8b");
        refuse("deflate, zlib missing its check", "deflate", zlib.chopped(2));
        refuse("deflate, raw cut", "deflate", raw.chopped(1));

        // Bytes after the end: broken, padding as much as garbage.
        refuse("gzip, garbage after", "gzip", member + "x");
        refuse("gzip, one zero after", "gzip", member + QByteArray(1, '\0'));
        refuse("gzip, zero padding after", "gzip", member + QByteArray(512, '\0'));
        refuse("deflate, zlib, a zero after", "deflate", zlib + QByteArray(1, '\0'));
        refuse("deflate, two zlib streams", "deflate", zlib + zlib);
        refuse("deflate, raw, a zero after", "deflate", raw + QByteArray(1, '\0'));

        // Damaged or not asked for.
        QByteArray badCheck = member;
        badCheck[badCheck.size() - 8] = char(badCheck[badCheck.size() - 8] ^ 0x01);
        refuse("gzip, wrong check", "gzip", badCheck);
        refuse("gzip, raw deflate", "gzip", raw);
        refuse("br", "br", text);
        refuse("gzip twice", "gzip, gzip", member);
    }

    void readsWholeBodiesOnly() {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        QFETCH(Status, status);
        QFETCH(QByteArray, expected);
        for (const qsizetype pieceSize : {qsizetype(0), qsizetype(1), qsizetype(1000)}) {
            const ReplyDecoder decoder = decodeAll(encoding, body, pieceSize);
            QCOMPARE(decoder.status(), status);
            QCOMPARE(decoder.body(), expected);
        }
    }

    // The piece that takes the unpacked bytes past the cap ends the body at
    // once, across gzip members too; the pieces before it go on.
    void unpackedCapEndsAtOnce_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        const QByteArray zeros(qint64(8) << 20, '\0');
        QTest::newRow("gzip") << QByteArray("gzip") << gzip(zeros);
        QByteArray members;
        for (int i = 0; i < 64; ++i)
            members += gzip(zeros.first(128 << 10));
        QTest::newRow("gzip, many members") << QByteArray("gzip") << members;
        QTest::newRow("deflate, zlib") << QByteArray("deflate") << pack(zeros, Framing::Zlib);
        QTest::newRow("deflate, raw") << QByteArray("deflate") << pack(zeros, Framing::Raw);
        QTest::newRow("identity") << QByteArray() << zeros.first(3 << 20);
    }

    void unpackedCapEndsAtOnce() {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        const qint64 cap = 1 << 20;
        const qsizetype pieceSize = encoding.isEmpty() ? 4096 : 64;
        ReplyDecoder uncapped(encoding, unbounded, unbounded);
        ReplyDecoder capped(encoding, unbounded, cap);
        qsizetype at = 0;
        for (; at < body.size(); at += pieceSize) {
            const QByteArrayView piece =
                QByteArrayView(body).sliced(at, std::min(pieceSize, body.size() - at));
            QCOMPARE(uncapped.feed(piece), Status::Going);
            const Status status = capped.feed(piece);
            QCOMPARE(status, uncapped.body().size() > cap ? Status::TooLarge : Status::Going);
            if (status == Status::TooLarge)
                break;
            QCOMPARE(capped.body().size(), uncapped.body().size());
        }
        QVERIFY(at < body.size());
        QVERIFY(capped.body().isEmpty());
        QCOMPARE(capped.feed(QByteArrayView(body).sliced(at)), Status::TooLarge);
        QCOMPARE(capped.finish(), Status::TooLarge);
    }

    // Gigabytes packed into a few megabytes of gzip members, all in one
    // piece: unpacking stops as soon as the cap is passed, not at the end of
    // the piece.
    void bombInOnePieceStaysSmall() {
        const QByteArray member = gzip(QByteArray(16 << 20, '\0'));
        QVERIFY(!member.isEmpty());
        const QByteArray bomb = member.repeated(256);
        const TestSupport::PeakMemory memory;
        ReplyDecoder decoder("gzip", unbounded, 1 << 20);
        QCOMPARE(decoder.feed(bomb), Status::TooLarge);
        QVERIFY2(memory.growth() < (qint64(64) << 20), qPrintable(QString::number(memory.growth())));
    }

    // The bytes received count on their own: a body that unpacks to little
    // or nothing, or cannot be read at all, still ends at the piece that
    // takes it past the packed cap.
    void packedCapEndsAtOnce_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Status>("before");
        QTest::newRow("identity") << QByteArray("identity") << QByteArray(20000, 'x') << Status::Going;
        QTest::newRow("gzip, empty blocks") << QByteArray("gzip") << emptyBlocks(4000) << Status::Going;
        QTest::newRow("gzip, garbage") << QByteArray("gzip") << QByteArray(20000, 'x') << Status::Broken;
        QTest::newRow("unknown coding") << QByteArray("br") << QByteArray(20000, 'x') << Status::Broken;
    }

    void packedCapEndsAtOnce() {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        QFETCH(Status, before);
        const qint64 cap = 10000;
        const qsizetype pieceSize = 300;
        ReplyDecoder decoder(encoding, cap, unbounded);
        for (qsizetype at = 0; at < body.size(); at += pieceSize) {
            const Status status =
                decoder.feed(QByteArrayView(body).sliced(at, std::min(pieceSize, body.size() - at)));
            QCOMPARE(status, at + pieceSize > cap ? Status::TooLarge : before);
        }
        QCOMPARE(decoder.finish(), Status::TooLarge);
    }

    // A body that reaches a cap exactly is still the answer; one byte more
    // is not.
    void capsHoldTheirLastByte_data() {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("packedCap");
        QTest::addColumn<qint64>("unpackedCap");
        QTest::addColumn<Status>("expected");
        const QByteArray text = sampleText(200, 'c');
        const QByteArray member = gzip(text);
        QTest::newRow("identity at the cap")
            << QByteArray() << text << unbounded << qint64(text.size()) << Status::Going;
        QTest::newRow("identity over the cap")
            << QByteArray() << text << unbounded << qint64(text.size() - 1) << Status::TooLarge;
        QTest::newRow("gzip, unpacked at the cap")
            << QByteArray("gzip") << member << unbounded << qint64(text.size()) << Status::Going;
        QTest::newRow("gzip, unpacked over the cap")
            << QByteArray("gzip") << member << unbounded << qint64(text.size() - 1) << Status::TooLarge;
        QTest::newRow("gzip, packed at the cap")
            << QByteArray("gzip") << member << qint64(member.size()) << unbounded << Status::Going;
        QTest::newRow("gzip, packed over the cap")
            << QByteArray("gzip") << member << qint64(member.size() - 1) << unbounded << Status::TooLarge;
    }

    void capsHoldTheirLastByte() {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        QFETCH(qint64, packedCap);
        QFETCH(qint64, unpackedCap);
        QFETCH(Status, expected);
        ReplyDecoder decoder(encoding, packedCap, unpackedCap);
        decoder.feed(body);
        QCOMPARE(decoder.finish(), expected);
        QCOMPARE(decoder.body().size(), expected == Status::Going ? sampleText(200, 'c').size() : 0);
    }
};

QTEST_GUILESS_MAIN(ReplyDecoderTest)
#include "tst_replydecoder.moc"
