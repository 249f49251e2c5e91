/*
 * Merges a fixed table of filament colours with the account's own additions and titles, and
 * converts the account's part to and from JSON. Lookups go through defaults() first and custom
 * second, while title() lays the names map over whichever swatch was found. Changes run through
 * checkedName() before they touch names or custom, so a refused title throws before anything is
 * altered.
 */
#include "data/filamentpalette.h"

#include "composer/json.h"
#include "data/productiontext.h"
#include "data/usertext.h"

#include <QRegularExpression>
#include <QUuid>

// The braces fill the members in the order the struct declares them. All four are QString, so
// reordering the struct would mix them up without a compile error.
FilamentSwatch FilamentSwatch::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return FilamentSwatch{
        in.required<QString>(QStringLiteral("id")), in.required<QString>(QStringLiteral("family")),
        in.required<QString>(QStringLiteral("name")), in.required<QString>(QStringLiteral("hex"))};
}

// The keys must stay the same as those fromJson() asks for.
QJsonValue FilamentSwatch::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("family"), family)
        .put(QStringLiteral("name"), name)
        .put(QStringLiteral("hex"), hex);
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<FilamentSwatch>& FilamentPalette::defaults() {
    static const std::vector<FilamentSwatch> swatches = [] {
        struct Row {
            const char* family;
            const char* id;
            const char* name;
            const char* hex;
        };
        // The ids are the keys of the stored titles: changing one would leave an account's title
        // for that colour unmatched.
        static const Row rows[] = {
            {"黑色", "black", "黑色", "181818"},        {"黑色", "charcoal", "炭黑", "313338"},
            {"黑色", "blue-black", "蓝黑", "232B39"},   {"白色", "white", "白色", "F8F8F5"},
            {"白色", "ivory", "象牙白", "F5F0DF"},      {"白色", "cream", "奶白色", "EFE4CE"},
            {"灰色", "light-gray", "浅灰", "DADCE0"},   {"灰色", "gray", "灰色", "BCBCBC"},
            {"灰色", "dark-gray", "深灰", "5C626C"},    {"红色", "light-red", "浅红", "F57D82"},
            {"红色", "red", "红色", "DF313C"},          {"红色", "dark-red", "深红", "871F37"},
            {"橙色", "light-orange", "浅橙", "FFB873"}, {"橙色", "orange", "橙色", "FF8A1F"},
            {"橙色", "dark-orange", "深橙", "F0602A"},  {"黄色", "light-yellow", "浅黄", "FFF3A1"},
            {"黄色", "lemon", "柠檬黄", "F4EC35"},      {"黄色", "mustard", "芥末黄", "C99D23"},
            {"绿色", "light-green", "浅绿", "9CD97F"},  {"绿色", "dark-green", "深绿", "146B4A"},
            {"绿色", "water-green", "水绿", "A6D6C7"},  {"青色", "aqua", "浅青", "A0E8E9"},
            {"青色", "cyan", "亮青", "2FB9CD"},         {"青色", "teal", "深青", "16777B"},
            {"蓝色", "sky", "天蓝", "8ECBF4"},          {"蓝色", "blue", "亮蓝", "0085D5"},
            {"蓝色", "navy", "深蓝", "244477"},         {"紫色", "lavender", "薰衣草浅紫", "C4B1E6"},
            {"紫色", "violet", "紫色", "9465BF"},       {"紫色", "grape", "葡萄紫", "623681"},
            {"粉色", "pink", "粉色", "F8C8DC"},         {"粉色", "coral", "珊瑚粉", "FF8F9D"},
            {"粉色", "rose", "深玫粉", "D74785"},       {"棕色", "tan", "浅棕", "CDA083"},
            {"棕色", "brown", "棕色", "9A654B"},        {"棕色", "coffee", "深咖", "593C34"},
            {"米色与卡其", "linen", "米色", "E9D9BB"},  {"米色与卡其", "khaki", "土黄色", "B6A37A"},
            {"米色与卡其", "sand", "深卡其", "948367"}, {"金属色", "silver", "银色", "ABB5C1"},
            {"金属色", "gold", "金色", "CFAB60"},       {"金属色", "copper", "铜色", "B77960"},
        };
        std::vector<FilamentSwatch> out;
        // A row starts with the family, a swatch with the id, so the first two change places: the
        // "charcoal" row gives id "charcoal", family "黑色".
        for (const Row& row : rows)
            out.push_back({QString::fromUtf8(row.id), QString::fromUtf8(row.family),
                           QString::fromUtf8(row.name), QString::fromUtf8(row.hex)});
        return out;
    }();
    return swatches;
}

std::vector<FilamentSwatch> FilamentPalette::swatches() const {
    std::vector<FilamentSwatch> out = defaults();
    out.insert(out.end(), custom.begin(), custom.end());
    return out;
}

std::optional<FilamentSwatch> FilamentPalette::swatch(const QString& id) const {
    for (const FilamentSwatch& swatch : defaults())
        if (swatch.id == id)
            return swatch;
    for (const FilamentSwatch& swatch : custom)
        if (swatch.id == id)
            return swatch;
    return std::nullopt;
}

QString FilamentPalette::title(const FilamentSwatch& swatch) const {
    const auto it = names.find(swatch.id);
    return it == names.end() ? swatch.name : it->second;
}

// Compares with the titles as shown, not the original names: once "black" is retitled "墨黑", "黑色"
// is free for another swatch.
QString FilamentPalette::checkedName(const QString& title, const std::optional<QString>& except) const {
    const QString cleaned = title.trimmed();
    // Counted after trimming, so a title of spaces alone has length 0 and is refused.
    const int length = UserText::characterCount(cleaned);
    if (length < 1 || length > 40 || UserText::hasLineBreak(cleaned))
        throw PlateError(QStringLiteral("颜色名称需要 1–40 个字符。"));
    for (const FilamentSwatch& swatch : swatches()) {
        // A swatch being renamed must not clash with itself, or keeping its title or changing only
        // its letter case would fail.
        if (except && swatch.id == *except)
            continue;
        if (ProductionText::sameIgnoringCase(this->title(swatch), cleaned))
            throw PlateError(QStringLiteral("色板里已有这个名称。"));
    }
    return cleaned;
}

void FilamentPalette::rename(const QString& id, const QString& title) {
    const std::optional<FilamentSwatch> found = swatch(id);
    if (!found)
        throw PlateError(QStringLiteral("找不到这个色块。"));
    const QString cleaned = checkedName(title, id);
    // Going back to the swatch's own name drops the entry instead of storing a copy of it, and
    // title() then falls back to that name.
    if (cleaned == found->name)
        names.erase(id);
    else
        names[id] = cleaned;
}

QString FilamentPalette::add(const QString& title, const QString& hex) {
    const QString cleaned = checkedName(title, std::nullopt);
    // Anchored at both ends, so "#FFB873" and "FFB8731" are refused rather than matched in part.
    static const QRegularExpression sixDigits(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{6}")));
    if (!sixDigits.match(hex).hasMatch())
        throw PlateError(QStringLiteral("无法读取这个颜色。"));
    // The prefix keeps added ids apart from the built-in ones, and "ffb873" is stored as "FFB873".
    FilamentSwatch swatch{QStringLiteral("personal-") + Json::uuidText(QUuid::createUuid()),
                          QStringLiteral("我的自定义"), cleaned, hex.toUpper()};
    custom.push_back(swatch);
    return swatch.id;
}

FilamentPalette FilamentPalette::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return FilamentPalette{in.required<std::map<QString, QString>>(QStringLiteral("names")),
                           in.required<std::vector<FilamentSwatch>>(QStringLiteral("custom"))};
}

// Titles are written by swatch id, so a renamed built-in needs only its entry in names.
QJsonValue FilamentPalette::toJson() const {
    return Json::Writer().put(QStringLiteral("names"), names).put(QStringLiteral("custom"), custom);
}
