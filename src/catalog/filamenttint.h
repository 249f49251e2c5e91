#pragma once

#include "data/filamentpalette.h"

#include <QColor>
#include <QStringView>

#include <optional>

// The number a swatch's hexadecimal text stands for: an optional sign, then
// one or more hexadecimal digits and nothing else, fitting 32 bits; a minus
// sign is allowed only before zero. Stricter than QString::toUInt, which
// also takes "0x" and surrounding blanks.
std::optional<quint32> readHex32(QStringView text);

// The colour a swatch is drawn in: the low 24 bits of its hex text as red,
// green and blue, fully opaque; black when the text does not read.
QColor tint(const FilamentSwatch& swatch);
