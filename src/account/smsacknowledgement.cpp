/*
 * Decides from the reply whether the code was sent. verify() checks in a fixed order: the HTTP
 * status, then a web page in place of an answer, then an explicit refusal. Whatever passes all
 * three counts as sent, an empty body or plain text included.
 */
#include "account/smsacknowledgement.h"

#include "account/desktopapierror.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace SMSAcknowledgement {

// Parses any JSON value, bare scalars included; nullopt when the bytes are not
// exactly one JSON value.
static std::optional<QJsonValue> parseValue(const QByteArray& bytes) {
    QJsonParseError error;
    // The brackets let a bare value parse as an array element: false becomes [false]. An empty
    // body gives no element and "1,2" gives two, so both yield nullopt.
    const QJsonDocument document = QJsonDocument::fromJson("[" + bytes + "]", &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

static std::optional<QString> trimmedText(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString().trimmed();
}

// Only false or the number 0 refuses. A missing flag, null or a string such as "0" does not.
static bool refusingFlag(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    return (value.isBool() && !value.toBool()) || (value.isDouble() && value.toDouble() == 0);
}

void verify(const HttpResponse& response) {
    const std::optional<QJsonValue> value = parseValue(response.body);
    const bool isObject = value && value->isObject();
    const QJsonObject object = isObject ? value->toObject() : QJsonObject();
    std::optional<QString> error;
    std::optional<QString> message;
    if (isObject) {
        error = trimmedText(object, QStringLiteral("error"));
        message = trimmedText(object, QStringLiteral("message"));
    }
    std::optional<QString> detail;
    if (error && !error->isEmpty())
        detail = error;
    else if (message && !message->isEmpty())
        detail = message;

    if (response.status < 200 || response.status > 299)
        throw DesktopAPIError(
            response.status,
            detail.value_or(QStringLiteral("短信请求失败（HTTP %1）。").arg(response.status)));

    // Lower case and trimming let the tests below match any spelling of the page's opening tag,
    // and of a bare false.
    const QString head = QString::fromUtf8(response.body.left(256)).trimmed().toLower();
    if (!head.isEmpty() &&
        (response.mimeType == QLatin1String("text/html") ||
         head.startsWith(QLatin1String("<!doctype html")) || head.startsWith(QLatin1String("<html"))))
        throw DesktopAPIError(502, QStringLiteral("中台返回了网页，请检查登录状态后重试。"));

    // A message alone is no refusal; it only supplies the wording when something else refuses. A
    // bare false has no flags to test, so it is matched as text.
    const bool refused = (isObject && (refusingFlag(object, QStringLiteral("ok")) ||
                                       refusingFlag(object, QStringLiteral("success")) ||
                                       refusingFlag(object, QStringLiteral("sent")))) ||
                         (error && !error->isEmpty()) || head == QLatin1String("false");
    if (refused)
        throw DesktopAPIError(502, detail.value_or(QStringLiteral("拓竹暂未确认发送验证码。")));
}

} // namespace SMSAcknowledgement
