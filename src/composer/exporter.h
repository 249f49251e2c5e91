#pragma once

#include "composer/plate.h"
#include "composer/swapoptions.h"
#include "composer/xmltree.h"

#include <QString>
#include <QUrl>

#include <vector>

// The composer's writer: the continuous-print .gcode.3mf made from a queue of
// plates, and the single-plate description of that queue in its slice
// metadata.
namespace Converter {

// Writes the continuous-print file for `plates` (queue order, each with its
// copies) to `destination`. Everything is built and verified in a private
// work folder first; the destination is only ever replaced whole. Throws
// PlateError.
void exportFile(const std::vector<Plate>& plates, const SwapOptions& options, const QString& swapTemplate,
                const QUrl& destination);

// Moves a finished file into place: a copy in a hidden work folder beside
// the destination, on the disk before one rename puts it over the
// destination, and that name on the disk before it returns. Throws
// PlateError.
void publish(const QString& source, const QUrl& destination);

// Merges the filaments of all plates into one per slot id, in natural slot
// order; refuses a slot that holds another material or colour on another
// plate. Throws PlateError.
std::vector<Filament> aggregateFilaments(const std::vector<Plate>& plates);

// Sets the "value" of the first metadata child with this key, or appends a
// new metadata child when there is none (or it has no value).
void setValue(const QString& key, const QString& value, XmlNode& element);

// The first plate's slice metadata turned into one plate 1 that describes
// the whole queue. `filaments` is the result of aggregateFilaments. Throws
// PlateError (the parser's own text for a document that is not well-formed).
XmlDocument rewriteSliceInfo(const QByteArray& sliceInfo, const std::vector<Plate>& plates,
                             const SwapOptions& options, const std::vector<Filament>& filaments);

// Package relationships with every plate picture path pointing at plate 1's.
QString rewriteRelationships(const QString& relationships);

// Number text of the slice metadata: two decimals, a point, no grouping,
// whatever the locale.
QString numberText(double value);

} // namespace Converter
