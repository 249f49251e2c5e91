/*
 * Cuts a fixed run of nine commands out of the head_wrap_detect sections of a G-code buffer, in
 * place. Each section is found by its marker, bounded, split into lines and compared with the
 * expected header and commands, while the byte ranges to drop are only collected. A shape that is
 * not recognised throws PlateError before any byte has moved, so the caller's buffer is either
 * fully edited or unchanged.
 */
#include "composer/converter.h"
#include "composer/platerror.h"

#include <QByteArrayView>

#include <array>
#include <cstring>
#include <vector>

namespace Converter {

namespace {

constexpr QByteArrayView sectionMarker("\n; SKIPTYPE: head_wrap_detect\n");
constexpr QByteArrayView sectionEnd("; SKIPPABLE_END");
// The end mark must lie wholly within this many bytes after the section marker, or the section is
// refused.
constexpr qsizetype lookAhead = 4096;

constexpr std::array<QByteArrayView, 4> detectionHeader{
    QByteArrayView("M622.1 S1"),
    QByteArrayView("M1002 judge_flag g39_3rd_layer_detect_flag"),
    QByteArrayView("M622 J1"),
    QByteArrayView("; enable nozzle clog detect at 3rd layer"),
};

// The detour to the fixed position behind the bed and the detection there.
constexpr std::array<QByteArrayView, 9> visit{
    QByteArrayView("M400"),       QByteArrayView("G90"),         QByteArrayView("M83"),
    QByteArrayView("M204 S5000"), QByteArrayView("G0 Z2 F4000"), QByteArrayView("G0 X261 Y250 F20000"),
    QByteArrayView("M400 P200"),  QByteArrayView("G39 S1"),      QByteArrayView("G0 Z2 F4000"),
};

struct Line {
    qsizetype start;     // first byte in the G-code, indentation included
    qsizetype length;    // without the line feed
    QByteArrayView text; // trimmed of blanks and tabs
};

QByteArrayView trimBlanks(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

bool isTerminator(QByteArrayView text) {
    return text == QByteArrayView("M622.1 S1") || text == QByteArrayView("M623");
}

bool isAction(QByteArrayView text) {
    return !text.isEmpty() && text.front() != ';';
}

// Offsets are absolute in `haystack`, both in and out; a match must fit entirely between `from`
// and `to`, otherwise the result is -1.
qsizetype find(QByteArrayView haystack, QByteArrayView needle, qsizetype from, qsizetype to) {
    if (to - from < needle.size())
        return -1;
    const void* hit =
        ::memmem(haystack.data() + from, size_t(to - from), needle.data(), size_t(needle.size()));
    return hit ? static_cast<const char*>(hit) - haystack.data() : -1;
}

[[noreturn]] void refuse(const char* message) {
    throw PlateError(QString::fromUtf8(message));
}

} // namespace

// Texts are compared as bytes: the lines that matter are ASCII, and a line
// holding any other byte equals none of them, decoded or not.
void suppressPitVisit(QByteArray& gcode) {
    // This view and the lines cut from it point into the buffer, so it must not change while
    // sections are scanned.
    const QByteArrayView all(gcode);
    // Ranges to drop, ascending; nothing is moved until every section passed.
    std::vector<std::pair<qsizetype, qsizetype>> removals;
    std::vector<Line> lines;

    qsizetype from = 0;
    for (;;) {
        const qsizetype marker = find(all, sectionMarker, from, all.size());
        if (marker < 0)
            break;
        const qsizetype body = marker + sectionMarker.size();
        const qsizetype end = find(all, sectionEnd, body, std::min(all.size(), body + lookAhead));
        if (end < 0)
            refuse("无法确认裹头检测段的边界，请检查切片或关闭「不进行裹头检测」。");
        // Set ahead of the `continue`s below, so a section that is left alone still moves the
        // search forward.
        from = body;

        lines.clear();
        for (qsizetype start = body;;) {
            qsizetype feed = find(all, QByteArrayView("\n"), start, end);
            const qsizetype stop = feed < 0 ? end : feed;
            lines.push_back({start, stop - start, trimBlanks(all.sliced(start, stop - start))});
            // The last line stops at the end mark, has no line feed and may be empty.
            if (feed < 0)
                break;
            start = feed + 1;
        }

        bool detection = lines.size() >= detectionHeader.size();
        for (size_t i = 0; detection && i < detectionHeader.size(); ++i)
            detection = lines[i].text == detectionHeader[i];
        if (!detection) {
            // A section with another opening is left as it is, unless it holds the detection
            // command itself.
            for (const Line& line : lines) {
                if (line.text.startsWith(QByteArrayView("G39 S1")))
                    refuse("遇到未识别的回坑检测动作，请检查切片或关闭「不进行裹头检测」。");
            }
            continue;
        }

        // The search starts after the header because the header's own first line, M622.1 S1, would
        // count as a terminator.
        size_t terminator = detectionHeader.size();
        while (terminator < lines.size() && !isTerminator(lines[terminator].text))
            ++terminator;
        if (terminator == lines.size())
            refuse("裹头检测段不完整。");

        std::vector<const Line*> actions;
        for (size_t i = detectionHeader.size(); i < terminator; ++i) {
            if (isAction(lines[i].text))
                actions.push_back(&lines[i]);
        }
        // Nothing to drop, as in a section whose visit was already removed, so a second run
        // passes.
        if (actions.empty())
            continue;
        // Comparing the counts first keeps the indexing in range; comments and blank lines between
        // the commands are ignored and stay in the file.
        bool known = actions.size() == visit.size();
        for (size_t i = 0; known && i < visit.size(); ++i)
            known = actions[i]->text == visit[i];
        if (!known)
            refuse("遇到未识别的回坑动作，请检查切片或关闭「不进行裹头检测」。");
        // Each line goes with its own line feed; every visit line has one,
        // since the terminator follows.
        for (const Line* line : actions) {
            // Keeps the ranges ascending and disjoint, as the single pass below needs. An M400 at
            // byte 100 gives 100 to 105, line feed included.
            if (removals.empty() || line->start >= removals.back().second)
                removals.emplace_back(line->start, line->start + line->length + 1);
        }
    }

    if (removals.empty())
        return;
    // One pass: move every kept run of bytes down once.
    char* data = gcode.data();
    // With ranges 100–105 and 105–109 in 200 bytes, the first step moves nothing, the second moves
    // 91 bytes down to 100, and the text ends at 191.
    qsizetype write = removals.front().first;
    for (size_t i = 0; i < removals.size(); ++i) {
        const qsizetype keepFrom = removals[i].second;
        const qsizetype keepTo = i + 1 < removals.size() ? removals[i + 1].first : gcode.size();
        std::memmove(data + write, data + keepFrom, size_t(keepTo - keepFrom));
        write += keepTo - keepFrom;
    }
    gcode.truncate(write);
}

} // namespace Converter
