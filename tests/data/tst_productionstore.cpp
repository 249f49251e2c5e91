/*
 * Checks how ProductionStore keeps an account's production book on disk and turns a chosen picture
 * into a JPEG product photo. The book tests work in a temporary data root and look at the value
 * read back, the file and the folders, also after failures. Reads and writes return futures;
 * waiting on one rethrows its error, which storeFailure turns into text. The photo tests build
 * their pictures in memory, some with forged headers, write them to a temporary path and inspect
 * the bytes or the failure that comes back.
 */
#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/productionstore.h"
#include "support/asynctest.h"
#include "support/testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString storeUser = QStringLiteral("Maker");
const QString unreadable = QStringLiteral("无法读取这张产品图。");

QString storeFailure(const std::function<void()>& call) {
    return TestSupport::failure(call, QStringLiteral("no failure"));
}

ProductionBook sampleBook() {
    // prices is present but empty and batches is left unset, so a round trip shows whether the
    // file keeps those two states apart. The photo is only six bytes and no real picture; the book
    // must carry it through unchanged.
    ProductionBook book;
    Product product;
    product.name = QStringLiteral("手机支架");
    product.photo = QByteArray("\xff\xd8jpeg", 6);
    book.products = {product};
    book.stock = CountMap{{QStringLiteral("A"), 4}};
    book.prices = PriceMap{};
    return book;
}

// A data root whose account has been prepared: its live folder exists.
struct StoreFixture {
    // The order of the members matters: files needs the path of dir, and store and file need
    // files. Being first, dir is also destroyed last, after the store that works inside it.
    QTemporaryDir dir;
    AccountFiles files{storeUser, dir.path() + QStringLiteral("/Zarvo")};
    ProductionStore store{files.base + QStringLiteral("/Accounts")};
    QString file = files.current() + QStringLiteral("/products.json");

    // A write does not make the account's own folder and fails without it, so the fixture has to.
    StoreFixture() { FileHelpers::makeFolders(files.current()); }
};

QImage halves(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

// A JPEG whose EXIF orientation says: turn 90° clockwise to show it upright.
QByteArray rotatedJpeg(const QImage& image) {
    QByteArray jpeg = encoded(image, "jpeg");
    // The lengths are given because the literals hold zero bytes, at which a plain C string would
    // end. The header is big-endian and puts the first directory at offset 8, straight after
    // itself.
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2);                   // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // orientation, SHORT, 1
    tiff += QByteArray("\0\x06\0\0", 4);               // value 6
    tiff += QByteArray("\0\0\0\0", 4);                 // no next directory
    QByteArray app1 = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    // The segment length counts its own two bytes but not the marker: 6 + 26 + 2 = 34 here. It is
    // stored high byte first.
    const quint16 length = quint16(app1.size() + 2);
    segment += char(length >> 8);
    segment += char(length & 0xff);
    segment += app1;
    // Offset 2 lies right after the two-byte start-of-image marker, which must stay first.
    jpeg.insert(2, segment);
    return jpeg;
}

// A bitmap header claiming a picture of 60000 × 60000 pixels, with no pixels.
QByteArray hugeBitmapHeader() {
    // The 54 bytes are a 14-byte file header and a 40-byte picture header. At 24 bits a pixel the
    // claimed picture would need 60000 × 60000 × 3 bytes, about 10.8 GB, so believing the claim
    // would mean a vast allocation.
    QByteArray header(54, '\0');
    auto put32 = [&](int at, quint32 value) { qToLittleEndian(value, header.data() + at); };
    auto put16 = [&](int at, quint16 value) { qToLittleEndian(value, header.data() + at); };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, 54);
    put32(10, 54);
    put32(14, 40);
    put32(18, 60000);
    put32(22, 60000);
    put16(26, 1);
    put16(28, 24);
    return header;
}

// A small JPEG whose frame header claims 65500 × 65500 pixels: the scan
// holds the few blocks of a 16 × 16 picture.
QByteArray hugeJpegHeader() {
    QByteArray jpeg = encoded(halves(16, 16), "jpeg");
    const qsizetype frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    if (frame < 0)
        return {};
    // After the marker come two bytes of length and one of sample precision, so the height is at
    // offset 5 and the width at 7, both big-endian.
    qToBigEndian(quint16(65500), jpeg.data() + frame + 5);
    qToBigEndian(quint16(65500), jpeg.data() + frame + 7);
    return jpeg;
}

} // namespace

class ProductionStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void missingFileIsTheEmptyBook() {
        QTemporaryDir dir;
        ProductionStore store(dir.path() + QStringLiteral("/Zarvo/Accounts"));
        QCOMPARE(AsyncTest::finished(store.read(storeUser)).result(), ProductionBook());
        // Reading leaves the disk untouched: not even the data root is created for an account
        // without a book.
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void writtenBookReadsBackForEveryCaseOfTheName() {
        StoreFixture f;
        const ProductionBook book = sampleBook();
        AsyncTest::finished(f.store.write(book, storeUser)).waitForFinished();
        const ProductionBook back = AsyncTest::finished(f.store.read(QStringLiteral("MAKER"))).result();
        QCOMPARE(back, book);
        QVERIFY(!back.batches);
        QVERIFY(back.prices && back.prices->empty());
        // The keys show what is stored: the unset batches has none, the empty prices has one, and
        // plans is written although sampleBook sets no plans.
        const QJsonObject object = Json::parseDocument(FileHelpers::readAll(f.file)).toObject();
        QCOMPARE(object.keys(), (QStringList{"plans", "prices", "products", "stock"}));
    }

    void corruptFileFailsEveryReadAndStays_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("truncated") << QByteArray("{\"products\":[");
        QTest::newRow("without plans") << QByteArray("{\"products\":[]}");
        QTest::newRow("empty") << QByteArray();
    }

    void corruptFileFailsEveryReadAndStays() {
        QFETCH(QByteArray, bytes);
        StoreFixture f;
        FileHelpers::writeAtomically(f.file, bytes);
        // The second read shows that the first did not move the file away or replace it with an
        // empty book. A file of zero bytes counts as damaged, unlike a missing one.
        for (int i = 0; i < 2; ++i)
            QVERIFY(storeFailure([&] {
                        AsyncTest::finished(f.store.read(storeUser)).waitForFinished();
                    }).startsWith(QStringLiteral("数据无法读取")));
        QCOMPARE(FileHelpers::readAll(f.file), bytes);
    }

    void failedWriteKeepsWhatWasThere() {
        StoreFixture f;
        // A folder stands where the file should be.
        FileHelpers::makeFolders(f.file);
        FileHelpers::writeAtomically(f.file + QStringLiteral("/keep"), "x");
        QVERIFY(storeFailure([&] {
                    AsyncTest::finished(f.store.write(sampleBook(), storeUser)).waitForFinished();
                }) != QStringLiteral("no failure"));
        QVERIFY(QFileInfo(f.file).isDir());
        QCOMPARE(FileHelpers::readAll(f.file + QStringLiteral("/keep")), QByteArray("x"));
        // Hidden entries are listed as well, so a temporary file left behind by the failed write
        // would be seen.
        QCOMPARE(QDir(f.files.current()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"products.json"});
    }

    void writeForAnUnpreparedAccountFails() {
        QTemporaryDir dir;
        const QString base = dir.path() + QStringLiteral("/Zarvo");
        ProductionStore store(base + QStringLiteral("/Accounts"));
        QVERIFY(storeFailure([&] {
                    AsyncTest::finished(store.write(sampleBook(), storeUser)).waitForFinished();
                }) != QStringLiteral("no failure"));
        // The failed write still makes the two outer folders, open to their owner only, but not
        // the account's home. The mask 0777 drops the file-type bits before the comparison.
        for (const QString& folder : {base, base + QStringLiteral("/Accounts")}) {
            struct stat info;
            QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
            QCOMPARE(info.st_mode & 0777, 0700u);
        }
        QVERIFY(!QFileInfo::exists(AccountFiles(storeUser, base).home()));
    }

    void photoSize_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QSize>("photo");
        // The longer side is limited to 1200: 4000 × 3000 shrinks by 0.3 to 1200 × 900, and 1500 ×
        // 3000 by 0.4 to 600 × 1200. Pictures within the limit keep their size.
        QTest::newRow("large jpeg") << QSize(4000, 3000) << QByteArray("jpeg") << QSize(1200, 900);
        QTest::newRow("large png, portrait") << QSize(1500, 3000) << QByteArray("png") << QSize(600, 1200);
        QTest::newRow("small is not enlarged") << QSize(300, 200) << QByteArray("png") << QSize(300, 200);
        QTest::newRow("exactly the edge") << QSize(1200, 10) << QByteArray("jpeg") << QSize(1200, 10);
    }

    void photoSize() {
        QFETCH(QSize, picture);
        QFETCH(QByteArray, format);
        QFETCH(QSize, photo);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/picture.") + QString::fromLatin1(format);
        FileHelpers::writeAtomically(path,
                                     encoded(halves(picture.width(), picture.height()), format.constData()));
        const QByteArray bytes = ProductionStore::photo(path);
        QVERIFY(bytes.startsWith("\xff\xd8"));
        const QImage result = QImage::fromData(bytes, "jpeg");
        QCOMPARE(result.size(), photo);
    }

    void photoIsTurnedUpright() {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/turned.jpg");
        FileHelpers::writeAtomically(path, rotatedJpeg(halves(400, 200)));
        // The stored 400 × 200 picture is 200 × 400 once upright, and the limit of 100 on the
        // longer side makes that 50 × 100.
        const QImage result = QImage::fromData(ProductionStore::photo(path, 100), "jpeg");
        QCOMPARE(result.size(), QSize(50, 100));
        // The stored left half (red) is on top once turned clockwise.
        const QColor top = result.pixelColor(25, 10);
        const QColor bottom = result.pixelColor(25, 90);
        // The bounds leave room for JPEG loss, and both samples lie 40 pixels from the border
        // between the colours.
        QVERIFY2(top.red() > 200 && top.blue() < 60, qPrintable(top.name()));
        QVERIFY2(bottom.blue() > 200 && bottom.red() < 60, qPrintable(bottom.name()));
    }

    void photoOfSomethingElse_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("text") << QByteArray("这不是图片\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header of an enormous picture") << hugeBitmapHeader();
        QByteArray jpeg = hugeJpegHeader();
        QBuffer claimed(&jpeg);
        QVERIFY(claimed.open(QIODevice::ReadOnly));
        // Without this check the row could pass for the wrong reason, since a header that cannot
        // be parsed would be refused too. It also catches the empty array that hugeJpegHeader
        // returns when it finds no frame marker.
        QCOMPARE(QImageReader(&claimed).size(), QSize(65500, 65500));
        QTest::newRow("jpeg claiming an enormous picture") << jpeg;
    }

    void photoOfSomethingElse() {
        QFETCH(QByteArray, bytes);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/picture.jpg");
        FileHelpers::writeAtomically(path, bytes);
        QCOMPARE(storeFailure([&] { ProductionStore::photo(path); }), unreadable);
        QCOMPARE(storeFailure([&] { ProductionStore::photo(dir.path() + QStringLiteral("/missing.png")); }),
                 unreadable);
    }

    // A link the operator picked reads as the picture it leads to, also
    // through a second link.
    void photoThroughALink_data() {
        QTest::addColumn<int>("links");
        QTest::newRow("one link") << 1;
        QTest::newRow("two links") << 2;
    }

    void photoThroughALink() {
        QFETCH(int, links);
        QTemporaryDir dir;
        QString path = dir.path() + QStringLiteral("/picture.png");
        FileHelpers::writeAtomically(path, encoded(halves(300, 200), "png"));
        // Each link points at the path made before it, so two rounds lead from link1.png to
        // link0.png and on to the picture.
        for (int link = 0; link < links; ++link) {
            const QString linked = dir.path() + QStringLiteral("/link%1.png").arg(link);
            QVERIFY(QFile::link(path, linked));
            path = linked;
        }
        QCOMPARE(QImage::fromData(ProductionStore::photo(path), "jpeg").size(), QSize(300, 200));
    }

    // The chosen path must lead to a regular file: a FIFO would hold the
    // read for ever, a device would never end.
    void photoOfNoRegularFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << QStringLiteral("fifo");
        QTest::newRow("link to a device") << QStringLiteral("link");
        QTest::newRow("link to a FIFO") << QStringLiteral("link to fifo");
        QTest::newRow("folder") << QStringLiteral("folder");
    }

    void photoOfNoRegularFile() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/x.png");
        const QByteArray native = QFile::encodeName(path);
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(native.constData(), 0600), 0);
        else if (kind == QLatin1String("link"))
            QCOMPARE(::symlink("/dev/zero", native.constData()), 0);
        else if (kind == QLatin1String("link to fifo")) {
            // Nothing writes to this FIFO, so opening it for a blocking read would hang the test
            // rather than fail it.
            const QByteArray fifo = QFile::encodeName(dir.path() + QStringLiteral("/fifo"));
            QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
            QCOMPARE(::symlink(fifo.constData(), native.constData()), 0);
        } else
            QVERIFY(QDir().mkdir(path));
        QCOMPARE(storeFailure([&] { ProductionStore::photo(path); }), unreadable);
    }
};

QTEST_GUILESS_MAIN(ProductionStoreTest)
#include "tst_productionstore.moc"
