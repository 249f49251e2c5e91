#include "library/previewcache.h"
#include "data/serialexecutor.h"

#include "data/productionstore.h"

#include <QBuffer>
#include <QImageReader>

namespace {
// Decoded previews kept, in kilobytes.
constexpr int cacheKilobytes = 64 * 1024;
} // namespace

PreviewCache::PreviewCache(QObject* parent)
    : QObject(parent)
    , m_images(cacheKilobytes) {
    // Two threads keep the list responsive without taking the machine.
    m_pool.setMaxThreadCount(2);
}

PreviewCache::~PreviewCache() {
    m_pool.clear();
    m_pool.waitForDone();
}

void PreviewCache::setTileSize(int pixels) {
    if (pixels == m_tileSize || pixels <= 0)
        return;
    m_tileSize = pixels;
    ++m_generation;
    m_images.clear();
    m_pending.clear();
}

PreviewCache::State PreviewCache::request(const QUuid& id, const std::optional<QByteArray>& data,
                                          QImage* image) {
    if (!data || data->isEmpty())
        return State::Missing;
    if (const QImage* cached = m_images.object(id)) {
        if (cached->isNull())
            return State::Missing;
        if (image)
            *image = *cached;
        return State::Ready;
    }
    if (!m_pending.contains(id)) {
        m_pending.insert(id);
        const int tile = m_tileSize;
        const int generation = m_generation;
        runOnPool(m_pool, [bytes = *data, tile] {
            return decode(bytes, tile);
        }).then(this, [this, id, generation](QImage decoded) {
            if (generation != m_generation)
                return;
            m_pending.remove(id);
            const qsizetype kilobytes = decoded.sizeInBytes() / 1024 + 1;
            m_images.insert(id, new QImage(std::move(decoded)), kilobytes);
            Q_EMIT this->decoded(id);
        });
    }
    return State::Pending;
}

QImage PreviewCache::decode(const QByteArray& data, int tileSize) {
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    // A small preview may claim an enormous picture: the claimed size alone
    // decides, before anything is allocated, as for product pictures.
    if (source.isValid() && !ProductionStore::decodable(source))
        return {};
    if (source.isValid() && !source.isEmpty())
        reader.setScaledSize(source.scaled(tileSize, tileSize, Qt::KeepAspectRatio));
    // The reader refuses images beyond its allocation limit instead of
    // reserving memory for them.
    return reader.read();
}

#include "moc_previewcache.cpp"
