#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>

// Turns the pieces of a reply body, as they arrive, into the body the service
// meant: unpacked when it came as gzip or deflate, as it is otherwise. The
// network layer would unpack it on its own, but then a small body that
// unpacks to gigabytes is caught, if at all, by its own check, which neither
// stops at the reply cap nor says that the reply was too large; here every
// byte counts against its cap as it comes.
//
// Two caps apply: one to the bytes received (a stream of empty blocks unpacks
// to nothing however long it runs) and one to the bytes they unpack to. The
// piece that passes either ends the body as too large at once.
//
// A packed body is read whole or not at all: one that stops short, carries
// bytes after its end or does not unpack is broken, never a shorter answer.
// Both codings take a gzip body or a zlib stream, told apart by their first
// bytes; "deflate" takes raw deflate as well, since servers send either
// under that name. A gzip body may be several members one
// after the other; every byte after a member must begin the next one, so
// trailing garbage and zero padding alike break it, as anything after the
// end of a zlib or raw stream does.
class ReplyDecoder {
public:
    enum class Status {
        Going,    // nothing wrong so far
        TooLarge, // a cap was passed; nothing more is unpacked
        Broken,   // the body cannot be read; its bytes are still counted
    };

    // `contentEncoding` is the reply's header as sent; a coding that was not
    // asked for makes the body broken from its first byte.
    ReplyDecoder(QByteArrayView contentEncoding, qint64 packedLimit, qint64 unpackedLimit);
    ~ReplyDecoder();
    ReplyDecoder(ReplyDecoder&&) noexcept;
    ReplyDecoder& operator=(ReplyDecoder&&) noexcept;

    // Takes the next piece of the body as received. Once too large, a piece
    // changes nothing; once broken, it still counts against the packed cap.
    Status feed(QByteArrayView piece);
    // The body has ended: a packed stream that has not reached its end is
    // broken.
    Status finish();

    Status status() const { return m_status; }
    // What the pieces unpacked to so far; empty once the body is broken or
    // too large, so that no part of it can pass for an answer.
    const QByteArray& body() const { return m_body; }

private:
    enum class Framing { Identity, Sniffing, Gzip, Zlib, Raw };
    struct Inflater;

    Status start();
    Status inflateFrom(QByteArrayView input);
    // Ends the body as too large or broken, dropping what it held.
    Status stop(Status status);

    Framing m_framing = Framing::Identity;
    bool m_rawAllowed = false;
    std::unique_ptr<Inflater> m_inflater;
    QByteArray m_head; // the first packed bytes, held until they tell the framing
    QByteArray m_body;
    qint64 m_packed = 0;
    qint64 m_packedLimit = 0;
    qint64 m_unpackedLimit = 0;
    Status m_status = Status::Going;
};
