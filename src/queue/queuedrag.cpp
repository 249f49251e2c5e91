/*
 * Carries a dragged row through QMimeData as a small JSON object: store writes what encoded makes
 * of toJson, and from hands the bytes to decode, which goes back through fromJson. The two key
 * names must stay the same in both directions.
 */
#include "queue/queuedrag.h"

#include "composer/json.h"

#include <QMimeData>

QString QueueDrag::mimeType() {
    return QStringLiteral("application/x-local.zarvo.workbench.queue-row");
}

QueueDrag QueueDrag::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return QueueDrag{in.required<QUuid>(QStringLiteral("session")),
                     in.required<QString>(QStringLiteral("plateID"))};
}

QJsonValue QueueDrag::toJson() const {
    return Json::Writer().put(QStringLiteral("session"), session).put(QStringLiteral("plateID"), plateID);
}

QByteArray QueueDrag::encoded() const {
    return Json::encodeDocument(*this, QJsonDocument::Compact);
}

std::optional<QueueDrag> QueueDrag::decode(const QByteArray& bytes) {
    try {
        return Json::decodeDocument<QueueDrag>(bytes);
    } catch (const PlateError&) {
        // Only a PlateError turns into no payload; an exception of another type passes on to the
        // caller.
        return std::nullopt;
    }
}

void QueueDrag::store(QMimeData& mime) const {
    mime.setData(mimeType(), encoded());
}

std::optional<QueueDrag> QueueDrag::from(const QMimeData& mime) {
    if (!mime.hasFormat(mimeType()))
        return std::nullopt;
    return decode(mime.data(mimeType()));
}
