#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QThreadPool>

#include <optional>

// Stored picture data (product photos, slice previews) made ready to paint.
namespace PictureDecoder {
// The picture in `bytes`, decoded already scaled to `size` (filling it and
// overflowing one side with Qt::KeepAspectRatioByExpanding, inside it with
// Qt::KeepAspectRatio). A null image when the bytes are no picture, or when
// the picture would take more than `limitMegabytes` decoded at full size: a
// small file may claim an enormous picture, and that counts as unreadable.
QImage decode(const QByteArray& bytes, const QSize& size, Qt::AspectRatioMode mode, int limitMegabytes = -1);
} // namespace PictureDecoder

// Decoded pictures by their bytes and size, decoded off the main thread.
// Main thread only.
class PictureCache : public QObject {
    Q_OBJECT
public:
    static PictureCache& shared();

    explicit PictureCache(QObject* parent = nullptr);
    ~PictureCache() override;

    // The decoded picture, a null image when the bytes do not decode, or
    // none while it is being decoded: `decoded` follows, and the caller asks
    // again when it paints.
    std::optional<QImage> image(const QByteArray& bytes, const QSize& size, Qt::AspectRatioMode mode);
    // Waits for the decodings under way (tests).
    void waitForDone();

Q_SIGNALS:
    void decoded();

private:
    struct Key {
        size_t hash;
        qsizetype length;
        QSize size;
        int mode;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) noexcept {
        return qHashMulti(seed, key.hash, key.length, key.size.width(), key.size.height(), key.mode);
    }
    struct Entry {
        QByteArray bytes; // compared on a hit, so two pictures never share an entry
        QImage image;
    };

    QThreadPool m_pool;
    QCache<Key, Entry> m_cache;
    QSet<Key> m_pending;
};
