// The print queue page with a long queue: 200 plates whose only picture is
// a 512-pixel preview, appended in one operation to a freshly shown page.
// Each run times
//  - the first paint: from the append until the rows in the list's visible
//    part are made and the page is painted with them;
//  - the longest pause of the main thread's event loop (a 1 ms timer probe)
//    from the append until the rows near the visible part are made and
//    their previews decoded.
// Two cases: the page shown again on a queue that got the plates while it
// was hidden, and the plates appended to the shown page. While a run lasts, an idle 1 ms timer on a thread of
// its own runs alongside as a control: its longest pause is the machine's share of a stall (scheduling, other
// programs), so a page stall can be told from machine noise. Prints the median and spread of the runs next to
// the target each figure is held to, with the control's figures beside them.
//
//   QT_QPA_PLATFORM=offscreen bench_queue_page [count] [runs]

#include "app/workbenchfixture.h"
#include "app/workspace.h"
#include "composer/json.h"
#include "queue/printqueue.h"
#include "queue/views/queuepage.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QThread>
#include <QTimer>

#include "support/gapprobe.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr double firstPaintTarget = 100;
constexpr double gapTarget = 50;

double ms(qint64 nanoseconds) {
    return nanoseconds / 1e6;
}

// A preview that costs what a real one does to decode: a 512-pixel picture
// with detail, not a flat fill.
QByteArray preview(int seed) {
    QImage image(512, 512, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgba((x * 7 + seed) & 255, (y * 5 + x) & 255, (x ^ y ^ seed) & 255, 255);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString residentMemory() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return QString::fromLatin1(line.mid(6).trimmed());
    }
    return QStringLiteral("?");
}

// Runs the event loop until `done` holds (or 20 s pass).
template <typename Done> void runUntil(Done done) {
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The same probe as the page's, on an idle thread of its own.
class ControlProbe {
public:
    ControlProbe() {
        m_thread.start();
        m_anchor->moveToThread(&m_thread);
        // Made on the thread, so its timer runs there.
        call([this] { m_probe = std::make_unique<GapProbe>(); });
    }
    ~ControlProbe() {
        call([this] {
            m_probe.reset();
            m_anchor->deleteLater();
        });
        m_thread.quit();
        m_thread.wait();
    }
    void start() {
        call([this] { m_probe->start(); });
    }
    double stop() {
        double longest = 0;
        call([this, &longest] { longest = m_probe->stop(); });
        return longest;
    }

private:
    template <typename Work> void call(Work work) {
        QMetaObject::invokeMethod(m_anchor, work, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject* m_anchor = new QObject; // deleted on the thread as it ends
    std::unique_ptr<GapProbe> m_probe;
};

struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
};

Spread spread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

void printFigure(const char* name, const std::vector<double>& values, double target,
                 const std::vector<double>& control) {
    const Spread figure = spread(values);
    const Spread idle = spread(control);
    std::printf("%s\n  median %.1f ms (min %.1f, max %.1f)   target <= %.0f ms: %s\n"
                "  idle control alongside, longest gap: median %.1f ms (min %.1f, max %.1f)\n",
                name, figure.median, figure.min, figure.max, target,
                figure.median <= target ? "met" : "MISSED", idle.median, idle.min, idle.max);
}

struct Run {
    double firstPaint = 0;
    double previewsShown = 0;
    double gap = 0;
    double control = 0;
    int rows = 0;
    int decodes = 0;
};

void settle(Workspace& workspace) {
    const QFuture<void> writes = workspace.queue().draftWrites();
    runUntil([&] { return writes.isFinished(); });
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
}

// How a run brings the plates onto the page.
enum class Scenario {
    Open,   // the page is shown again on a queue that got them while it was hidden
    Append, // they are appended to the shown page in one operation
};

Run measure(Scenario scenario, Workspace& workspace, const std::vector<Plate>& plates, GapProbe& probe,
            ControlProbe& control) {
    auto page = std::make_unique<QueuePage>(workspace);
    page->resize(1080, 745);
    page->show();
    settle(workspace);
    if (scenario == Scenario::Open) {
        page->hide();
        workspace.queue().appendToQueue(plates);
        settle(workspace);
    }

    Run run;
    control.start();
    probe.start();
    QElapsedTimer clock;
    clock.start();
    if (scenario == Scenario::Open)
        page->show();
    else
        workspace.queue().appendToQueue(plates);
    runUntil([&] { return page->visibleRowsMade(); });
    page->repaint();
    run.firstPaint = ms(clock.nsecsElapsed());
    // Made rows stop growing once the part near the visible one is filled,
    // and the last previews arrive from the decoding threads.
    int made = -1;
    int steady = 0;
    runUntil([&] {
        const int now = page->madeRows();
        steady = now == made && page->previewsPending() == 0 ? steady + 1 : 0;
        made = now;
        return steady >= 5;
    });
    page->repaint();
    run.previewsShown = ms(clock.nsecsElapsed());
    run.gap = probe.stop();
    run.control = control.stop();
    run.rows = page->madeRows();
    run.decodes = page->previewDecodes();

    page.reset();
    workspace.queue().clearQueue();
    settle(workspace);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    const int runs = std::max(argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10, 1);

    WorkbenchFixture fixture;
    const QString user = QStringLiteral("ada");
    QDir().mkpath(AccountFiles(user, fixture.root()).current());
    if (!fixture.signIn(user)) {
        std::fprintf(stderr, "cannot sign in\n");
        return 1;
    }
    Workspace workspace(*fixture.session, user, fixture.services());

    std::vector<Plate> plates;
    const QString folder = AccountFiles(user, fixture.root()).library() + QStringLiteral("/Files/");
    for (int number = 1; number <= count; ++number) {
        Plate plate;
        plate.source = QUrl::fromLocalFile(folder + Json::uuidText(QUuid::createUuid()) +
                                           QStringLiteral("/板.gcode.3mf"));
        plate.number = 1;
        plate.seconds = 1800 + number;
        plate.grams = 12.5;
        plate.preview = preview(number);
        plates.push_back(plate);
    }

    GapProbe probe;
    ControlProbe control;
    std::printf("queue page: %d plates with 512-pixel previews, %d paired runs per case\n", count, runs);
    for (const Scenario scenario : {Scenario::Open, Scenario::Append}) {
        std::vector<double> firstPaint, previewsShown, gaps, controls;
        int rows = 0;
        int decodes = 0;
        // One run first, unmeasured: the process loads its fonts and glyphs
        // once, as the window has long done before the queue grows.
        measure(scenario, workspace, plates, probe, control);
        for (int index = 0; index < runs; ++index) {
            const Run run = measure(scenario, workspace, plates, probe, control);
            firstPaint.push_back(run.firstPaint);
            previewsShown.push_back(run.previewsShown);
            gaps.push_back(run.gap);
            controls.push_back(run.control);
            rows = run.rows;
            decodes = run.decodes;
        }
        std::printf("\n== %s ==\n", scenario == Scenario::Open ? "page shown again on a queue that holds them"
                                                               : "all appended at once to the shown page");
        printFigure("first paint (until the rows in the visible part are made and painted)", firstPaint,
                    firstPaintTarget, controls);
        printFigure("longest main-thread gap while rows are made and previews decoded", gaps, gapTarget,
                    controls);
        const Spread shown = spread(previewsShown);
        std::printf(
            "(for reference) until the rows near the visible part show their previews: median %.1f ms "
            "(min %.1f, max %.1f); rows made: %d, preview decodes: %d\n",
            shown.median, shown.min, shown.max, rows, decodes);
    }
    std::printf("resident memory: %s\n", qPrintable(residentMemory()));
    return 0;
}
