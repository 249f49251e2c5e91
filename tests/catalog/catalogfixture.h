#pragma once

#include "composer/platerror.h"
#include "data/productionmodel.h"
#include "data/productionstore.h"
#include "data/slicecatalogstore.h"
#include "support/asynctest.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

// A production model over a book and a slice library kept in a temporary
// folder, for the catalogue page's tests.
namespace CatalogFixture {

inline const QString user = QStringLiteral("Maker");

// Waits with the event loop running; then the failure's message, or "ok".
inline QString outcome(QFuture<void> future) {
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 15000))
        return QStringLiteral("not finished");
    try {
        AsyncTest::finished(future).waitForFinished();
        return QStringLiteral("ok");
    } catch (const PlateError& error) {
        return error.message();
    }
}

// A store whose writes can be made to fail.
class TestStore : public ProductionStore {
public:
    using ProductionStore::ProductionStore;
    ~TestStore() override { waitForDone(); }
    std::atomic<bool> failWrites = false;

protected:
    void writeNow(const ProductionBook& book, const QString& name) override {
        if (failWrites)
            throw PlateError(QStringLiteral("磁盘已满。"));
        ProductionStore::writeNow(book, name);
    }
};

struct Fixture {
    QTemporaryDir dir;
    TestStore store{dir.path() + QStringLiteral("/Accounts"), false};
    // The page's slice library, so that no view reaches the user's own.
    SliceCatalogStore slices{dir.path() + QStringLiteral("/Library")};
    SliceCatalog library;
    // Set: reading the library fails with this message.
    std::optional<QString> libraryFailure;
    ProductionModel model{store, [this](const QString&) {
                              if (libraryFailure)
                                  return QtFuture::makeExceptionalFuture<SliceCatalog>(
                                      std::make_exception_ptr(PlateError(*libraryFailure)));
                              return QtFuture::makeReadyFuture(library);
                          }};

    // Stores the book and loads it with the library into the model.
    void seed(const ProductionBook& book) {
        AsyncTest::finished(store.write(book, user)).waitForFinished();
        QCOMPARE(outcome(model.load(user)), QStringLiteral("ok"));
    }
};

inline Product product(const QString& name) {
    Product made;
    made.name = name;
    return made;
}

inline ComponentAmount printed(const QString& code, qint64 quantity = 1,
                               std::optional<std::vector<QString>> colours = std::nullopt) {
    ComponentAmount line;
    line.code = code;
    line.quantity = quantity;
    line.colorIDs = std::move(colours);
    return line;
}

inline ComponentAmount bought(const QString& code, qint64 quantity = 1) {
    ComponentAmount line = printed(code, quantity);
    line.external = true;
    return line;
}

inline ProductPlate plate(int number, std::vector<ComponentAmount> output,
                          std::optional<QString> nozzle = QStringLiteral("0.4")) {
    ProductPlate made;
    made.number = number;
    made.seconds = 600;
    made.grams = 10;
    made.output = std::move(output);
    made.nozzle = std::move(nozzle);
    return made;
}

inline SavedSlice entry(const QUuid& id, const QString& filename) {
    SavedSlice slice;
    slice.id = id;
    slice.filename = filename;
    slice.fingerprint = QString(64, QLatin1Char('0'));
    slice.plateCount = 1;
    return slice;
}

inline QByteArray png(const QSize& size, const QColor& colour = Qt::red) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A valid 1 × 1 PNG whose header claims `width` × `height`.
inline QByteArray pngClaiming(quint32 width, quint32 height) {
    QByteArray bytes = png(QSize(1, 1));
    // Signature (8), then the IHDR chunk: length (4), type (4), data (13), CRC (4).
    auto put = [&bytes](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
    };
    put(16, width);
    put(20, height);
    put(29, crc32(bytes.mid(12, 17)));
    return bytes;
}

} // namespace CatalogFixture
