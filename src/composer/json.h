#pragma once

// The one JSON codec used by every record the program stores or receives.
//
// Decoding is strict and applies no defaults: a missing or null required key,
// or a value of the wrong JSON type, fails the whole document with a
// PlateError. A missing or null optional key leaves the field absent. Unknown
// keys are ignored. Encoding writes optional fields only when present and
// refuses non-finite numbers, so a broken value never reaches a file.
//
// Records take part by providing
//     static T fromJson(const QJsonValue&);   // throws PlateError
//     QJsonValue toJson() const;              // throws PlateError
// or by specialising Json::Codec<T>.

#include "composer/platerror.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

namespace Json {

// Seconds between 1970-01-01 and 2001-01-01 (UTC): the program's own files
// count dates from 2001, the web service counts from 1970.
inline constexpr double referenceDateOffset = 978307200.0;

[[noreturn]] void fail(const QString& detail);

// The upper-case 36-character text of a UUID, as every file writes it.
QString uuidText(const QUuid& id);
// Parses a 36-character UUID text in either case; nullopt otherwise.
std::optional<QUuid> parseUuid(const QString& text);

// Strict number texts: the whole text must be an optional sign and decimal
// digits (integers) or a plain decimal number (no blanks, no "nan"/"inf").
std::optional<qint64> parseWholeNumber(const QString& text);
std::optional<double> parseDecimal(const QString& text);

template <typename T, typename = void>
struct Codec {
    static T decode(const QJsonValue& value) { return T::fromJson(value); }
    static QJsonValue encode(const T& value) { return value.toJson(); }
};

template <>
struct Codec<bool> {
    static bool decode(const QJsonValue& value);
    static QJsonValue encode(bool value) { return value; }
};

template <>
struct Codec<qint64> {
    static qint64 decode(const QJsonValue& value);
    static QJsonValue encode(qint64 value) { return value; }
};

template <>
struct Codec<int> {
    static int decode(const QJsonValue& value);
    static QJsonValue encode(int value) { return value; }
};

template <>
struct Codec<double> {
    static double decode(const QJsonValue& value);
    static QJsonValue encode(double value);
};

template <>
struct Codec<QString> {
    static QString decode(const QJsonValue& value);
    static QJsonValue encode(const QString& value) { return value; }
};

template <>
struct Codec<QUuid> {
    static QUuid decode(const QJsonValue& value);
    static QJsonValue encode(const QUuid& value) { return uuidText(value); }
};

// Byte fields are Base64 text.
template <>
struct Codec<QByteArray> {
    static QByteArray decode(const QJsonValue& value);
    static QJsonValue encode(const QByteArray& value) { return QString::fromLatin1(value.toBase64()); }
};

template <typename T>
struct Codec<std::vector<T>> {
    static std::vector<T> decode(const QJsonValue& value)
    {
        if (!value.isArray())
            fail(QStringLiteral("应为数组"));
        std::vector<T> out;
        const QJsonArray array = value.toArray();
        out.reserve(array.size());
        for (const QJsonValue& item : array)
            out.push_back(Codec<T>::decode(item));
        return out;
    }
    static QJsonValue encode(const std::vector<T>& values)
    {
        QJsonArray array;
        for (const T& item : values)
            array.append(Codec<T>::encode(item));
        return array;
    }
};

// A dictionary with text keys is a JSON object.
template <typename T>
struct Codec<std::map<QString, T>> {
    static std::map<QString, T> decode(const QJsonValue& value)
    {
        if (!value.isObject())
            fail(QStringLiteral("应为对象"));
        std::map<QString, T> out;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.emplace(it.key(), Codec<T>::decode(it.value()));
        return out;
    }
    static QJsonValue encode(const std::map<QString, T>& values)
    {
        QJsonObject object;
        for (const auto& [key, item] : values)
            object.insert(key, Codec<T>::encode(item));
        return object;
    }
};

template <typename T>
struct Codec<std::set<T>> {
    static std::set<T> decode(const QJsonValue& value)
    {
        std::set<T> out;
        for (T& item : Codec<std::vector<T>>::decode(value))
            out.insert(std::move(item));
        return out;
    }
    static QJsonValue encode(const std::set<T>& values)
    {
        QJsonArray array;
        for (const T& item : values)
            array.append(Codec<T>::encode(item));
        return array;
    }
};

template <typename T>
T decode(const QJsonValue& value)
{
    return Codec<T>::decode(value);
}

template <typename T>
QJsonValue encode(const T& value)
{
    return Codec<T>::encode(value);
}

// Reads the members of one JSON object; the error names the missing key.
class Reader {
public:
    // Fails unless `value` is an object.
    explicit Reader(const QJsonValue& value);

    const QJsonObject& object() const { return m_object; }
    bool has(const QString& key) const;

    template <typename T>
    T required(const QString& key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            fail(QStringLiteral("缺少“%1”").arg(key));
        return decodeMember<T>(key, value);
    }

    template <typename T>
    std::optional<T> optional(const QString& key) const
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return decodeMember<T>(key, value);
    }

private:
    template <typename T>
    static T decodeMember(const QString& key, const QJsonValue& value)
    {
        try {
            return Codec<T>::decode(value);
        } catch (const PlateError& error) {
            fail(QStringLiteral("“%1”%2").arg(key, error.message()));
        }
    }

    QJsonObject m_object;
};

// Builds one JSON object; optional members are written only when present.
class Writer {
public:
    template <typename T>
    Writer& put(const QString& key, const T& value)
    {
        m_object.insert(key, Codec<T>::encode(value));
        return *this;
    }

    template <typename T>
    Writer& put(const QString& key, const std::optional<T>& value)
    {
        if (value)
            m_object.insert(key, Codec<T>::encode(*value));
        return *this;
    }

    Writer& put(const QString& key, const char* value) { return put(key, QString::fromUtf8(value)); }

    const QJsonObject& object() const { return m_object; }
    operator QJsonValue() const { return m_object; }

private:
    QJsonObject m_object;
};

// Whole documents. Parsing failures and decoding failures are PlateErrors
// whose message starts with "数据无法读取".
QJsonValue parseDocument(const QByteArray& bytes);
QByteArray serialize(const QJsonValue& value, QJsonDocument::JsonFormat format = QJsonDocument::Indented);

// Wraps a decoding failure's detail into one sentence for the operator.
[[noreturn]] void failDocument(const PlateError& error);

template <typename T>
T decodeDocument(const QByteArray& bytes)
{
    const QJsonValue root = parseDocument(bytes);
    try {
        return decode<T>(root);
    } catch (const PlateError& error) {
        failDocument(error);
    }
}

template <typename T>
QByteArray encodeDocument(const T& value, QJsonDocument::JsonFormat format = QJsonDocument::Indented)
{
    return serialize(encode(value), format);
}

} // namespace Json
