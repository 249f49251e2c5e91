#include "account/replydecoder.h"

#include <algorithm>

#include <zlib.h>

namespace {

// The two bytes of a zlib header: the deflate method with a window zlib can
// hold, no preset dictionary (none was agreed on), and the check that makes
// the pair a multiple of 31. Raw deflate would have to open with a stored
// block whose padding bits are not zero to look like one, which no encoder
// writes; a gzip member's magic is no valid start of either.
bool isZlibHeader(uchar method, uchar flags) {
    return (method & 0x0f) == 8 && (method >> 4) <= 7 && (flags & 0x20) == 0 &&
           ((method << 8) | flags) % 31 == 0;
}

// zlib counts its input in an unsigned int.
constexpr qsizetype largestSlice = qsizetype(1) << 30;

} // namespace

struct ReplyDecoder::Inflater {
    z_stream stream{};
    bool initialised = false;
    bool ended = false; // the stream, or the last gzip member, reached its end

    ~Inflater() {
        if (initialised)
            inflateEnd(&stream);
    }
};

ReplyDecoder::ReplyDecoder(QByteArrayView contentEncoding, qint64 packedLimit, qint64 unpackedLimit)
    : m_packedLimit(packedLimit)
    , m_unpackedLimit(unpackedLimit) {
    const QByteArray coding = contentEncoding.toByteArray().trimmed().toLower();
    if (coding.isEmpty() || coding == "identity") {
        m_framing = Framing::Identity;
    } else if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") {
        m_framing = Framing::Sniffing;
        m_rawAllowed = coding == "deflate";
    } else {
        m_status = Status::Broken;
    }
}

ReplyDecoder::~ReplyDecoder() = default;
ReplyDecoder::ReplyDecoder(ReplyDecoder&&) noexcept = default;
ReplyDecoder& ReplyDecoder::operator=(ReplyDecoder&&) noexcept = default;

ReplyDecoder::Status ReplyDecoder::feed(QByteArrayView piece) {
    if (m_status == Status::TooLarge)
        return m_status;
    m_packed += piece.size();
    if (m_packed > m_packedLimit)
        return stop(Status::TooLarge);
    if (m_status == Status::Broken || piece.isEmpty())
        return m_status;
    switch (m_framing) {
    case Framing::Identity:
        if (m_body.size() + piece.size() > m_unpackedLimit)
            return stop(Status::TooLarge);
        m_body.append(piece);
        return m_status;
    case Framing::Sniffing: {
        const qsizetype taken = std::min(piece.size(), 2 - m_head.size());
        m_head.append(piece.first(taken));
        if (m_head.size() < 2 || start() != Status::Going || inflateFrom(m_head) != Status::Going)
            return m_status;
        m_head.clear();
        return inflateFrom(piece.sliced(taken));
    }
    case Framing::Gzip:
    case Framing::Zlib:
    case Framing::Raw:
        break;
    }
    return inflateFrom(piece);
}

ReplyDecoder::Status ReplyDecoder::finish() {
    if (m_status != Status::Going)
        return m_status;
    switch (m_framing) {
    case Framing::Identity:
        return m_status;
    case Framing::Sniffing:
        return stop(Status::Broken);
    case Framing::Gzip:
    case Framing::Zlib:
    case Framing::Raw:
        break;
    }
    return m_inflater->ended ? m_status : stop(Status::Broken);
}

ReplyDecoder::Status ReplyDecoder::start() {
    const auto method = uchar(m_head[0]);
    const auto flags = uchar(m_head[1]);
    int windowBits = MAX_WBITS;
    if (method == 0x1f && flags == 0x8b) {
        m_framing = Framing::Gzip;
        windowBits += 16;
    } else if (isZlibHeader(method, flags)) {
        m_framing = Framing::Zlib;
    } else if (m_rawAllowed) {
        m_framing = Framing::Raw;
        windowBits = -windowBits;
    } else {
        return stop(Status::Broken);
    }
    m_inflater = std::make_unique<Inflater>();
    m_inflater->initialised = inflateInit2(&m_inflater->stream, windowBits) == Z_OK;
    return m_inflater->initialised ? m_status : stop(Status::Broken);
}

ReplyDecoder::Status ReplyDecoder::inflateFrom(QByteArrayView input) {
    z_stream& stream = m_inflater->stream;
    char buffer[16 * 1024];
    while (!input.isEmpty()) {
        const QByteArrayView slice = input.first(std::min(input.size(), largestSlice));
        input = input.sliced(slice.size());
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(slice.data()));
        stream.avail_in = uInt(slice.size());
        for (;;) {
            if (m_inflater->ended) {
                if (stream.avail_in == 0)
                    break;
                // Only gzip strings members together; after any other stream,
                // or where no member begins, the bytes do not belong.
                if (m_framing != Framing::Gzip || inflateReset(&stream) != Z_OK)
                    return stop(Status::Broken);
                m_inflater->ended = false;
            }
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            const int result = inflate(&stream, Z_NO_FLUSH);
            const qsizetype produced = qsizetype(sizeof buffer - stream.avail_out);
            if (m_body.size() + produced > m_unpackedLimit)
                return stop(Status::TooLarge);
            m_body.append(buffer, produced);
            if (result == Z_STREAM_END) {
                m_inflater->ended = true;
                continue;
            }
            // No progress without more input.
            if (result == Z_BUF_ERROR)
                break;
            if (result != Z_OK)
                return stop(Status::Broken);
            if (stream.avail_in == 0 && stream.avail_out > 0)
                break;
        }
    }
    return m_status;
}

ReplyDecoder::Status ReplyDecoder::stop(Status status) {
    m_status = status;
    m_body = QByteArray();
    m_head.clear();
    m_inflater.reset();
    return m_status;
}
