#pragma once

#include "composer/plate.h"
#include "composer/swapoptions.h"
#include "composer/xmltree.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

class Archive;

// The composer's operations on sliced 3MF files and their G-code. Stateless;
// every call may run on any background thread.
namespace Converter {

// Marker lines of the slicer's G-code and of the kit's swap templates.
inline constexpr char swapStart[] = ";start change plate";
inline constexpr char swapEnd[] = ";end change plate";
inline constexpr char header[] = "; HEADER_BLOCK_START";
// Two blanks between "finish" and "sound", as the slicer writes it.
inline constexpr char finishSound[] = ";=====printer finish  sound=========";
inline constexpr char machineEnd[] = "; MACHINE_END_GCODE_START";
inline constexpr char executableEnd[] = "; EXECUTABLE_BLOCK_END";
inline constexpr char slicePath[] = "Metadata/slice_info.config";
inline constexpr char destinationGcode[] = "Metadata/plate_1.gcode";

// Reading a sliced 3MF ------------------------------------------------------

// The file's plates in ascending number. With `verifyToolpaths` every plate's
// G-code is read, checked against its stored digest and searched for its swap
// position, so a file the export could not use is refused here. Throws
// PlateError; never returns a partial list.
std::vector<Plate> load(const QUrl& url, bool verifyToolpaths);

// The plate number of "Metadata/plate_N.gcode" or "Metadata/plate_N.gcode.md5"
// with N written without sign or leading zeros; none for any other name.
std::optional<int> plateNumber(const QString& name);

// The direct "plate" child of the root whose first "index" metadata reads as
// `number`; null when there is none.
const XmlNode* plateElement(const XmlDocument& document, int number);

// The "value" of the first direct "metadata" child whose "key" is `key`.
std::optional<QString> value(const QString& key, const XmlNode& element);

// The largest thumbnail a plate keeps; a larger one is dropped at load and
// the plate has no preview. Real thumbnails take some kilobytes.
inline constexpr qint64 maximumPreviewSize = qint64(1) << 20;

// The most thumbnail bytes the plates of one file keep together, and, with
// the slice metadata's and the digests' own bounds, the most a load writes
// to the temporary folder at once. A real file's
// thumbnails, some dozen kilobytes each, fit hundreds of times over; a
// file of many plates whose pictures pack to nothing keeps its first
// thumbnails up to this sum and the rest of its plates go without.
inline constexpr qint64 maximumPreviewsSize = qint64(64) << 20;

// The largest picture or plate entry of the first plate that an export
// carries into its result, far above any a slicer writes. It streams into
// its staged file as unzip inflates it, so it is never held whole.
inline constexpr qint64 maximumCopiedEntry = qint64(64) << 20;

// The longest checksum entry read: a digest with a line end and some blanks
// around it takes some dozens of bytes.
inline constexpr qint64 maximumChecksumSize = 4096;

// The most G-code one plate may have: far above any real plate, and low
// enough that a plate's toolpath always fits in memory at export.
inline constexpr qint64 maximumToolpathSize = qint64(1) << 30;

// "盘 N 的 G-code 超过 1 GiB，无法使用。"
QString toolpathTooLarge(const Plate& plate);

// Refuses a plate whose G-code entry the archive declares larger than
// maximumToolpathSize, before any of it is read. Throws PlateError.
void checkDeclaredToolpathSize(const Archive& archive, const Plate& plate);

// The plate's G-code as stored, checked against its digest and for UTF-8,
// with every CR LF turned into LF. G-code larger than maximumToolpathSize,
// whatever size the archive declares, is refused. Throws PlateError.
QByteArray readToolpath(const Archive& archive, const Plate& plate);

// Compares `gcode` (the bytes as stored) with the plate's checksum entry when
// the archive has one. Throws PlateError on a mismatch.
void checkInputChecksum(const Archive& archive, const QByteArray& gcode, const Plate& plate);

// Swap block and position ---------------------------------------------------

// The swap block: the optional bed line, the trimmed template and the
// optional wait line, each ended by a line feed. Throws PlateError.
QString changeBlock(const QString& swapTemplate, const SwapOptions& options);

// The byte offset in `gcode` at which the swap block goes; `plate` names the
// plate in messages only. Throws PlateError for G-code that already holds a
// swap block, has incomplete slicer sections or no recognisable machine end.
qsizetype swapPosition(const QByteArray& gcode, const Plate& plate);

// Head-wrap detection ---------------------------------------------------------

// Removes the detection visit (nine known lines) from every head-wrap
// detection section of LF G-code, in place, in one pass. Refuses any other
// detection action with a PlateError, leaving the G-code unchanged.
void suppressPitVisit(QByteArray& gcode);

} // namespace Converter
