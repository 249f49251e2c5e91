/*
 * Verifies G-code that arrives in pieces of arbitrary size, keeping only a few bytes between them.
 * Each piece goes through the digest, the UTF-8 check and the marker scan, which note what they
 * find in the members and throw nothing themselves. The verdict falls at the end, when finish()
 * scans the remaining bytes and weighs the recorded offsets against each other. An object
 * therefore serves one stream: feed() for each piece in order, then finish() once.
 */
#include "composer/toolpathcheck.h"

#include "composer/archive.h"
#include "composer/converter.h"
#include "composer/platerror.h"
#include "composer/utf8.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr QByteArrayView swapStartMarker(Converter::swapStart);
constexpr QByteArrayView swapEndMarker(Converter::swapEnd);
constexpr QByteArrayView headerMarker(Converter::header);
constexpr QByteArrayView executableEndMarker(Converter::executableEnd);
constexpr QByteArrayView machineEndMarker(Converter::machineEnd);
constexpr QByteArrayView finishSoundMarker(Converter::finishSound);

// Every marker starts with ";"; the longest decides how much of a piece must
// wait for the next one before it can be scanned.
constexpr qsizetype longestMarker =
    std::max({swapStartMarker.size(), swapEndMarker.size(), headerMarker.size(), executableEndMarker.size(),
              machineEndMarker.size(), finishSoundMarker.size()});

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that cannot
// start one.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    // C0 and C1 are left out because they could only start overlong forms; likewise the four-byte
    // range stops at F4, since F5 and above would exceed U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

QString label(const Plate& plate) {
    return plate.filename() + QStringLiteral(" · 盘 ") + QString::number(plate.number);
}

} // namespace

void ToolpathCheck::feed(QByteArrayView piece) {
    if (piece.isEmpty())
        return;
    m_digest.addData(piece);
    validate(piece);
    m_window.append(piece.data(), piece.size());
    // Scan every start that leaves room for the longest marker; the rest
    // waits for the next piece.
    scan(m_window.size() - (longestMarker - 1));
}

void ToolpathCheck::validate(QByteArrayView bytes) {
    // One bad sequence settles the result for the whole stream, so later pieces skip this work.
    if (!m_validUtf8)
        return;
    if (!m_pending.isEmpty()) {
        // At least 1, as only a lead byte with too few followers is put aside. With E7 9B waiting,
        // 3 - 2 = 1 byte is taken from the new piece.
        const qsizetype missing = sequenceLength(uchar(m_pending.front())) - m_pending.size();
        const qsizetype taken = std::min(missing, bytes.size());
        m_pending.append(bytes.data(), taken);
        bytes = bytes.sliced(taken);
        // The piece was too short to complete the sequence and is used up; the next one carries
        // on.
        if (taken < missing)
            return;
        m_validUtf8 = Utf8::isValid(m_pending);
        m_pending.clear();
        if (!m_validUtf8)
            return;
    }
    // A sequence cut by the end of the piece is finished by the next one.
    qsizetype split = bytes.size();
    // Three bytes back is enough: a sequence has at most four, so an unfinished one shows at most
    // three. For a piece ending in E7 9B, back = 2 finds E7, whose length 3 exceeds 2, and the
    // split falls before it.
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, bytes.size()); ++back) {
        const uchar byte = uchar(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        if (sequenceLength(byte) > back)
            split = bytes.size() - back;
        break;
    }
    m_validUtf8 = Utf8::isValid(bytes.first(split));
    m_pending = bytes.sliced(split).toByteArray();
}

void ToolpathCheck::scan(qsizetype end) {
    // Pieces too short to fill the window just accumulate in it.
    if (end <= 0)
        return;
    const char* const data = m_window.constData();
    const qsizetype size = m_window.size();
    const auto at = [&](qsizetype position, QByteArrayView marker) {
        // Starts are limited by `end`, but a comparison may read on to the end of the window. The
        // size test matters in the last scan, where less than a full marker may remain.
        return size - position >= marker.size() &&
               std::memcmp(data + position, marker.data(), marker.size()) == 0;
    };
    for (qsizetype position = 0; position < end; ++position) {
        const void* hit = std::memchr(data + position, ';', size_t(end - position));
        if (!hit)
            break;
        position = static_cast<const char*>(hit) - data;
        const qint64 offset = m_windowOffset + position;
        if (at(position, swapStartMarker) || at(position, swapEndMarker)) {
            ++m_swapMarkers;
        } else if (at(position, headerMarker)) {
            if (m_headers++ == 0)
                m_firstHeader = offset;
        } else if (at(position, executableEndMarker)) {
            m_lastExecutableEnd = offset;
        } else if (at(position, machineEndMarker)) {
            m_machineEnds.push_back(offset);
        } else if (at(position, finishSoundMarker)) {
            // At the front of the window the preceding byte has already been dropped, so the saved
            // one stands in. At the very start of the stream that is '\0', which does not count as
            // a line feed.
            const char before = position > 0 ? data[position - 1] : m_before;
            if (before == '\n')
                m_finishSounds.push_back(offset - 1);
        }
    }
    // Must be read before the removal, which invalidates `data` and shifts the window.
    m_before = data[end - 1];
    m_window.remove(0, end);
    m_windowOffset += end;
}

void ToolpathCheck::finish(const Archive& archive, const Plate& plate) {
    // Nothing more will come, so the bytes held back for a longer marker are now scanned too.
    scan(m_window.size());

    compareInputChecksum(archive, m_digest.result(), plate);
    // Bytes still pending mean that the stream ended in the middle of a sequence.
    if (!m_validUtf8 || !m_pending.isEmpty())
        throw PlateError(QStringLiteral("盘 ") + QString::number(plate.number) +
                         QStringLiteral(" 的 G-code 编码无法读取。"));

    if (m_swapMarkers > 0)
        throw PlateError(label(plate) + QStringLiteral(" 已包含换盘动作，请导入原始切片。"));
    const PlateError boundary(label(plate) + QStringLiteral(" 的切片段边界不完整。"));
    if (m_headers == 0 || m_headers > 1)
        throw boundary;
    const qint64 afterHeader = m_firstHeader + headerMarker.size();
    // Also catches a missing end marker: its offset is then -1, below any possible `afterHeader`.
    if (m_lastExecutableEnd < afterHeader)
        throw boundary;
    // With a machine end marker before the executable end a position is
    // always found; without one, two finish-sound lines are needed.
    const auto inside = [&](qint64 start, qsizetype length) {
        return start >= afterHeader && start + length <= m_lastExecutableEnd;
    };
    for (qint64 start : m_machineEnds) {
        if (inside(start, machineEndMarker.size()))
            return;
    }
    const auto sounds = std::count_if(m_finishSounds.begin(), m_finishSounds.end(), [&](qint64 start) {
        // The recorded offset is that of the line feed, hence one byte more than the marker.
        return inside(start, finishSoundMarker.size() + 1);
    });
    if (sounds < 2)
        throw PlateError(label(plate) + QStringLiteral(" 缺少可识别的机器结束段。"));
}

void ToolpathCheck::verify(const Archive& archive, const Plate& plate) {
    Converter::checkDeclaredToolpathSize(archive, plate);
    ToolpathCheck check;
    qint64 seen = 0;
    archive.stream(plate.gcodeName(), [&check, &seen, &plate](QByteArrayView piece) {
        seen += piece.size();
        // Counts the bytes actually delivered, so the limit does not rest on the declared size
        // alone, and stops before the excess piece is processed.
        if (seen > Converter::maximumToolpathSize)
            throw PlateError(Converter::toolpathTooLarge(plate));
        check.feed(piece);
    });
    check.finish(archive, plate);
}
