// The print queue page with a long queue: 200 plates whose only picture is
// a 512-pixel preview, appended in one operation, then one copies change on
// the first row (which moves every later row's finish times). Prints the
// time until the page is painted, the longest pause of the main thread's
// event loop (a 1 ms timer probe), the number of preview decodes and the
// resident memory.
//
//   QT_QPA_PLATFORM=offscreen bench_queue_page [count]

#include "app/queue/printqueue.h"
#include "app/queuepage.h"
#include "app/workbenchfixture.h"
#include "app/workspace.h"
#include "composer/json.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "support/gapprobe.h"

#include <cstdio>

namespace {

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

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;

    WorkbenchFixture fixture;
    const QString user = QStringLiteral("ada");
    QDir().mkpath(AccountFiles(user, fixture.root()).current());
    if (!fixture.signIn(user)) {
        std::fprintf(stderr, "cannot sign in\n");
        return 1;
    }
    Workspace workspace(*fixture.session, user, fixture.services());
    QueuePage page(workspace);
    page.resize(1080, 745);
    page.show();
    runUntil([] { return true; });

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
    probe.start();
    QElapsedTimer clock;
    clock.start();
    workspace.queue().appendToQueue(plates);
    // Made rows stop growing once the visible part is filled.
    int made = -1;
    int steady = 0;
    runUntil([&] {
        const int now = page.madeRows();
        steady = now == made ? steady + 1 : 0;
        made = now;
        return steady >= 5;
    });
    page.repaint();
    const double appended = ms(clock.nsecsElapsed());
    const double appendGap = probe.stop();

    const int computations = page.timelineComputations();
    probe.start();
    clock.restart();
    workspace.queue().setCopies(workspace.queue().plates().front().id(), +1);
    runUntil([&] { return page.timelineComputations() > computations; });
    page.repaint();
    const double changed = ms(clock.nsecsElapsed());
    const double changeGap = probe.stop();

    std::printf("plates: %d (512-pixel previews)\n", count);
    std::printf("append until painted: %.1f ms, rows made: %d, longest event-loop gap: %.1f ms\n", appended,
                page.madeRows(), appendGap);
    std::printf("copies change on row 1 until painted: %.1f ms, longest event-loop gap: %.1f ms\n", changed,
                changeGap);
    std::printf("preview decodes: %d\n", page.previewDecodes());
    std::printf("resident memory: %s\n", qPrintable(residentMemory()));
    return 0;
}
