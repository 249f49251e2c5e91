/*
 * Turns the slice descriptions of several queued plates into that of one merged print. Filament
 * use is summed per slot, and the total time and weight go into a single plate entry with index 1,
 * built on the first queued plate's entry. rewriteSliceInfo writes the filament list as it is
 * given, so totals per slot have to be worked out beforehand, as aggregateFilaments does. Picture
 * paths in the relationships text are renamed to the same plate number. Figures that overflow end
 * in a PlateError instead of reaching the output.
 */
#include "composer/converter.h"
#include "composer/exporter.h"
#include "composer/json.h"
#include "composer/platerror.h"

#include <QCollator>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <map>

namespace Converter {

namespace {

const QString sliceFailure = QStringLiteral("无法生成切片信息。");

// A missing attribute and one that does not parse both count as 0, so they add nothing to a sum
// and stop nothing.
double numberValue(const std::map<QString, QString>& attributes, const QString& name) {
    const auto it = attributes.find(name);
    if (it == attributes.end())
        return 0;
    return Json::parseDecimal(it->second).value_or(0);
}

// A sum that is no longer a finite number would be written as "inf" or
// "nan"; the file is refused instead.
QString checkedNumberText(double value) {
    if (!std::isfinite(value))
        throw PlateError(sliceFailure);
    return numberText(value);
}

// The running total lives in the attribute text, so it is read back with two decimals at each
// step: 1.25 used in 2 copies gives "2.50", and a further plate using 3.10 once makes it "5.60".
void mergeSum(std::map<QString, QString>& merged, const std::map<QString, QString>* previous,
              const Filament& filament, const QString& name, int copies) {
    const double before = previous ? numberValue(*previous, name) : 0;
    const double total = before + numberValue(filament.attributes, name) * copies;
    merged[name] = checkedNumberText(total);
}

} // namespace

QString numberText(double value) {
    // Rounded the way printf's "%.2f" rounds (an exact tie such as 0.125 goes
    // to the even digit, where QString::number would round it up), and with
    // a point whatever the process locale.
    char text[400];
    // The largest finite double has 309 digits before the point; with sign, point and two decimals
    // that is 313 characters, so the buffer holds it.
    const auto result = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, 2);
    return QString::fromLatin1(text, result.ptr - text);
}

std::vector<Filament> aggregateFilaments(const std::vector<Plate>& plates) {
    const QString usedFor[] = {QStringLiteral("used_for_object"), QStringLiteral("used_for_support")};
    std::map<QString, Filament> bySlot;
    for (const Plate& plate : plates) {
        for (const Filament& filament : plate.filaments) {
            const QString id = filament.id();
            if (id.isEmpty())
                continue;
            const auto existing = bySlot.find(id);
            if (existing != bySlot.end()) {
                const Filament& entry = existing->second;
                // Both are compared with what the slot holds so far. Colours match whatever their
                // letter case ("#ff0000" and "#FF0000"), types only exactly.
                if (entry.type() != filament.type() || entry.color().toUpper() != filament.color().toUpper())
                    throw PlateError(
                        QStringLiteral("耗材槽 ") + id +
                        QStringLiteral(" 在不同盘使用了不同材质或颜色。请先统一切片中的槽位设置。"));
            }
            Filament merged = existing != bySlot.end() ? existing->second : filament;
            // Null for a slot's first filament: its copy in `merged` already holds the use of one
            // print, and counting starts from 0 so that this is replaced by the use times copies,
            // not added to it.
            const std::map<QString, QString>* previous =
                existing != bySlot.end() ? &existing->second.attributes : nullptr;
            mergeSum(merged.attributes, previous, filament, QStringLiteral("used_m"), plate.copies);
            mergeSum(merged.attributes, previous, filament, QStringLiteral("used_g"), plate.copies);
            // Once one plate sets a flag to "true" it stays so; a later plate without it does not
            // clear it.
            for (const QString& name : usedFor) {
                if (filament.attribute(name) == QLatin1String("true"))
                    merged.attributes[name] = QStringLiteral("true");
            }
            bySlot[id] = std::move(merged);
        }
    }

    std::vector<Filament> result;
    result.reserve(bySlot.size());
    for (auto& [id, filament] : bySlot)
        result.push_back(std::move(filament));
    // Natural order (2 before 10) must not depend on the process locale: the
    // C locale's collator ignores numeric mode. Ids the collator holds equal
    // (1 and 01) fall back to plain text order.
    QCollator collator(QLocale(QLocale::English, QLocale::UnitedStates));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(result.begin(), result.end(), [&](const Filament& a, const Filament& b) {
        const int order = collator.compare(a.id(), b.id());
        return order != 0 ? order < 0 : a.id() < b.id();
    });
    return result;
}

void setValue(const QString& key, const QString& value, XmlNode& element) {
    // Only the first entry with this key counts. When it has no value attribute it is left alone,
    // and a complete entry is appended.
    for (XmlNode* metadata : element.childElements(u"metadata")) {
        if (metadata->attribute(u"key") != key)
            continue;
        if (metadata->hasAttribute(u"value")) {
            metadata->setAttribute(QStringLiteral("value"), value);
            return;
        }
        break;
    }
    element.appendChild(XmlNode::element(QStringLiteral("metadata"),
                                         {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}}));
}

XmlDocument rewriteSliceInfo(const QByteArray& sliceInfo, const std::vector<Plate>& plates,
                             const SwapOptions& options, const std::vector<Filament>& filaments) {
    if (plates.empty())
        throw PlateError(sliceFailure);
    XmlDocument document = XmlDocument::parse(sliceInfo);
    XmlNode* root = document.root();
    if (!root)
        throw PlateError(sliceFailure);
    const XmlNode* source = plateElement(document, plates.front().number);
    if (!source)
        throw PlateError(sliceFailure);
    // A copy, because `source` points into the tree whose plates are removed below. Metadata not
    // set here stays as the first queued plate had it.
    XmlNode plate = *source;

    // Sums in whole numbers must not wrap: a wrapped print time would be
    // written as a plausible but wrong figure.
    qint64 totalCopies = 0;
    qint64 seconds = 0;
    double grams = 0;
    for (const Plate& queued : plates) {
        qint64 product = 0;
        if (__builtin_mul_overflow(queued.seconds, qint64(queued.copies), &product) ||
            __builtin_add_overflow(seconds, product, &seconds) ||
            __builtin_add_overflow(totalCopies, qint64(queued.copies), &totalCopies))
            throw PlateError(sliceFailure);
        // A double does not wrap; a sum too large becomes infinite and is refused by
        // checkedNumberText below.
        grams += queued.grams * queued.copies;
    }
    // A swap lies between two prints, and one more follows the last if asked for. With 600 s in 2
    // copies and 300 s in 1, printing takes 1500 s; a 60 s wait adds 2 × 60 for 1620 s, or 3 × 60
    // for 1680 s with the final swap.
    const qint64 swaps = options.finalSwap ? totalCopies : totalCopies - 1;
    qint64 waiting = 0;
    if (__builtin_mul_overflow(swaps, qint64(options.waitSeconds.value_or(0)), &waiting) ||
        __builtin_add_overflow(seconds, waiting, &seconds))
        throw PlateError(sliceFailure);

    root->removeChildElements(u"plate");
    setValue(QStringLiteral("index"), QStringLiteral("1"), plate);
    setValue(QStringLiteral("prediction"), QString::number(seconds), plate);
    setValue(QStringLiteral("weight"), checkedNumberText(grams), plate);

    // The copied entry still lists the first plate's own filaments, which would otherwise stand
    // beside the totals.
    plate.removeChildElements(u"filament");
    for (const Filament& filament : filaments) {
        XmlNode element = XmlNode::element(QStringLiteral("filament"));
        // std::map already holds the names in ascending plain text order.
        for (const auto& [name, value] : filament.attributes)
            element.attributes.push_back({name, value});
        plate.appendChild(std::move(element));
    }
    root->appendChild(std::move(plate));
    return document;
}

QString rewriteRelationships(const QString& relationships) {
    // The lookahead leaves the ending in place: "/Metadata/plate_3_small.png" becomes
    // "/Metadata/plate_1_small.png", while "/Metadata/plate_3.gcode" does not match and stays.
    static const QRegularExpression picture(QStringLiteral("/Metadata/plate_[0-9]+(?=(?:_small)?\\.png)"));
    QString text = relationships;
    text.replace(picture, QStringLiteral("/Metadata/plate_1"));
    return text;
}

} // namespace Converter
