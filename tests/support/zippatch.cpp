/*
 * Patches fixed-width fields in the headers of a zip archive. forEachHeader() loads the whole
 * file, finds the headers that carry a given name, lets a callback change the bytes and writes
 * everything back; the setters differ in the field they overwrite. Every edit keeps the length, so
 * the offsets stored in the archive stay right.
 */
#include "support/zippatch.h"

#include <QFile>

#include <array>
#include <functional>

namespace ZipPatch {

namespace {

// Zip stores numbers low byte first: 1e 80 reads as 0x801e. The quint8 casts keep bytes above 0x7f
// from turning negative.
quint16 read16(const QByteArray& bytes, qsizetype at) {
    return quint16(quint8(bytes[at])) | quint16(quint8(bytes[at + 1])) << 8;
}

void write32(QByteArray& bytes, qsizetype at, quint32 value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (8 * i)) & 0xff);
}

// Calls `edit` with the offset of every local header and central directory
// record whose name is `name`, and the offset of that name.
bool forEachHeader(
    const QString& archive, const QByteArray& name,
    const std::function<void(QByteArray&, qsizetype header, qsizetype sizeField, qsizetype nameField)>& edit,
    bool localHeaders = true) {
    QFile file(archive);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    struct Kind {
        QByteArray signature;
        qsizetype sizeField;
        qsizetype nameLength;
        qsizetype nameField;
    };
    // Offsets count from the signature: first the local header, whose name starts at 30, then the
    // central directory record, whose name starts at 46.
    const Kind kinds[] = {{QByteArray("PK\x03\x04", 4), 22, 26, 30},
                          {QByteArray("PK\x01\x02", 4), 24, 28, 46}};
    bool found = false;
    for (const Kind& kind : kinds) {
        if (!localHeaders && kind.nameField == 30)
            continue;
        for (qsizetype at = bytes.indexOf(kind.signature); at >= 0;
             at = bytes.indexOf(kind.signature, at + 4)) {
            // Later matches lie even closer to the end, so the search for this kind can stop.
            if (at + kind.nameField > bytes.size())
                break;
            const qsizetype length = read16(bytes, at + kind.nameLength);
            // Signature bytes may also turn up inside an entry's data; the name has to match as
            // well before anything is edited.
            if (bytes.mid(at + kind.nameField, length) != name)
                continue;
            edit(bytes, at, at + kind.sizeField, at + kind.nameField);
            found = true;
        }
    }
    if (!found)
        return false;
    // readAll() left the position at the end. The length is unchanged, so writing from the start
    // covers the old content exactly.
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

} // namespace

bool setDeclaredSize(const QString& archive, const QByteArray& name, quint32 size) {
    return forEachHeader(archive, name, [size](QByteArray& bytes, qsizetype, qsizetype sizeField, qsizetype) {
        write32(bytes, sizeField, size);
    });
}

bool setDirectoryCrc(const QString& archive, const QByteArray& name, quint32 crc) {
    return forEachHeader(
        archive, name,
        [crc](QByteArray& bytes, qsizetype header, qsizetype, qsizetype) {
            write32(bytes, header + 16, crc);
        },
        false);
}

bool setCrc(const QString& archive, const QByteArray& name, quint32 crc) {
    // The field lies 8 bytes before the uncompressed size in both kinds of header.
    return forEachHeader(archive, name, [crc](QByteArray& bytes, qsizetype, qsizetype sizeField, qsizetype) {
        write32(bytes, sizeField - 8, crc);
    });
}

quint32 crc32(QByteArrayView bytes) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> values{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            // The mask 0 - (c & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            for (int bit = 0; bit < 8; ++bit)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
            values[n] = c;
        }
        return values;
    }();
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xff] ^ (crc >> 8);
    return ~crc;
}

bool renameEntry(const QString& archive, const QByteArray& from, const QByteArray& to) {
    // A name of another length would shift all that follows it and break the stored offsets.
    if (from.size() != to.size())
        return false;
    return forEachHeader(archive, from, [&to](QByteArray& bytes, qsizetype, qsizetype, qsizetype nameField) {
        bytes.replace(nameField, to.size(), to);
    });
}

} // namespace ZipPatch
