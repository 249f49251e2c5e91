/*
 * Estimates when each copy in an ordered list of plates finishes and how long the list takes. The
 * general constructor walks the items once, noting where each starts and the print time before it,
 * and then works out the total; the plan constructor first brings runs, candidates and preset into
 * that form. Swap time is added separately, from a count of the copies that a swap follows. A
 * missing time or grouping leaves the results that depend on it empty, and the text methods show a
 * placeholder for them.
 */
#include "look/printtimeline.h"

#include "composer/platerror.h"
#include "data/machinepreset.h"
#include "data/product.h"
#include "data/productionplan.h"
#include "data/rackgrouping.h"

#include <QRegularExpression>

#include <cmath>
#include <unordered_map>

namespace {
const QString unknownText = QStringLiteral("待估算");

// Year, abbreviated month and day in the order and words of the locale: its
// long date form without the weekday, with the month name shortened.
QString dateText(const QDate& date, const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("[,，\\s]*dddd[,，\\s]*"));
    const QRegularExpressionMatch match = weekday.match(format);
    if (match.hasMatch()) {
        // At an edge the weekday goes together with its comma: "dddd, MMMM d, yyyy" becomes "MMMM
        // d, yyyy". In the middle one space has to stay, or the parts on either side would run
        // together.
        const bool atEdge = match.capturedStart() == 0 || match.capturedEnd() == format.size();
        // Inside the text the separator belongs to the other parts ("d. MMMM").
        format.replace(match.capturedStart(), match.capturedLength(),
                       atEdge ? QString() : QStringLiteral(" "));
    }
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}
} // namespace

PrintTimeline::PrintTimeline(const QList<Item>& items, qint64 givenGap, bool givenFinalSwap,
                             std::optional<QList<Batch>> givenBatches)
    : batches(std::move(givenBatches))
    , gap(givenGap < 1 ? 0 : givenGap)
    , finalSwap(givenFinalSwap) {
    qint64 position = 0;
    double sum = 0;
    bool noTime = false;
    for (const Item& item : items) {
        // An item without copies gets no run, so looking it up finds nothing, and its missing time
        // does not spoil the estimate.
        if (item.copies < 1)
            continue;
        Run entry;
        entry.start = position;
        entry.copies = item.copies;
        entry.seconds = item.seconds;
        // The first item without a time still gets its prior seconds, since everything before it
        // is known; only the items after it go without. With 2 copies of 100 s and then 3 of 50 s,
        // the second run starts at 2 with 200 s before it, and the sum ends at 350.
        if (!noTime)
            entry.priorSeconds = sum;
        // A repeated id replaces the earlier run here, although the copies and seconds of both
        // count towards the position and the sum.
        runs.insert(item.id, entry);
        position += item.copies;
        if (item.seconds < 1) {
            sum = 0;
            noTime = true;
        } else if (!noTime) {
            sum += double(item.seconds) * double(item.copies);
        }
    }

    if (position == 0) {
        total = 0.0;
    } else if (noTime) {
        total.reset();
    } else if (const std::optional<qint64> swaps = previousSwaps(position - 1)) {
        // previousSwaps covers the swaps before the last copy; the one after it comes on top only
        // with the final swap. For 5 copies, a gap of 10 s and the final swap that is 4 + 1 swaps,
        // or 50 s.
        total = sum + double(gap) * double(*swaps + (finalSwap ? 1 : 0));
    } else {
        total.reset();
    }
}

namespace {
QList<PrintTimeline::Item> planItems(const std::vector<ProductionRun>& runs,
                                     const std::vector<ProductionCandidate>& candidates) {
    // Candidate keys are unique within a product; should one repeat, the
    // first candidate wins, as in the rack grouping.
    std::unordered_map<SlicePlateKey, qint64> seconds;
    for (const ProductionCandidate& candidate : candidates)
        seconds.emplace(candidate.id, candidate.plate.seconds);
    QList<PrintTimeline::Item> items;
    items.reserve(qsizetype(runs.size()));
    for (const ProductionRun& run : runs) {
        const auto found = seconds.find(run.id);
        // A run whose candidate is not found gets 0 seconds, which the constructor reads as "no
        // time", so the total becomes unknown instead of too short.
        items.append({run.id.timingID(), found == seconds.end() ? 0 : found->second, run.copies});
    }
    return items;
}

std::optional<QList<PrintTimeline::Batch>> planBatches(const std::vector<ProductionRun>& runs,
                                                       const std::vector<ProductionCandidate>& candidates,
                                                       const std::optional<MachinePreset>& machine) {
    try {
        QList<PrintTimeline::Batch> batches;
        for (const BatchSegment& segment :
             Operations::groups(runs, candidates, machine ? machine->capacity : 0))
            batches.append({segment.group.count, segment.repeats});
        return batches;
    } catch (const PlateError&) {
        // An estimate only: without a grouping the rack loads are unknown.
        return std::nullopt;
    }
}
} // namespace

PrintTimeline::PrintTimeline(const std::vector<ProductionRun>& runs,
                             const std::vector<ProductionCandidate>& candidates,
                             const std::optional<MachinePreset>& machine)
    : PrintTimeline(planItems(runs, candidates),
                    machine ? qint64(machine->changeSeconds) + qint64(machine->wait) : 0,
                    machine ? machine->finalSwap : false, planBatches(runs, candidates, machine)) {}

std::optional<qint64> PrintTimeline::previousSwaps(qint64 before) const {
    // Without a gap the count is multiplied by 0 anyway, and with the final swap one follows every
    // copy. In both cases the rack loads do not matter and may be unknown.
    if (before == 0 || gap == 0 || finalSwap)
        return before;
    if (!batches)
        return std::nullopt;
    qint64 ends = 0;
    qint64 remainder = before;
    for (const Batch& batch : *batches) {
        if (remainder < 1)
            break;
        // A load of no plates holds no copies and ends nothing; dividing by
        // its size would stop the program.
        if (batch.size < 1 || batch.repeats < 1)
            continue;
        // Whole loads only: the division drops a load still being printed. With 4 plates printed
        // twice and `before` at 6, one load has ended, so 5 swaps have taken place. Copies beyond
        // the known loads count as followed by a swap.
        const qint64 taken = std::min(batch.size * batch.repeats, remainder);
        ends += taken / batch.size;
        remainder -= taken;
    }
    return before - ends;
}

std::optional<double> PrintTimeline::finish(const Run& run, qint64 copy) const {
    if (!run.priorSeconds || run.seconds < 1)
        return std::nullopt;
    // Counts the swaps before this copy, not the one after it. For a run starting at 2 with 200 s
    // before it, the third copy of 50 s ends at 200 + 150 s plus the swaps after the first 4
    // copies.
    const std::optional<qint64> swaps = previousSwaps(run.start + copy - 1);
    if (!swaps)
        return std::nullopt;
    return *run.priorSeconds + double(copy) * double(run.seconds) + double(gap) * double(*swaps);
}

QString PrintTimeline::duration() const {
    if (!total)
        return unknownText;
    // Rounded up, so a started minute counts in full: 3541 s gives 60 minutes and is shown as one
    // hour and 0 minutes.
    const qint64 minutes = qint64(std::ceil(*total / 60.0));
    if (minutes > 59)
        return QStringLiteral("%1 小时 %2 分钟").arg(minutes / 60).arg(minutes % 60);
    return QStringLiteral("%1 分钟").arg(minutes);
}

QString PrintTimeline::clock(std::optional<double> seconds, const QDateTime& start, const QTimeZone& zone,
                             const QLocale& locale) {
    // Beyond a few thousand years the date arithmetic would overflow; no
    // print list lasts that long with a meaningful estimate.
    if (!seconds || !std::isfinite(*seconds) || std::abs(*seconds) > 1e11)
        return unknownText;
    const QDateTime begin = start.toTimeZone(zone);
    const QDateTime end = begin.addMSecs(qint64(std::llround(*seconds * 1000.0)));
    // Calendar days in the given zone, not spans of 24 hours: from 23:50 to 00:10 is already one
    // day, shown as tomorrow.
    const qint64 days = begin.date().daysTo(end.date());
    QString day;
    if (days == 0)
        day = QStringLiteral("今天");
    else if (days == 1)
        day = QStringLiteral("明天");
    else
        day = dateText(end.date(), locale);
    const QTime time = end.time();
    return QStringLiteral("%1 %2:%3")
        .arg(day)
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

// The pointer leads into `runs` and holds only until that hash is changed or the timeline goes
// away.
const PrintTimeline::Run* PrintTimeline::run(const QString& key) const {
    const auto found = runs.constFind(key);
    return found == runs.constEnd() ? nullptr : &found.value();
}
