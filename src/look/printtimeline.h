#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

struct MachinePreset;
struct ProductionCandidate;
struct ProductionRun;

// When each copy of an ordered list of plates finishes and how long the whole
// list takes, counting a fixed time for every plate swap of the changer kit.
// A swap follows every copy but the last plate of a rack load (the operator
// refills the rack then); the last copy of all is followed by one only with
// the final swap, and then every copy is. Computed on demand, never stored.
class PrintTimeline {
public:
    // One rack load layout: `size` plates per load, printed `repeats` times.
    struct Batch {
        qint64 size = 0;
        qint64 repeats = 0;
        friend bool operator==(const Batch&, const Batch&) = default;
    };

    struct Run {
        // Copies of the whole list before this item's first copy.
        qint64 start = 0;
        qint64 copies = 1;
        // Print seconds of every earlier copy, swaps not counted; absent when
        // an earlier item has no time.
        std::optional<double> priorSeconds;
        // Seconds of one copy; below 1 means the item has no time.
        qint64 seconds = 0;
        friend bool operator==(const Run&, const Run&) = default;
    };

    struct Item {
        QString id;
        qint64 seconds = 0;
        qint64 copies = 0;
    };

    // An empty list: nothing to print, a total of 0.
    PrintTimeline() = default;
    // The general form, for the print queue. A gap below 1 counts as 0.
    PrintTimeline(const QList<Item>& items, qint64 gap, bool finalSwap,
                  std::optional<QList<Batch>> batches = std::nullopt);
    // A production plan's runs, keyed by their timing identifiers, with the
    // swap times and rack loads of the machine preset. Without a preset swaps
    // cost nothing and the rack loads stay unknown.
    PrintTimeline(const std::vector<ProductionRun>& runs, const std::vector<ProductionCandidate>& candidates,
                  const std::optional<MachinePreset>& machine);

    // Seconds from the start of the list to the end of copy `copy` (from 1)
    // of `run`; absent when that cannot be estimated.
    std::optional<double> finish(const Run& run, qint64 copy) const;
    // The total as hours and minutes, or "待估算".
    QString duration() const;
    // Swaps that happen after the first `before` copies of the list; absent
    // when rack loads matter but are unknown.
    std::optional<qint64> previousSwaps(qint64 before) const;

    // The wall-clock time, with "今天", "明天" or a date, of something ending
    // `seconds` after `start`, in the given zone and locale; "待估算" when
    // the seconds are unknown.
    static QString clock(std::optional<double> seconds, const QDateTime& start,
                         const QTimeZone& zone = QTimeZone::systemTimeZone(),
                         const QLocale& locale = QLocale());

    const Run* run(const QString& key) const;

    std::optional<QList<Batch>> batches;
    qint64 gap = 0;
    bool finalSwap = false;
    QHash<QString, Run> runs;
    std::optional<double> total = 0.0;

    friend bool operator==(const PrintTimeline&, const PrintTimeline&) = default;
};
