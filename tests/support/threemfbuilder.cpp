/*
 * Builds 3MF archives from plate descriptions in three stages. Builder::entries() turns the
 * collected plates into a map from archive name to bytes and applies the overrides last;
 * writeTree() lays that map out in a temporary folder; /usr/bin/zip packs the folder. write() lets
 * zip walk the folder, while writeInNameOrder() passes it the sorted names. Trouble with a file, a
 * link or zip ends the process in fixtureFailure(), so callers get no error to check.
 */
#include "support/threemfbuilder.h"

#include "composer/converter.h"
#include "support/gcodegenerator.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamWriter>

#include <unistd.h>

namespace ThreeMf {

namespace {

[[noreturn]] void fixtureFailure(const QString& what) {
    qFatal("3MF fixture: %s", qPrintable(what));
}

const char contentTypes[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
 <Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
 <Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/>
 <Default Extension="png" ContentType="image/png"/>
 <Default Extension="gcode" ContentType="text/x.gcode"/>
</Types>
)";

// The number is spliced into the middle of the thumbnail's target, so 3 gives
// "/Metadata/plate_3.png". The link is written even when that plate has no picture entry.
QByteArray relationships(int firstPlate) {
    return QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
 <Relationship Target="/3D/3dmodel.model" Id="rel-1" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>
 <Relationship Target="/Metadata/plate_)") +
           QByteArray::number(firstPlate) +
           QByteArrayLiteral(
               R"(.png" Id="rel-2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail"/>
</Relationships>
)");
}

// One tetrahedron with 20 mm legs, the same in every archive whatever its plates hold. Each
// triangle lists its corners counter-clockwise as seen from outside, which is how 3MF tells the
// outside of a solid from its inside.
const char model[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xml:lang="en-US" xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
 <metadata name="Application">BambuStudio-01.09.00.70</metadata>
 <resources>
  <object id="1" type="model">
   <mesh>
    <vertices>
     <vertex x="0" y="0" z="0"/>
     <vertex x="20" y="0" z="0"/>
     <vertex x="0" y="20" z="0"/>
     <vertex x="0" y="0" z="20"/>
    </vertices>
    <triangles>
     <triangle v1="0" v2="2" v3="1"/>
     <triangle v1="0" v2="1" v3="3"/>
     <triangle v1="1" v2="2" v3="3"/>
     <triangle v1="0" v2="3" v3="2"/>
    </triangles>
   </mesh>
  </object>
 </resources>
 <build>
  <item objectid="1" printable="1"/>
 </build>
</model>
)";

QByteArray plateJson(int number) {
    return QByteArrayLiteral(
               R"({"bbox_all":[100.0,100.0,156.0,156.0],"bed_type":"textured_plate","nozzle_diameter":0.4,"plate_index":)") +
           QByteArray::number(number) + "}\n";
}

// The suffix carries its own separator: 3 with "_small.png" gives "Metadata/plate_3_small.png".
QString plateName(int number, const char* suffix) {
    return QStringLiteral("Metadata/plate_") + QString::number(number) + QLatin1String(suffix);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fixtureFailure(path + QStringLiteral(": ") + file.errorString());
}

// Writes every entry as a file under `tree`. Entries that share their bytes
// (one QByteArray given for many names) become links to one file, so a
// fixture of a thousand mebibyte pictures costs one on disk.
void writeTree(const QTemporaryDir& tree, const std::map<QString, QByteArray>& entries) {
    // Keyed by buffer address and length, not by content: copies of one QByteArray share their
    // buffer and so meet here, while equal bytes in separate buffers are written twice. The
    // addresses stay valid because `entries` keeps every buffer alive throughout the loop.
    std::map<std::pair<const char*, qsizetype>, QString> written;
    for (const auto& [name, bytes] : entries) {
        const QString path = tree.filePath(name);
        const std::pair<const char*, qsizetype> key{bytes.constData(), bytes.size()};
        // Empty entries each get a file of their own, since a link would save nothing and
        // unrelated empty arrays may have the same address.
        const auto same = bytes.isEmpty() ? written.end() : written.find(key);
        if (same == written.end()) {
            writeFile(path, bytes);
            if (!bytes.isEmpty())
                written.emplace(key, path);
            continue;
        }
        QDir().mkpath(QFileInfo(path).path());
        // A hard link needs both names on one volume, which holds because both lie under `tree`.
        // Zip reads each name as an ordinary file, so the archive still gets a full entry for
        // each.
        if (::link(QFile::encodeName(same->second).constData(), QFile::encodeName(path).constData()) != 0)
            fixtureFailure(path + QStringLiteral(": cannot link"));
    }
}

} // namespace

// The plate number seeds the generator, so differently numbered plates start from different seeds.
// The digest is taken from the finished G-code; a test that changes `gcode` afterwards must set
// `md5` again unless it wants a mismatch.
PlateSpec PlateSpec::generated(int number) {
    PlateSpec spec;
    spec.number = number;
    GcodeGenerator::Spec gcode;
    gcode.seed = quint32(number);
    spec.gcode = GcodeGenerator::generate(gcode);
    spec.md5 = md5Text(*spec.gcode);
    return spec;
}

// toHex() gives lower case. `lineEnd` is added after the change of case, so it is kept exactly as
// given.
QByteArray md5Text(const QByteArray& bytes, bool upperCase, const QByteArray& lineEnd) {
    QByteArray text = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    if (upperCase)
        text = text.toUpper();
    return text + lineEnd;
}

QByteArray picture(int number, bool small) {
    const int side = small ? 32 : 128;
    QImage image(side, side, QImage::Format_RGB32);
    // The hue steps by 47 degrees and wraps to stay below 360: plate 1 gets 47, plate 8 gets 376 -
    // 360 = 16. As 47 and 360 share no factor, a hue comes back only after 360 plates. The small
    // picture is darker as well as smaller.
    image.fill(QColor::fromHsv((number * 47) % 360, 160, small ? 200 : 240));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Numbers are not checked for duplicates: of two plates with the same number, the later one's
// files replace the earlier one's in entries(), yet both get an element in the slice metadata.
Builder& Builder::plate(PlateSpec spec) {
    m_plates.push_back(std::move(spec));
    return *this;
}

Builder& Builder::entry(const QString& name, const QByteArray& bytes) {
    m_overrides[name] = bytes;
    return *this;
}

// An empty optional marks the name as removed. entry() writes to the same map, so the last call
// for a name decides, and removing a name that is never written does nothing.
Builder& Builder::remove(const QString& name) {
    m_overrides[name] = std::nullopt;
    return *this;
}

Builder& Builder::sliceInfo(const QByteArray& document) {
    m_sliceInfo = document;
    return *this;
}

// A document given to sliceInfo() is returned verbatim, whatever the plates say. Otherwise the
// plates appear in the order they were added, not by number.
QByteArray Builder::sliceInfoDocument() const {
    if (m_sliceInfo)
        return *m_sliceInfo;
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement("config");
    xml.writeStartElement("header");
    for (const auto& [key, value] :
         {std::pair{"X-BBL-Client-Type", "slicer"}, {"X-BBL-Client-Version", "01.09.00.70"}}) {
        xml.writeEmptyElement("header_item");
        xml.writeAttribute("key", QLatin1String(key));
        xml.writeAttribute("value", QLatin1String(value));
    }
    xml.writeEndElement();
    for (const PlateSpec& plate : m_plates) {
        if (!plate.element)
            continue;
        xml.writeStartElement("plate");
        // An absent value leaves the whole element out, while an empty string still writes one
        // with an empty value, so tests can produce both cases.
        auto metadata = [&xml](const QString& key, const std::optional<QString>& value) {
            if (!value)
                return;
            xml.writeEmptyElement("metadata");
            xml.writeAttribute("key", key);
            xml.writeAttribute("value", *value);
        };
        // `index` changes only this text: number 3 with index "7" is listed as 7 while its files
        // are still named plate_3.
        metadata("index", plate.index.value_or(QString::number(plate.number)));
        metadata("extruder_type", "0");
        metadata("nozzle_volume_type", "0");
        metadata("printer_model_id", plate.printerModel);
        metadata("nozzle_diameters", plate.nozzle);
        metadata("timelapse_type", "0");
        metadata("prediction", plate.prediction);
        metadata("weight", plate.weight);
        metadata("outside", "false");
        metadata("support_used", "false");
        metadata("label_object_enabled", "true");
        // Keys are not compared with those above, so an extra pair can repeat one of them to make
        // a document with a duplicate key.
        for (const auto& [key, value] : plate.extraMetadata)
            metadata(key, value);
        xml.writeEmptyElement("object");
        xml.writeAttribute("identify_id", QString::number(400 + plate.number));
        xml.writeAttribute("name", plate.objectName);
        xml.writeAttribute("skipped", "false");
        for (const Attributes& filament : plate.filaments) {
            xml.writeEmptyElement("filament");
            for (const auto& [name, value] : filament)
                xml.writeAttribute(name, value);
        }
        if (plate.warning) {
            xml.writeEmptyElement("warning");
            xml.writeAttribute("msg", "bed_temperature_too_high_than_filament");
            xml.writeAttribute("level", "1");
            xml.writeAttribute("error_code", "1000C001");
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

std::map<QString, QByteArray> Builder::entries() const {
    std::map<QString, QByteArray> out;
    out[QStringLiteral("[Content_Types].xml")] = contentTypes;
    // The first plate added counts here, not the lowest number; without plates the link names
    // plate 1.
    out[QStringLiteral("_rels/.rels")] = relationships(m_plates.empty() ? 1 : m_plates.front().number);
    out[QStringLiteral("3D/3dmodel.model")] = model;
    for (const PlateSpec& plate : m_plates) {
        if (plate.gcode)
            out[plateName(plate.number, ".gcode")] = *plate.gcode;
        if (plate.md5)
            out[plateName(plate.number, ".gcode.md5")] = *plate.md5;
        if (plate.picture)
            out[plateName(plate.number, ".png")] = picture(plate.number, false);
        if (plate.smallPicture)
            out[plateName(plate.number, "_small.png")] = picture(plate.number, true);
        if (plate.plateJson)
            out[plateName(plate.number, ".json")] = plateJson(plate.number);
    }
    // Written even when there are no plates; only remove() keeps it out of the archive.
    out[QStringLiteral("Metadata/slice_info.config")] = sliceInfoDocument();
    // Overrides come last so that they win over everything generated above, the slice metadata
    // included.
    for (const auto& [name, bytes] : m_overrides) {
        if (bytes)
            out[name] = *bytes;
        else
            out.erase(name);
    }
    return out;
}

QString Builder::write(const QString& path) const {
    QTemporaryDir tree;
    if (!tree.isValid())
        fixtureFailure(tree.errorString());
    writeTree(tree, entries());
    zipFolder(tree.path(), path);
    return path;
}

QString Builder::writeInNameOrder(const QString& path) const {
    QTemporaryDir tree;
    if (!tree.isValid())
        fixtureFailure(tree.errorString());
    // The map iterates in QString order, which for ASCII names is byte order. The names go to zip
    // as arguments in that same order instead of leaving it to walk the folder.
    const std::map<QString, QByteArray> all = entries();
    writeTree(tree, all);
    QStringList names;
    for (const auto& entry : all)
        names << entry.first;
    // Zip runs inside the tree, where a relative path would point to the wrong place, so the path
    // is made absolute first.
    const QString target = QFileInfo(path).absoluteFilePath();
    QFile::remove(target);
    QProcess zip;
    zip.setWorkingDirectory(tree.path());
    zip.setStandardInputFile(QProcess::nullDevice());
    zip.setProcessChannelMode(QProcess::MergedChannels);
    // -nw: names such as "[Content_Types].xml" are taken literally.
    zip.start(QStringLiteral("/usr/bin/zip"), QStringList{"-q", "-X", "-D", "-nw", target} + names);
    if (!zip.waitForFinished(-1) || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0)
        fixtureFailure(QStringLiteral("zip failed: ") + QString::fromLocal8Bit(zip.readAll()) +
                       zip.errorString());
    return path;
}

// For real "<a/>" and decoy "<b/>" the bytes are "<a/><?hidden <b/><?end ?>" and the offset is 4 +
// 9 = 13. Read whole, "<b/><?end " is the text of the instruction `hidden`; read from 13, "<b/>"
// is the root element and `end` a small instruction after it.
TwoFacedDocument twoFaced(const QByteArray& real, const QByteArray& decoy) {
    QByteArray body = decoy;
    // The declaration has to go: its "?>" would close the hiding instruction early, and a
    // declaration is allowed only at the very start of a document.
    if (body.startsWith("<?xml"))
        body.remove(0, body.indexOf("?>") + 2);
    while (body.startsWith('\n'))
        body.remove(0, 1);
    // Any other "?>" in the decoy would also end the instruction too soon and leave the rest in
    // view of a parser reading the whole.
    if (body.contains("?>"))
        fixtureFailure(QStringLiteral("the decoy cannot hide in a processing instruction"));
    TwoFacedDocument document;
    document.bytes = real + "<?hidden ";
    document.offset = document.bytes.size();
    // The instruction ends with the decoy's own closing one.
    document.bytes += body + "<?end ?>\n";
    return document;
}

void zipFolder(const QString& root, const QString& archive) {
    const QString target = QFileInfo(archive).absoluteFilePath();
    // Zip adds to an archive that already exists, so entries of an older file would survive
    // without this.
    QFile::remove(target);
    QProcess zip;
    zip.setWorkingDirectory(root);
    zip.setStandardInputFile(QProcess::nullDevice());
    zip.setProcessChannelMode(QProcess::MergedChannels);
    // -D: no folder entries, as the slicer writes only files.
    zip.start(QStringLiteral("/usr/bin/zip"), {"-q", "-r", "-X", "-D", target, "."});
    // The wait has no time limit. It also fails when zip cannot be started, in which case there is
    // no output and errorString() gives the reason.
    if (!zip.waitForFinished(-1) || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0)
        fixtureFailure(QStringLiteral("zip failed: ") + QString::fromLocal8Bit(zip.readAll()) +
                       zip.errorString());
}

Builder filledThumbnails(int plates, const QString& prediction) {
    // Every entry() call below copies this array without copying its buffer, so writeTree() stores
    // the zeros once and links the other plates to them.
    const QByteArray zeros(Converter::maximumPreviewSize, '\0');
    Builder builder;
    for (int number = 1; number <= plates; ++number) {
        PlateSpec plate = PlateSpec::generated(number);
        plate.picture = plate.plateJson = false;
        plate.prediction = prediction;
        // The override replaces the small PNG that entries() generates under the same name,
        // because `smallPicture` stays on.
        builder.plate(plate).entry(QStringLiteral("Metadata/plate_%1_small.png").arg(number), zeros);
    }
    return builder;
}

} // namespace ThreeMf
