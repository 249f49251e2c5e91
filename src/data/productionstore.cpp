#include "data/productionstore.h"

#include "composer/platerror.h"
#include "composer/systemerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

ProductionStore::ProductionStore(QString root, bool scoped)
    : m_root(std::move(root))
    , m_scoped(scoped) {}

ProductionStore::~ProductionStore() {
    m_executor.waitForDone();
}

ProductionStore& ProductionStore::shared() {
    static ProductionStore store(AccountFiles::defaultBase() + QStringLiteral("/Accounts"), true);
    return store;
}

QFuture<ProductionBook> ProductionStore::read(const QString& user) {
    return m_executor.run([this, user] { return readNow(user); });
}

QFuture<void> ProductionStore::write(const ProductionBook& book, const QString& user) {
    return m_executor.run([this, book, user] { writeNow(book, user); });
}

ProductionBook ProductionStore::readNow(const QString& user) {
    const QString path = url(user);
    // Only a book that is not there is an empty one: one that cannot be
    // looked at for the moment fails the read, so that no change is written
    // over it.
    if (!FileHelpers::isThere(path, QStringLiteral("无法读取产品和生产计划 %1").arg(path)))
        return ProductionBook();
    QByteArray bytes;
    try {
        bytes = FileHelpers::readAll(path);
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, QStringLiteral("无法读取产品和生产计划 %1").arg(path));
    }
    return Json::decodeDocument<ProductionBook>(bytes);
}

void ProductionStore::writeNow(const ProductionBook& book, const QString& user) {
    const QByteArray bytes = Json::encodeDocument(book, QJsonDocument::Compact);
    const QString path = url(user);
    try {
        FileHelpers::makeFolders(m_root, 0700);
        FileHelpers::writeAtomically(path, bytes);
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, QStringLiteral("无法保存产品和生产计划 %1").arg(path));
    }
}

QString ProductionStore::url(const QString& user) const {
    // Built under this store's own root (the account folders live in it), so
    // a store over another root never reaches the user's real data.
    const QString key = AccountFiles::keyFor(user);
    if (m_scoped)
        return m_root + QLatin1Char('/') + key + QStringLiteral("/Current/products.json");
    return m_root + QLatin1Char('/') + key + QStringLiteral(".json");
}

namespace {

// The largest size within a square of `edge` pixels with the same
// proportions; never larger than the picture itself.
QSize fitted(const QSize& size, int edge) {
    const int longer = std::max(size.width(), size.height());
    if (longer <= edge)
        return size;
    const double scale = double(edge) / longer;
    return QSize(std::max(1, int(std::lround(size.width() * scale))),
                 std::max(1, int(std::lround(size.height() * scale))));
}

} // namespace

bool ProductionStore::decodable(const QSize& size, int limitMegabytes) {
    return qint64(size.width()) * qint64(size.height()) * 4 <= qint64(limitMegabytes) * 1024 * 1024;
}

QByteArray ProductionStore::photo(const QString& path, int maxPixels) {
    const QString unreadable = QStringLiteral("无法读取这张产品图。");
    const int edge = std::max(1, maxPixels);

    // The chosen file must be a regular file of bounded size: a FIFO would
    // hold the read for ever, a device would never end. A link the operator
    // picked (picture folders hold them) counts as the file it leads to.
    QByteArray bytes;
    try {
        bytes = FileHelpers::readAll(path);
    } catch (const PlateError&) {
        throw PlateError(unreadable);
    }
    QBuffer source(&bytes);
    if (!source.open(QIODevice::ReadOnly))
        throw PlateError(unreadable);
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    // The reader also refuses to allocate beyond this rather than exhaust
    // memory.
    reader.setAllocationLimit(photoAllocationLimitMegabytes);
    const QSize stored = reader.size();
    if (stored.isValid() && !decodable(stored))
        throw PlateError(unreadable);
    // Decoders that can scale while decoding (JPEG) never hold the whole
    // picture. The square box makes this independent of the orientation.
    if (stored.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize) &&
        fitted(stored, edge) != stored)
        reader.setScaledSize(fitted(stored, edge));
    QImage image = reader.read();
    if (image.isNull())
        throw PlateError(unreadable);

    const QSize target = fitted(image.size(), edge);
    if (target != image.size())
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    // JPEG has no transparency: see-through parts show white, not black.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly))
        throw PlateError(QStringLiteral("无法保存产品图。"));
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(86);
    if (!writer.canWrite() || !writer.write(image))
        throw PlateError(QStringLiteral("无法保存产品图。"));
    return jpeg;
}
