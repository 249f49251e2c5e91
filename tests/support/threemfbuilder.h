#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

// Builds small Bambu Studio style 3MF files for the composer's tests: writes
// the folder tree of one archive and zips it with /usr/bin/zip. A failure of
// the builder itself ends the test program, since no test can go on then.
namespace ThreeMf {

using Attributes = std::vector<std::pair<QString, QString>>; // in document order

struct PlateSpec {
    int number = 1;
    // Metadata/plate_N.gcode; absent writes no G-code entry for this plate.
    std::optional<QByteArray> gcode = QByteArray();
    // Exact bytes of Metadata/plate_N.gcode.md5; absent writes no entry.
    std::optional<QByteArray> md5;
    bool picture = true;      // Metadata/plate_N.png
    bool smallPicture = true; // Metadata/plate_N_small.png
    bool plateJson = true;    // Metadata/plate_N.json

    // The plate element of Metadata/slice_info.config.
    bool element = true;
    std::optional<QString> index; // "index" value text; absent: the number
    std::optional<QString> printerModel = QStringLiteral("N2S");
    std::optional<QString> prediction = QStringLiteral("2882");
    std::optional<QString> weight = QStringLiteral("9.01");
    std::optional<QString> nozzle = QStringLiteral("0.4");
    Attributes extraMetadata; // further key/value pairs after the above
    std::vector<Attributes> filaments{{{"id", "1"},
                                       {"tray_info_idx", "GFA00"},
                                       {"type", "PLA"},
                                       {"color", "#FFFFFF"},
                                       {"used_m", "3.02"},
                                       {"used_g", "9.01"}}};
    QString objectName = QStringLiteral("立方体.stl");
    bool warning = true;

    // Fills `gcode` with generated G-code and `md5` with its digest.
    static PlateSpec generated(int number);
};

// "Metadata/plate_N.gcode" content digest as text, as the slicer writes it
// (lower case) or in other spellings.
QByteArray md5Text(const QByteArray& bytes, bool upperCase = false, const QByteArray& lineEnd = QByteArray());

// Deterministic PNG pictures for a plate's thumbnails.
QByteArray picture(int number, bool small);

class Builder;
// A slice of `plates` generated plates whose one thumbnail each is a whole
// picture's budget of zeros, packing into almost nothing: what fills memory
// without filling the disk. `prediction` tells the files of a test apart.
Builder filledThumbnails(int plates, const QString& prediction = QStringLiteral("2882"));

class Builder {
public:
    Builder& plate(PlateSpec spec);
    // Adds or replaces an entry by its archive name (bytes written verbatim).
    Builder& entry(const QString& name, const QByteArray& bytes);
    // Removes an entry that the builder would otherwise write.
    Builder& remove(const QString& name);
    // Replaces the generated slice metadata document.
    Builder& sliceInfo(const QByteArray& document);

    const std::vector<PlateSpec>& plates() const { return m_plates; }
    QByteArray sliceInfoDocument() const;
    // Every entry with its bytes, as write() stores them.
    std::map<QString, QByteArray> entries() const;

    // Writes the archive at `path` (replacing a file there) and returns path.
    QString write(const QString& path) const;
    // The same, with the entries in the directory in the byte order of their
    // names, so a test knows which entries are neighbours.
    QString writeInNameOrder(const QString& path) const;

private:
    std::vector<PlateSpec> m_plates;
    std::map<QString, std::optional<QByteArray>> m_overrides;
    std::optional<QByteArray> m_sliceInfo;
};

// A slice metadata document that parses as `real` as a whole, while its bytes
// from `offset` on parse as `decoy`: the decoy, without its XML declaration,
// rides in a processing instruction after the real root element.
struct TwoFacedDocument {
    QByteArray bytes;
    qsizetype offset = 0;
};
TwoFacedDocument twoFaced(const QByteArray& real, const QByteArray& decoy);

// Zips the folder `root` into `archive` with /usr/bin/zip, storing every file
// under its path relative to `root`.
void zipFolder(const QString& root, const QString& archive);

} // namespace ThreeMf
