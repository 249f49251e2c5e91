#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <optional>

class QMimeData;

// One queue row being dragged onto another row of the same window. The
// session names the dragging window, so a row from another window (or an
// earlier window of this process) is refused on drop.
struct QueueDrag {
    QUuid session;
    QString plateID; // Plate::id of the dragged row

    bool operator==(const QueueDrag&) const = default;

    // The private type the payload travels under; nothing outside the
    // program reads it.
    static QString mimeType();

    // Both keys are required; the session must be a UUID text.
    static QueueDrag fromJson(const QJsonValue& value);
    QJsonValue toJson() const;

    QByteArray encoded() const;
    // The payload of a drag, or none when it is not exactly one such object.
    static std::optional<QueueDrag> decode(const QByteArray& bytes);

    // Puts the payload under mimeType() into `mime`.
    void store(QMimeData& mime) const;
    static std::optional<QueueDrag> from(const QMimeData& mime);
};
