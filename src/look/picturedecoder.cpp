/*
 * Turns encoded picture bytes into images scaled for painting and caches the results. A request to
 * the cache either answers at once or starts a decoding on its thread pool and returns nothing.
 * The continuation runs back on the cache's own thread, stores the image and emits the signal on
 * which callers ask again, so the cache and the set of pending keys need no lock.
 */
#include "look/picturedecoder.h"
#include "data/serialexecutor.h"

#include "data/productionstore.h"

#include <QBuffer>
#include <QImageReader>

QImage PictureDecoder::decode(const QByteArray& bytes, const QSize& size, Qt::AspectRatioMode mode,
                              int limitMegabytes) {
    if (bytes.isEmpty() || size.isEmpty())
        return {};
    if (limitMegabytes < 0)
        limitMegabytes = ProductionStore::photoAllocationLimitMegabytes;
    QByteArray data = bytes; // shares the bytes; the buffer only reads
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(limitMegabytes);
    const QSize full = reader.size();
    if (full.isValid()) {
        // Some formats decode at full size whatever scaled size is asked
        // for, so the claimed size alone decides.
        if (!ProductionStore::decodable(full, limitMegabytes))
            return {};
        // A 4000x3000 picture fitted inside 200x100 becomes 133x100. Stored a quarter turn off, it
        // is fitted to 100x200 instead, giving 100x75, which the turn makes 75x100.
        QSize scaled = full.scaled(size, mode);
        // With orientation applied later, a quarter-turned picture swaps sides.
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            scaled = full.scaled(size.transposed(), mode);
        // Integer scaling can bring the short side of a very long picture to 0: 10000x10 inside
        // 100x100 gives 100x0, raised here to 100x1.
        reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (!full.isValid())
        image =
            image.scaled(image.size().scaled(size, mode), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

PictureCache& PictureCache::shared() {
    static PictureCache cache;
    return cache;
}

PictureCache::PictureCache(QObject* parent)
    : QObject(parent)
    , m_cache(64 * 1024 * 1024) {
    m_pool.setMaxThreadCount(2);
}

PictureCache::~PictureCache() {
    m_pool.waitForDone();
}

void PictureCache::waitForDone() {
    m_pool.waitForDone();
    // A finished decoding reaches the cache through an event posted to this thread, so waiting for
    // the pool alone would leave the results undelivered.
    QCoreApplication::sendPostedEvents();
}

std::optional<QImage> PictureCache::image(const QByteArray& bytes, const QSize& size,
                                          Qt::AspectRatioMode mode) {
    const Key key{qHash(bytes), bytes.size(), size, int(mode)};
    if (const Entry* entry = m_cache.object(key); entry && entry->bytes == bytes)
        return entry->image;
    if (m_pending.contains(key))
        return std::nullopt;
    m_pending.insert(key);
    runOnPool(m_pool, [bytes, size, mode] {
        return PictureDecoder::decode(bytes, size, mode);
    }).then(this, [this, key, bytes](const QImage& image) {
        // Cleared before the signal goes out, so that a caller asking again is not turned away as
        // still pending.
        m_pending.remove(key);
        // The entry keeps the source bytes too, so they count towards the 64 MiB limit. A null
        // image is stored like any other, which saves decoding unreadable bytes again at each
        // paint.
        const qsizetype cost = std::max<qsizetype>(image.sizeInBytes() + bytes.size(), 1);
        m_cache.insert(key, new Entry{bytes, image}, cost);
        Q_EMIT decoded();
    });
    return std::nullopt;
}

#include "moc_picturedecoder.cpp"
