#include "composer/archive.h"
#include "composer/converter.h"
#include "composer/json.h"
#include "composer/platerror.h"
#include "composer/toolpathcheck.h"
#include "composer/utf8.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <set>

namespace Converter {

namespace {

const QString platePrefix = QStringLiteral("Metadata/plate_");

QString gcodeEntry(int number) {
    return platePrefix + QString::number(number) + QStringLiteral(".gcode");
}

// The file's own path, absolute, cleaned and with symbolic links resolved, so
// that one file always gives the same plate identities.
QUrl standardisedSource(const QUrl& url) {
    const QFileInfo info(url.toLocalFile());
    QString path = info.canonicalFilePath();
    if (path.isEmpty())
        path = QDir::cleanPath(info.absoluteFilePath());
    return QUrl::fromLocalFile(path);
}

bool isAcceptedModel(const QString& model) {
    const QString upper = model.toUpper();
    return upper == QLatin1String("N2S") || upper == QLatin1String("A1") ||
           upper == QLatin1String("BAMBU LAB A1");
}

// The plate's thumbnail entry: the small one when the archive lists it.
std::optional<QString> previewName(const Archive& archive, int number) {
    for (const char* suffix : {"_small.png", ".png"}) {
        const QString name = platePrefix + QString::number(number) + QLatin1String(suffix);
        if (archive.contains(name))
            return name;
    }
    return std::nullopt;
}

// An entry that may come out of the archive ahead of its use, with the most
// it may hold: what the directory declares, or its kind's bound where the
// listing shows no size.
struct Wanted {
    QString name;
    qint64 bound = 0;
};

// The unzip calls that take entries apart, each with its bound. A call
// writes any of its files up to its largest entry's bound and no further,
// so it costs its entry count times that bound, whatever the directory says.
using Calls = std::vector<std::pair<QStringList, qint64>>;

// The cheapest way to take `wanted` out within `budget`: in one call when it
// fits, as every call costs a tool start; else in two, the larger entries in
// one and the rest in the other, split where that costs least, so a large
// slice metadata does not make every small entry as dear as itself.
std::optional<Calls> cheapest(std::vector<Wanted> wanted, qint64 budget) {
    Calls result;
    if (wanted.empty())
        return result;
    std::stable_sort(wanted.begin(), wanted.end(),
                     [](const Wanted& a, const Wanted& b) { return a.bound > b.bound; });
    const qint64 count = qint64(wanted.size());
    const qint64 largest = wanted.front().bound;
    qint64 split = count;
    qint64 cost = count * largest;
    if (cost > budget) {
        for (qint64 at = 1; at < count; ++at) {
            const qint64 two = at * largest + (count - at) * wanted[size_t(at)].bound;
            if (two < cost) {
                cost = two;
                split = at;
            }
        }
    }
    if (cost > budget)
        return std::nullopt;
    const auto call = [&](qint64 from, qint64 to) {
        QStringList names;
        for (qint64 i = from; i < to; ++i)
            names << wanted[size_t(i)].name;
        result.emplace_back(names, wanted[size_t(from)].bound);
    };
    call(0, split);
    if (split < count)
        call(split, count);
    return result;
}

// What the slice metadata says of one plate, judged before anything of the
// plate's own is read.
struct Description {
    int number = 0;
    qint64 seconds = 0;
    double grams = 0;
    QString nozzle;
    std::vector<Filament> filaments;
};

Description describe(const XmlDocument& sliceInfo, int number) {
    const QString plateText = QStringLiteral("盘 ") + QString::number(number);
    const XmlNode* element = plateElement(sliceInfo, number);
    if (!element)
        throw PlateError(plateText + QStringLiteral(" 缺少切片信息。"));

    const QString model = value(QStringLiteral("printer_model_id"), *element).value_or(QString());
    if (!isAcceptedModel(model))
        throw PlateError(plateText + QStringLiteral(" 的打印机型号为 ") +
                         (model.isEmpty() ? QStringLiteral("未知") : model) +
                         QStringLiteral("，请选择拓竹 A1 切片。"));

    Description description;
    description.number = number;
    if (const auto text = value(QStringLiteral("prediction"), *element))
        description.seconds = Json::parseWholeNumber(*text).value_or(0);
    if (const auto text = value(QStringLiteral("weight"), *element))
        description.grams = Json::parseDecimal(*text).value_or(0);
    description.nozzle = value(QStringLiteral("nozzle_diameters"), *element).value_or(QString());
    for (const XmlNode* filament : element->childElements(u"filament")) {
        Filament item;
        for (const XmlAttribute& attribute : filament->attributes)
            item.attributes.emplace(attribute.name, attribute.value);
        description.filaments.push_back(std::move(item));
    }
    return description;
}

// Takes the slice metadata and the small entries of every plate out of the
// archive in at most two unzip calls: the metadata and the digests always,
// as each left out costs a call of its own, and the thumbnails in plate
// order while the file's thumbnail budget lasts. The metadata and the
// digests are bounded on their own, so the whole stays within the three
// bounds whatever the directory declares. They only reach the folder:
// nothing of a plate is read from there before the metadata has accepted
// it. Returns the thumbnails taken, by plate: a plate whose thumbnail did
// not fit goes without.
std::map<int, Wanted> holdSmallEntries(Archive& archive, const std::set<int>& numbers, bool verifyToolpaths) {
    const auto wanted = [&archive](const QString& name, qint64 largest) -> std::optional<Wanted> {
        if (!archive.contains(name))
            return std::nullopt;
        const qint64 declared = archive.listedSize(name).value_or(largest);
        if (declared > largest)
            return std::nullopt;
        return Wanted{name, declared};
    };
    std::vector<Wanted> always;
    qint64 budget = maximumPreviewsSize;
    if (const auto slice = wanted(QString::fromLatin1(slicePath), XmlDocument::maximumSize)) {
        always.push_back(*slice);
        budget += slice->bound;
    }
    if (verifyToolpaths) {
        for (int number : numbers) {
            if (const auto digest =
                    wanted(gcodeEntry(number) + QStringLiteral(".md5"), maximumChecksumSize)) {
                always.push_back(*digest);
                budget += maximumChecksumSize;
            }
        }
    }
    std::vector<std::pair<int, Wanted>> thumbnails;
    for (int number : numbers) {
        if (const std::optional<QString> name = previewName(archive, number)) {
            if (const auto thumbnail = wanted(*name, maximumPreviewSize))
                thumbnails.emplace_back(number, *thumbnail);
        }
    }

    const auto plan = [&](size_t kept) -> std::optional<Calls> {
        std::vector<Wanted> entries = always;
        qint64 pictures = 0;
        for (size_t i = 0; i < kept; ++i) {
            pictures += thumbnails[i].second.bound;
            entries.push_back(thumbnails[i].second);
        }
        if (pictures > maximumPreviewsSize)
            return std::nullopt;
        return cheapest(std::move(entries), budget);
    };
    // Every thumbnail taken only adds to the cost: the most that fit are
    // found by halving.
    std::optional<Calls> calls = plan(thumbnails.size());
    if (!calls) {
        size_t fits = 0;
        size_t over = thumbnails.size();
        while (fits + 1 < over) {
            const size_t middle = fits + (over - fits) / 2;
            (plan(middle) ? fits : over) = middle;
        }
        thumbnails.resize(fits);
        calls = plan(fits);
    }
    if (calls) {
        for (const auto& [names, bound] : *calls)
            archive.hold(names, bound);
    }
    return std::map<int, Wanted>(thumbnails.begin(), thumbnails.end());
}

// The plate's thumbnail, when the plan took it. A thumbnail is a nicety: a
// plate without one still prints. One larger than it declares, or damaged,
// is left out alone; one that did not come out with the others, because
// their call failed or the temporary folder could not take them, is read
// on its own within the same bound.
std::optional<QByteArray> previewOf(const Archive& archive, const std::map<int, Wanted>& thumbnails,
                                    int number) {
    const auto found = thumbnails.find(number);
    if (found == thumbnails.end())
        return std::nullopt;
    return archive.dataWithin(found->second.name, found->second.bound);
}

} // namespace

std::optional<int> plateNumber(const QString& name) {
    if (!name.startsWith(platePrefix))
        return std::nullopt;
    QStringView rest = QStringView(name).sliced(platePrefix.size());
    if (rest.endsWith(QLatin1String(".gcode.md5")))
        rest.chop(10);
    else if (rest.endsWith(QLatin1String(".gcode")))
        rest.chop(6);
    else
        return std::nullopt;
    if (rest.isEmpty())
        return std::nullopt;
    const auto number = Json::parseWholeNumber(rest.toString());
    if (!number || *number < 1 || *number > std::numeric_limits<int>::max())
        return std::nullopt;
    // "02" or "+2" would name a second entry for the same plate.
    if (QString::number(*number) != rest)
        return std::nullopt;
    return int(*number);
}

const XmlNode* plateElement(const XmlDocument& document, int number) {
    const XmlNode* root = document.root();
    if (!root)
        return nullptr;
    for (const XmlNode* plate : root->childElements(u"plate")) {
        for (const XmlNode* metadata : plate->childElements(u"metadata")) {
            if (metadata->attribute(u"key") != QStringLiteral("index"))
                continue;
            // Only the first index of a plate element counts.
            const auto text = metadata->attribute(u"value");
            const auto index = text ? Json::parseWholeNumber(*text) : std::nullopt;
            if (index && *index == number)
                return plate;
            break;
        }
    }
    return nullptr;
}

std::optional<QString> value(const QString& key, const XmlNode& element) {
    for (const XmlNode* metadata : element.childElements(u"metadata")) {
        if (metadata->attribute(u"key") == key)
            return metadata->attribute(u"value");
    }
    return std::nullopt;
}

namespace {

// memchr scans far faster than a two-byte search, and carriage returns are rare.
qsizetype findCrLf(const QByteArray& bytes, qsizetype from) {
    const char* const begin = bytes.constData();
    const char* const end = begin + bytes.size();
    for (const char* p = begin + from; p < end; ++p) {
        p = static_cast<const char*>(std::memchr(p, '\r', size_t(end - p)));
        if (!p)
            return -1;
        if (p + 1 < end && p[1] == '\n')
            return p - begin;
    }
    return -1;
}

} // namespace

void checkInputChecksum(const Archive& archive, const QByteArray& gcode, const Plate& plate) {
    if (archive.contains(plate.gcodeName() + QStringLiteral(".md5")))
        compareInputChecksum(archive, QCryptographicHash::hash(gcode, QCryptographicHash::Md5), plate);
}

QString toolpathTooLarge(const Plate& plate) {
    return QStringLiteral("盘 ") + QString::number(plate.number) +
           QStringLiteral(" 的 G-code 超过 1 GiB，无法使用。");
}

void checkDeclaredToolpathSize(const Archive& archive, const Plate& plate) {
    const std::optional<qint64> declared = archive.declaredSize(plate.gcodeName());
    if (declared && *declared > maximumToolpathSize)
        throw PlateError(toolpathTooLarge(plate));
}

QByteArray readToolpath(const Archive& archive, const Plate& plate) {
    checkDeclaredToolpathSize(archive, plate);
    // The digest is fed while unzip still inflates the entry, so checking
    // costs hardly more than reading. The bytes are counted too: a declared
    // size may lie.
    const QString checksumEntry = plate.gcodeName() + QStringLiteral(".md5");
    const bool checked = archive.contains(checksumEntry);
    QCryptographicHash digest(QCryptographicHash::Md5);
    qint64 seen = 0;
    QByteArray gcode = archive.data(plate.gcodeName(), [&](QByteArrayView piece) {
        seen += piece.size();
        if (seen > maximumToolpathSize)
            throw PlateError(toolpathTooLarge(plate));
        if (checked)
            digest.addData(piece);
    });
    if (checked)
        compareInputChecksum(archive, digest.result(), plate);
    if (!Utf8::isValid(gcode))
        throw PlateError(QStringLiteral("盘 ") + QString::number(plate.number) +
                         QStringLiteral(" 的 G-code 编码无法读取。"));

    qsizetype pair = findCrLf(gcode, 0);
    if (pair < 0)
        return gcode;
    // The buffer is ours alone: move the runs between the removed carriage
    // returns down in place. A carriage return not before a line feed stays.
    char* const data = gcode.data();
    qsizetype write = pair;
    qsizetype from = pair + 1;
    while ((pair = findCrLf(gcode, from)) >= 0) {
        std::memmove(data + write, data + from, size_t(pair - from));
        write += pair - from;
        from = pair + 1;
    }
    std::memmove(data + write, data + from, size_t(gcode.size() - from));
    gcode.truncate(write + gcode.size() - from);
    return gcode;
}

std::vector<Plate> load(const QUrl& url, bool verifyToolpaths) {
    const QUrl source = standardisedSource(url);
    Archive archive(source);

    std::set<int> numbers;
    for (const QString& name : archive.names()) {
        const auto number = plateNumber(name);
        if (number && name == gcodeEntry(*number))
            numbers.insert(*number);
    }
    if (numbers.empty())
        throw PlateError(QStringLiteral("没有找到切片 G-code。请在 Bambu Studio 切片后导出打印盘。"));

    // The slice metadata and the plates' small entries come out of at most
    // two unzip calls, each into a file of its own, bounded as a whole.
    const QString sliceName = QString::fromLatin1(slicePath);
    const std::map<int, Wanted> thumbnails = holdSmallEntries(archive, numbers, verifyToolpaths);
    const XmlDocument sliceInfo =
        XmlDocument::parse(archive.data(sliceName, XmlDocument::maximumSize, XmlDocument::tooLargeMessage()));
    std::vector<Description> described;
    described.reserve(numbers.size());
    std::exception_ptr refused;
    for (int number : numbers) {
        try {
            described.push_back(describe(sliceInfo, number));
        } catch (const PlateError&) {
            refused = std::current_exception();
            break;
        }
    }
    // With verification the plates before a refused one are still checked
    // first, as a load that built them one by one would.
    if (refused && !verifyToolpaths)
        std::rethrow_exception(refused);

    std::vector<Plate> plates;
    plates.reserve(described.size());
    for (Description& description : described) {
        Plate plate(std::nullopt, source, description.number, description.seconds, description.grams,
                    description.nozzle, std::move(description.filaments),
                    previewOf(archive, thumbnails, description.number));
        // The same checks the export makes, so a file that could not be
        // exported is refused when it is imported. They run on the G-code as
        // it streams out of unzip, so no plate is ever held whole here.
        if (verifyToolpaths)
            ToolpathCheck::verify(archive, plate);
        plates.push_back(std::move(plate));
    }
    if (refused)
        std::rethrow_exception(refused);
    return plates;
}

} // namespace Converter

namespace {

QString checksumMismatch(const Plate& plate) {
    return plate.filename() + QStringLiteral(" · 盘 ") + QString::number(plate.number) +
           QStringLiteral(" 的原始 G-code 校验失败。请重新导出切片。");
}

} // namespace

void compareInputChecksum(const Archive& archive, const QByteArray& digest, const Plate& plate) {
    const QString checksumEntry = plate.gcodeName() + QStringLiteral(".md5");
    if (!archive.contains(checksumEntry))
        return;
    // A stored digest is one line of hex digits; an entry far longer is no
    // digest at all, and reading it whole would only fill the memory.
    const QByteArray stored =
        archive.data(checksumEntry, Converter::maximumChecksumSize, checksumMismatch(plate));
    const QString actual = QString::fromLatin1(digest.toHex());
    if (!Utf8::isValid(stored) || QString::fromUtf8(stored).trimmed().toLower() != actual)
        throw PlateError(checksumMismatch(plate));
}
