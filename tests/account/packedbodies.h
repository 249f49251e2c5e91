#pragma once

#include <QByteArray>

#include <zlib.h>

// Reply bodies packed the ways a web server packs them.
namespace PackedBodies {

enum class Framing { Gzip, Zlib, Raw };

// `bytes` as one gzip member, one zlib stream or one raw deflate stream;
// empty if zlib refuses.
inline QByteArray pack(const QByteArray& bytes, Framing framing) {
    const int windowBits = framing == Framing::Gzip   ? MAX_WBITS + 16
                           : framing == Framing::Zlib ? MAX_WBITS
                                                      : -MAX_WBITS;
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray packed(qsizetype(deflateBound(&stream, uLong(bytes.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = uInt(packed.size());
    const bool finished = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    packed.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return finished ? packed : QByteArray();
}

inline QByteArray gzip(const QByteArray& bytes) {
    return pack(bytes, Framing::Gzip);
}

} // namespace PackedBodies
