#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QUuid>

#include <optional>

// Slice previews decoded off the main thread, at the size of the tile that
// shows them, and kept by slice id. Only previews someone asks for are
// decoded, so a long list costs one decode per row scrolled into view.
class PreviewCache : public QObject {
    Q_OBJECT
public:
    enum class State { Missing, Pending, Ready };

    explicit PreviewCache(QObject* parent = nullptr);
    ~PreviewCache() override;

    // The longer side of a decoded preview, in device pixels; a new size
    // drops what was decoded at the old one.
    int tileSize() const { return m_tileSize; }
    void setTileSize(int pixels);

    // The preview of a slice: Ready with `image` set, Pending while it is
    // being decoded (`decoded` follows), Missing when there is no data or it
    // is no image.
    State request(const QUuid& id, const std::optional<QByteArray>& data, QImage* image = nullptr);
    int pendingCount() const { return int(m_pending.size()); }

    // Reads an image at most `tileSize` pixels on its longer side; a null
    // image when the data is not an image the reader accepts.
    static QImage decode(const QByteArray& data, int tileSize);

Q_SIGNALS:
    void decoded(const QUuid& id);

private:
    QThreadPool m_pool;
    QCache<QUuid, QImage> m_images; // a null image: the data is no image
    QSet<QUuid> m_pending;
    int m_tileSize = 42;
    // Bumped when the tile size changes, so late results of the old size are dropped.
    int m_generation = 0;
};
