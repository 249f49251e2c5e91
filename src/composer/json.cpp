#include "composer/json.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace Json {

void fail(const QString& detail)
{
    throw PlateError(detail);
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString& text)
{
    // Anchored patterns: "$" alone would also match before a final line feed.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}")));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

std::optional<qint64> parseWholeNumber(const QString& text)
{
    static const QRegularExpression form(QRegularExpression::anchoredPattern(QStringLiteral("[+-]?[0-9]+")));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<double> parseDecimal(const QString& text)
{
    // Digits with an optional fraction and exponent; no blanks, no nan/inf.
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?")));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool Codec<bool>::decode(const QJsonValue& value)
{
    if (!value.isBool())
        fail(QStringLiteral("应为布尔值"));
    return value.toBool();
}

qint64 Codec<qint64>::decode(const QJsonValue& value)
{
    if (!value.isDouble())
        fail(QStringLiteral("应为整数"));
    const double number = value.toDouble();
    // Whole numbers only: 1.5 is refused rather than truncated.
    if (!std::isfinite(number) || std::trunc(number) != number || std::abs(number) > 9.007199254740992e15) {
        // No single fallback can mark "not an integer": every qint64 is a
        // valid count. A value that is one gives it whatever the fallback.
        const qint64 exact = value.toInteger(0);
        if (exact != value.toInteger(1) || double(exact) != number)
            fail(QStringLiteral("应为整数"));
        return exact;
    }
    return value.toInteger();
}

int Codec<int>::decode(const QJsonValue& value)
{
    const qint64 wide = Codec<qint64>::decode(value);
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        fail(QStringLiteral("超出整数范围"));
    return int(wide);
}

double Codec<double>::decode(const QJsonValue& value)
{
    if (!value.isDouble())
        fail(QStringLiteral("应为数字"));
    return value.toDouble();
}

QJsonValue Codec<double>::encode(double value)
{
    if (!std::isfinite(value))
        fail(QStringLiteral("数据中有无效数字，无法保存。"));
    return value;
}

QString Codec<QString>::decode(const QJsonValue& value)
{
    if (!value.isString())
        fail(QStringLiteral("应为文本"));
    return value.toString();
}

QUuid Codec<QUuid>::decode(const QJsonValue& value)
{
    const auto parsed = parseUuid(Codec<QString>::decode(value));
    if (!parsed)
        fail(QStringLiteral("不是有效的标识"));
    return *parsed;
}

QByteArray Codec<QByteArray>::decode(const QJsonValue& value)
{
    const QString text = Codec<QString>::decode(value);
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        fail(QStringLiteral("不是有效的 Base64"));
    return *result;
}

Reader::Reader(const QJsonValue& value)
{
    if (!value.isObject())
        fail(QStringLiteral("应为对象"));
    m_object = value.toObject();
}

bool Reader::has(const QString& key) const
{
    const QJsonValue value = m_object.value(key);
    return !value.isUndefined() && !value.isNull();
}

QJsonValue parseDocument(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw PlateError(QStringLiteral("数据无法读取：%1。").arg(error.errorString()));
    if (document.isArray())
        return document.array();
    return document.object();
}

void failDocument(const PlateError& error)
{
    throw PlateError(QStringLiteral("数据无法读取：%1。").arg(error.message()));
}

namespace {

// The reader drops a U+FEFF written as raw bytes at the start of a text (it
// takes it for a byte order mark), but keeps an escaped one. Outside texts
// and names a JSON document holds only ASCII, so every such sequence is
// inside one and its escape means the same.
QByteArray escapeByteOrderMarks(QByteArray bytes)
{
    return bytes.replace("\xEF\xBB\xBF", "\\ufeff");
}

} // namespace

QByteArray serialize(const QJsonValue& value, QJsonDocument::JsonFormat format)
{
    if (value.isArray())
        return escapeByteOrderMarks(QJsonDocument(value.toArray()).toJson(format));
    if (value.isObject())
        return escapeByteOrderMarks(QJsonDocument(value.toObject()).toJson(format));
    fail(QStringLiteral("只能保存对象或数组。"));
}

} // namespace Json
