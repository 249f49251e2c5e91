#pragma once

#include "composer/plate.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCryptographicHash>

#include <vector>

class Archive;

// Compares an MD5 digest of a plate's G-code as stored with the plate's
// checksum entry, when the archive lists one. Throws PlateError on a
// mismatch, and for an entry far too long to be a digest.
void compareInputChecksum(const Archive& archive, const QByteArray& digest, const Plate& plate);

// Checks a plate's G-code as it streams out of unzip, without holding it:
// the digest, the UTF-8 form and the markers that decide whether a swap
// position can be found. Refuses exactly what readToolpath followed by
// swapPosition would refuse, with the same messages in the same order, so an
// import can verify tens of megabytes without keeping them in memory.
//
// Markers are found in the bytes as stored: none of them holds a line feed,
// so removing the carriage returns before line feeds neither creates nor
// breaks one, and their order is the same either way.
class ToolpathCheck {
public:
    void feed(QByteArrayView piece);
    // The stored digest is compared first, then the UTF-8 form, then the
    // markers; the first failure throws its PlateError.
    void finish(const Archive& archive, const Plate& plate);

    // Reads the plate's G-code from the archive through a check.
    static void verify(const Archive& archive, const Plate& plate);

private:
    void scan(qsizetype end);
    void validate(QByteArrayView bytes);

    QCryptographicHash m_digest{QCryptographicHash::Md5};

    // UTF-8: an unfinished sequence at the end of a piece waits here.
    QByteArray m_pending;
    bool m_validUtf8 = true;

    // Marker scan over a small reused window: the unscanned rest of the
    // previous piece followed by the new one.
    QByteArray m_window;
    qint64 m_windowOffset = 0; // stream offset of m_window[0]
    char m_before = '\0';      // the byte before m_window[0]

    qint64 m_swapMarkers = 0;
    qint64 m_firstHeader = -1;
    qint64 m_headers = 0;
    qint64 m_lastExecutableEnd = -1;
    std::vector<qint64> m_machineEnds;
    std::vector<qint64> m_finishSounds; // offsets of the line feed before each
};
