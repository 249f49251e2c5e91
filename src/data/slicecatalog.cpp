/*
 * Keeps the slice library's categories and entries as plain lists, guards category names and
 * converts both lists to and from JSON. Category changes trim the name and pass it through
 * checkName() before touching the list, so a refused name changes nothing. Lookups scan the lists
 * and hand out pointers into them. encoded() produces the same document as toJson() in compact
 * form, but writes the entries separately to limit memory.
 */
#include "data/slicecatalog.h"

#include "composer/platerror.h"
#include "data/usertext.h"

#include <QJsonObject>

namespace {

const QString lengthMessage = QStringLiteral("分类名称需要 1–60 个字符。");
const QString takenMessage = QStringLiteral("已有同名分类。");
const QString categoriesKey = QStringLiteral("categories");
// encoded() recognises the entries member by this key, so reading, toJson() and encoded() must all
// use the same constant.
const QString entriesKey = QStringLiteral("entries");

} // namespace

SliceCategory SliceCategory::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    // Values follow the order in which the struct declares its members, so reordering the fields
    // there means reordering them here.
    return SliceCategory{in.required<QUuid>(QStringLiteral("id")),
                         in.required<QString>(QStringLiteral("name"))};
}

QJsonValue SliceCategory::toJson() const {
    return Json::Writer().put(QStringLiteral("id"), id).put(QStringLiteral("name"), name);
}

QString SavedSlice::name() const {
    if (customName)
        return *customName;
    // Tested before the general rule, which would turn "part.gcode.3mf" into "part.gcode" instead
    // of "part".
    static const QString gcodeSuffix = QStringLiteral(".gcode.3mf");
    if (filename.endsWith(gcodeSuffix, Qt::CaseInsensitive))
        return filename.chopped(gcodeSuffix.size());
    // Only the last extension goes; a leading dot counts like any other.
    const qsizetype dot = filename.lastIndexOf(QLatin1Char('.'));
    // "a.b.3mf" gives "a.b", a name without a dot stays whole, and ".3mf" gives an empty name.
    return dot < 0 ? filename : filename.left(dot);
}

bool SavedSlice::isPortableFilename(const QString& filename) {
    // The limit counts encoded bytes, not characters: 84 Chinese characters of three bytes each
    // plus ".3mf" make 256 bytes and are refused, while 83 make 253 and pass.
    const qsizetype bytes = filename.toUtf8().size();
    if (bytes < 1 || bytes > 255)
        return false;
    if (filename.contains(QLatin1Char('/')) || filename.contains(QLatin1Char('\\')))
        return false;
    if (!filename.endsWith(QStringLiteral(".3mf"), Qt::CaseInsensitive))
        return false;
    for (const QChar c : filename) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

SavedSlice SavedSlice::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    SavedSlice entry;
    entry.id = in.required<QUuid>(QStringLiteral("id"));
    entry.categoryID = in.optional<QUuid>(QStringLiteral("categoryID"));
    entry.filename = in.required<QString>(QStringLiteral("filename"));
    entry.bundled = in.required<bool>(QStringLiteral("bundled"));
    entry.fingerprint = in.required<QString>(QStringLiteral("fingerprint"));
    entry.plateCount = in.required<int>(QStringLiteral("plateCount"));
    entry.seconds = in.required<qint64>(QStringLiteral("seconds"));
    entry.grams = in.required<double>(QStringLiteral("grams"));
    entry.material = in.required<QString>(QStringLiteral("material"));
    entry.preview = in.optional<QByteArray>(QStringLiteral("preview"));
    entry.customName = in.optional<QString>(QStringLiteral("customName"));
    entry.pinned = in.optional<bool>(QStringLiteral("pinned"));
    return entry;
}

QJsonValue SavedSlice::toJson() const {
    return Json::Writer()
        .put(QStringLiteral("id"), id)
        .put(QStringLiteral("categoryID"), categoryID)
        .put(QStringLiteral("filename"), filename)
        .put(QStringLiteral("bundled"), bundled)
        .put(QStringLiteral("fingerprint"), fingerprint)
        .put(QStringLiteral("plateCount"), plateCount)
        .put(QStringLiteral("seconds"), seconds)
        .put(QStringLiteral("grams"), grams)
        .put(QStringLiteral("material"), material)
        .put(QStringLiteral("preview"), preview)
        .put(QStringLiteral("customName"), customName)
        .put(QStringLiteral("pinned"), pinned);
}

QUuid SliceCatalog::addCategory(const QString& name) {
    const QString trimmed = name.trimmed();
    // Checks the trimmed text, so surrounding blanks count neither towards the length nor in the
    // search for duplicates.
    checkName(trimmed, std::nullopt);
    const QUuid id = QUuid::createUuid();
    categories.push_back(SliceCategory{id, trimmed});
    return id;
}

void SliceCatalog::renameCategory(const QUuid& id, const QString& name) {
    const QString trimmed = name.trimmed();
    // Passing the id exempts the category from clashing with itself. The name is judged before the
    // id is looked up, so a bad name for an unknown category reports the name.
    checkName(trimmed, id);
    for (SliceCategory& category : categories) {
        if (category.id == id) {
            category.name = trimmed;
            return;
        }
    }
    throw PlateError(QStringLiteral("分类不存在。"));
}

void SliceCatalog::checkName(const QString& name, const std::optional<QUuid>& except) const {
    if (name.isEmpty() || UserText::characterCount(name) > 60 || UserText::hasLineBreak(name))
        throw PlateError(lengthMessage);
    // The library page shows these two as fixed filters.
    if (name == QStringLiteral("全部切片") || name == QStringLiteral("未分类"))
        throw PlateError(takenMessage);
    // Case is ignored here, so "Parts" and "parts" cannot both exist, whereas the fixed filter
    // names above are compared exactly.
    for (const SliceCategory& category : categories) {
        if (except && category.id == *except)
            continue;
        if (category.name.compare(name, Qt::CaseInsensitive) == 0)
            throw PlateError(takenMessage);
    }
}

// The pointer leads into the vector, so adding or removing categories can leave it dangling; use
// it before changing the list. The same holds for both entry() lookups and the entries.
const SliceCategory* SliceCatalog::category(const QUuid& id) const {
    for (const SliceCategory& category : categories) {
        if (category.id == id)
            return &category;
    }
    return nullptr;
}

const SavedSlice* SliceCatalog::entry(const QUuid& id) const {
    for (const SavedSlice& entry : entries) {
        if (entry.id == id)
            return &entry;
    }
    return nullptr;
}

SavedSlice* SliceCatalog::entry(const QUuid& id) {
    // std::as_const selects the const overload; without it this function would call itself
    // endlessly. Casting the const away is valid because this overload runs only on a catalogue
    // that is not const.
    return const_cast<SavedSlice*>(std::as_const(*this).entry(id));
}

SliceCatalog SliceCatalog::fromJson(const QJsonValue& value) {
    const Json::Reader in(value);
    return SliceCatalog{in.required<std::vector<SliceCategory>>(categoriesKey),
                        in.required<std::vector<SavedSlice>>(entriesKey)};
}

QJsonValue SliceCatalog::toJson() const {
    return Json::Writer().put(categoriesKey, categories).put(entriesKey, entries);
}

QByteArray SliceCatalog::encoded() const {
    // Written entry by entry into room taken at once for every preview's
    // Base64 text and the rest of its entry: the whole document encoded at
    // once, or a text grown step by step, is held several times over, some
    // hundreds of megabytes for a library of large previews. A compact text
    // puts nothing between its parts, so the bytes are the whole document's.
    qint64 room = 64;
    // Base64 writes 4 characters for each started group of 3 bytes, so a 10-byte preview needs 12
    // / 3 * 4 = 16. The division must come before the multiplication. The 1024 is an allowance for
    // the other fields; an entry that exceeds it costs a reallocation at worst, never lost text.
    for (const SavedSlice& entry : entries)
        room += 1024 + (entry.preview ? (entry.preview->size() + 2) / 3 * 4 : 0);
    QByteArray text;
    text.reserve(qsizetype(room));
    // The document as toJson() makes it, its members in the order they are
    // written, with the entries left out to be written one at a time.
    const QJsonObject document = SliceCatalog{categories, {}}.toJson().toObject();
    text += '{';
    // QJsonObject iterates in key order, which is also the order a serialised object has, so the
    // pieces line up with the whole document.
    for (auto member = document.begin(); member != document.end(); ++member) {
        if (member != document.begin())
            text += ',';
        // A one-member object's compact text is that member between braces.
        const QByteArray one =
            Json::serialize(QJsonObject{{member.key(), member.value()}}, QJsonDocument::Compact);
        if (member.key() != entriesKey) {
            // Drops the outer braces, leaving the key, the colon and the value.
            text += one.mid(1, one.size() - 2);
            continue;
        }
        // From {"entries":[]}, 14 characters, this keeps the 10 that spell "entries": and drops
        // the opening brace and the last three characters. It relies on the list having been left
        // empty in the document above.
        text += one.mid(1, one.size() - 4); // the key without its empty list "[]"
        text += '[';
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i > 0)
                text += ',';
            // The temporary JSON value and text of an entry are released before the next one is
            // encoded, so only one entry's extra copies exist at a time.
            text += Json::serialize(Json::encode(entries[i]), QJsonDocument::Compact);
        }
        text += ']';
    }
    text += '}';
    return text;
}
