#pragma once

#include <QByteArray>
#include <QString>

// Edits the headers of a zip archive in place, as a damaged or hostile
// archive would hold them, without writing any entry's data anew: tests use
// it to declare gigabytes without writing them. Every change applies to the
// local header and the central directory record of the entry alike. Returns
// false when the entry is not found.
namespace ZipPatch {

// Sets the uncompressed size the archive declares for the entry `name`.
bool setDeclaredSize(const QString& archive, const QByteArray& name, quint32 size);

// Sets the CRC-32 the central directory lists for `name`; the local header
// keeps the true one, against which unzip checks the data.
bool setDirectoryCrc(const QString& archive, const QByteArray& name, quint32 crc);

// Sets the CRC-32 both headers of `name` hold, so that unzip finds the
// entry's data damaged.
bool setCrc(const QString& archive, const QByteArray& name, quint32 crc);

// The CRC-32 of `bytes` as zip computes it.
quint32 crc32(QByteArrayView bytes);

// Renames the entry `from` to `to`, a name of the same length (the data and
// the names of other entries stay as they are).
bool renameEntry(const QString& archive, const QByteArray& from, const QByteArray& to);

} // namespace ZipPatch
