#pragma once

// Paired runs for the benchmarks. The machine is shared: a figure is the
// median of rounds in which the work and its floor run back to back (their
// order alternating), so load that comes and goes hits both alike. Beside
// every run an idle control thread sleeps in 1 ms steps and records how late
// it woke; a run whose control was late too met a busy machine, while a slow
// run with a punctual control points at the work itself.

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace Bench {

inline double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline double lowest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

inline double highest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// An idle timer on a thread of its own: how late its 1 ms sleeps woke while
// it ran. The longest lateness tells a stall of the machine.
class Control {
public:
    void start() {
        m_running = true;
        m_longest = 0;
        m_thread = std::thread([this] {
            using Clock = std::chrono::steady_clock;
            qint64 longest = 0;
            while (m_running.load(std::memory_order_relaxed)) {
                const auto before = Clock::now();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const auto slept =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before);
                longest = std::max<qint64>(longest, slept.count() - 1000);
            }
            m_longest = longest;
        });
    }
    // The longest lateness in milliseconds.
    double stop() {
        m_running = false;
        m_thread.join();
        return m_longest / 1000.0;
    }

private:
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    qint64 m_longest = 0;
};

// One timed run with its control alongside.
struct Timed {
    double ms = 0;
    double controlLateMs = 0;
};

inline Timed timed(const std::function<void()>& work) {
    Control control;
    control.start();
    QElapsedTimer timer;
    timer.start();
    work();
    const double ms = timer.nsecsElapsed() / 1e6;
    return {ms, control.stop()};
}

// Like timed(), for work that reports its own milliseconds (a child process
// that times only its part); the control runs for the whole call.
inline Timed measured(const std::function<double()>& work) {
    Control control;
    control.start();
    const double ms = work();
    return {ms, control.stop()};
}

struct Pair {
    Timed subject;
    Timed floor;
    double ratio() const { return floor.ms > 0 ? subject.ms / floor.ms : 0; }
};

// `rounds` paired runs; the floor goes first in every other round.
inline std::vector<Pair> paired(int rounds, const std::function<void()>& subject,
                                const std::function<void()>& floor) {
    std::vector<Pair> pairs;
    for (int round = 0; round < rounds; ++round) {
        Pair pair;
        if (round % 2) {
            pair.floor = timed(floor);
            pair.subject = timed(subject);
        } else {
            pair.subject = timed(subject);
            pair.floor = timed(floor);
        }
        pairs.push_back(pair);
    }
    return pairs;
}

inline std::vector<Pair> pairedMeasured(int rounds, const std::function<double()>& subject,
                                        const std::function<double()>& floor) {
    std::vector<Pair> pairs;
    for (int round = 0; round < rounds; ++round) {
        Pair pair;
        if (round % 2) {
            pair.floor = measured(floor);
            pair.subject = measured(subject);
        } else {
            pair.subject = measured(subject);
            pair.floor = measured(floor);
        }
        pairs.push_back(pair);
    }
    return pairs;
}

// "title: ratio median (spread), the two medians, the controls, the target".
inline void report(const char* title, const std::vector<Pair>& pairs, double target) {
    std::vector<double> ratios, subjects, floors, subjectLate, floorLate;
    for (const Pair& pair : pairs) {
        ratios.push_back(pair.ratio());
        subjects.push_back(pair.subject.ms);
        floors.push_back(pair.floor.ms);
        subjectLate.push_back(pair.subject.controlLateMs);
        floorLate.push_back(pair.floor.controlLateMs);
    }
    std::printf("%s\n", title);
    std::printf("  ratio median %.2f (spread %.2f-%.2f, %zu pairs)   target <= %.2f   %s\n", median(ratios),
                lowest(ratios), highest(ratios), pairs.size(), target,
                median(ratios) <= target ? "met" : "MISSED");
    std::printf("  work  median %9.1f ms (%.1f-%.1f)   control's longest wake delay %.1f ms\n",
                median(subjects), lowest(subjects), highest(subjects), median(subjectLate));
    std::printf("  floor median %9.1f ms (%.1f-%.1f)   control's longest wake delay %.1f ms\n",
                median(floors), lowest(floors), highest(floors), median(floorLate));
    std::fflush(stdout);
}

// Runs a command line through /bin/sh (the floors are shell pipelines of the
// system tools); ends the benchmark when it fails.
inline void shell(const QString& script) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        qFatal("floor command failed: %s", qPrintable(script));
}

// A path quoted for /bin/sh.
inline QString quoted(const QString& path) {
    QString text = path;
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace Bench
