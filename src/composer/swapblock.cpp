#include "composer/converter.h"
#include "composer/platerror.h"

#include <QByteArrayView>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>

namespace Converter {

namespace {

QString label(const Plate& plate) {
    return plate.filename() + QStringLiteral(" · 盘 ") + QString::number(plate.number);
}

// The last match of `needle` lying wholly inside [from, to); -1 when none.
qsizetype lastIn(QByteArrayView gcode, QByteArrayView needle, qsizetype from, qsizetype to) {
    if (to - from < needle.size())
        return -1;
    const qsizetype found = gcode.sliced(from, to - from).lastIndexOf(needle);
    return found < 0 ? -1 : from + found;
}

// Both swap markers end in " change plate", so one scan finds either.
bool holdsSwapMarker(QByteArrayView gcode) {
    static constexpr QByteArrayView common(" change plate");
    static constexpr QByteArrayView start(";start");
    static constexpr QByteArrayView end(";end");
    const char* const data = gcode.data();
    qsizetype from = 0;
    while (from <= gcode.size() - common.size()) {
        const void* hit =
            ::memmem(data + from, size_t(gcode.size() - from), common.data(), size_t(common.size()));
        if (!hit)
            return false;
        const qsizetype at = static_cast<const char*>(hit) - data;
        if ((at >= start.size() && gcode.sliced(at - start.size(), start.size()) == start) ||
            (at >= end.size() && gcode.sliced(at - end.size(), end.size()) == end))
            return true;
        from = at + 1;
    }
    return false;
}

qsizetype firstIn(QByteArrayView gcode, QByteArrayView needle, qsizetype from) {
    if (gcode.size() - from < needle.size())
        return -1;
    const void* hit =
        ::memmem(gcode.data() + from, size_t(gcode.size() - from), needle.data(), size_t(needle.size()));
    return hit ? static_cast<const char*>(hit) - gcode.data() : -1;
}

} // namespace

QString changeBlock(const QString& swapTemplate, const SwapOptions& options) {
    const QString trimmed = swapTemplate.trimmed();
    if (!trimmed.startsWith(QLatin1String(swapStart)) || !trimmed.endsWith(QLatin1String(swapEnd)))
        throw PlateError(QStringLiteral("换盘模板缺少边界标记。"));
    QStringList lines;
    if (options.bedTarget) {
        if (*options.bedTarget < 20 || *options.bedTarget > 110)
            throw PlateError(QStringLiteral("热床目标温度必须为 20–110 °C。"));
        lines << QStringLiteral("M190 S") + QString::number(*options.bedTarget) +
                     QStringLiteral(" ; Zarvo bed target");
    }
    lines << trimmed;
    if (options.waitSeconds) {
        if (*options.waitSeconds < 1 || *options.waitSeconds > 3600)
            throw PlateError(QStringLiteral("等待时间必须为 1–3600 秒。"));
        lines << QStringLiteral("G4 P") + QString::number(qint64(*options.waitSeconds) * 1000) +
                     QStringLiteral(" ; Zarvo wait after swap");
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

qsizetype swapPosition(const QByteArray& bytes, const Plate& plate) {
    const QByteArrayView gcode(bytes);
    if (holdsSwapMarker(gcode))
        throw PlateError(label(plate) + QStringLiteral(" 已包含换盘动作，请导入原始切片。"));

    const auto boundaryFailure = [&plate] {
        return PlateError(label(plate) + QStringLiteral(" 的切片段边界不完整。"));
    };
    const QByteArrayView headerMarker(header);
    const qsizetype headerAt = firstIn(gcode, headerMarker, 0);
    if (headerAt < 0)
        throw boundaryFailure();
    const qsizetype afterHeader = headerAt + headerMarker.size();
    if (firstIn(gcode, headerMarker, afterHeader) >= 0)
        throw boundaryFailure();
    const qsizetype executableEndAt = lastIn(gcode, QByteArrayView(executableEnd), afterHeader, gcode.size());
    if (executableEndAt < 0)
        throw boundaryFailure();

    const QByteArrayView machineEndMarker(machineEnd);
    const qsizetype machineEndAt = lastIn(gcode, machineEndMarker, afterHeader, executableEndAt);
    const qsizetype afterMachineEnd = machineEndAt < 0 ? -1 : machineEndAt + machineEndMarker.size();
    const qsizetype searchStart = machineEndAt < 0 ? afterHeader : afterMachineEnd;

    // The finish sound plays between two marker lines; the block goes before
    // the first of the last two, so the sound still ends the whole print.
    const QByteArray soundLine = QByteArray("\n") + finishSound;
    const qsizetype lastSound = lastIn(gcode, soundLine, searchStart, executableEndAt);
    if (lastSound >= 0) {
        const qsizetype earlierSound = lastIn(gcode, soundLine, searchStart, lastSound);
        if (earlierSound >= 0)
            return earlierSound + 1;
    }
    if (machineEndAt < 0)
        throw PlateError(label(plate) + QStringLiteral(" 缺少可识别的机器结束段。"));

    // Before the motors are switched off or progress is reported complete.
    // (*LF) pins "^" to the byte after a line feed, whatever PCRE2's default.
    static const QRegularExpression motorsOff(
        QStringLiteral("(*LF)(?m)^[ \\t]*M(?:18|84)(?:\\s|;|$)|^M73\\s+P100(?:\\s|;|$)"));
    const QByteArrayView endSection = gcode.sliced(afterMachineEnd, executableEndAt - afterMachineEnd);
    const QString text = QString::fromUtf8(endSection);
    const QRegularExpressionMatch match = motorsOff.match(text);
    if (!match.hasMatch())
        return executableEndAt;
    // Every match starts a line. Line feeds stand one for one in the text and
    // the bytes (a replaced invalid sequence never swallows one), so counting
    // them maps the match back to its byte offset whatever precedes it.
    const qsizetype lineFeeds = QStringView(text).first(match.capturedStart()).count(QLatin1Char('\n'));
    qsizetype offset = 0;
    for (qsizetype i = 0; i < lineFeeds; ++i)
        offset = endSection.indexOf('\n', offset) + 1;
    return afterMachineEnd + offset;
}

} // namespace Converter
