// The slice library page with a large library: 2,000 slices in 30
// categories, some pinned, each with a PNG preview. Prints how long the
// models take to load, a filter switch, each keystroke of a search typed into
// the shown page until the page has been laid out and painted again (with an
// idle control thread alongside), the first paint, a full scroll rendered
// offscreen with its longest frame, and the decoding of the previews
// scrolled past.
//
//   QT_QPA_PLATFORM=offscreen bench_library_list

#include "data/filehelpers.h"
#include "data/slicecatalog.h"
#include "data/slicecatalogstore.h"
#include "library/slicelibrarymodel.h"
#include "library/slicelistmodel.h"
#include "library/views/slicelibraryview.h"
#include "pairedruns.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

// With 30 categories and one unclassified group, the 2,000 slices spread over 31 groups: the first
// 16 get 65 slices, the other 15 get 64.
constexpr int sliceCount = 2000;
constexpr int categoryCount = 30;
constexpr int previewSide = 256;

// The table length is repeated as the literal 10 in makeCatalog, so both must change together.
// "Spacer" at index 7 names slices 7, 17, 27 and so on, 200 in all, and is the word the typed
// query spells in lower case.
const char* const words[] = {"收纳盒",  "Box",  "Café 杯垫", "lid",  "齿轮",
                             "bracket", "铭牌", "Spacer",    "夹子", "Hook"};
// Picked by i % 5 beside names picked by i % 10, so a given word comes with one material
// throughout: "Spacer" goes with "PLA / PETG".
const char* const materials[] = {"PLA", "PETG", "PLA / PETG", "ABS", "TPU"};

// Draws a picture from n alone, so runs are repeatable. The hue repeats after 360 numbers and the
// shapes after 30, 40 and 50, which makes picture n + 1800 equal to picture n. The offsets keep
// the shapes inside the 256-pixel square: the box ends at x = 249 at most, and the circle's radius
// stays within 20 to 69.
QByteArray preview(int n) {
    QImage image(previewSide, previewSide, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromHsv((n * 37) % 360, 160, 220));
    painter.setPen(QPen(Qt::black, 3));
    painter.drawRoundedRect(QRectF(20 + n % 30, 30, 200 - n % 40, 180), 18, 18);
    painter.drawEllipse(QPointF(128, 128), 20 + n % 50, 20 + n % 50);
    // The painter must let go of the image before it is saved below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds the catalogue in memory with fresh ids on each run. Only this index gets written to disk;
// no slice files stand behind the entries.
SliceCatalog makeCatalog() {
    SliceCatalog catalog;
    for (int c = 0; c < categoryCount; ++c)
        catalog.categories.push_back({QUuid::createUuid(), QStringLiteral("分类 %1").arg(c + 1)});
    // One counter per category plus a last one for the unclassified slices, which share the pin
    // limit.
    std::vector<int> pins(categoryCount + 1, 0);
    for (int i = 0; i < sliceCount; ++i) {
        SavedSlice entry;
        entry.id = QUuid::createUuid();
        const int category = i % (categoryCount + 1); // the last group is unclassified
        if (category < categoryCount)
            entry.categoryID = catalog.categories[size_t(category)].id;
        entry.filename = QStringLiteral("%1 %2.gcode.3mf").arg(QString::fromUtf8(words[i % 10])).arg(i);
        // A placeholder of the length of a SHA-256 hex digest, the same for all entries.
        entry.fingerprint = QString(64, QLatin1Char('a'));
        entry.plateCount = 1 + i % 6;
        entry.seconds = 600 + 97 * i;
        entry.grams = 12.5;
        entry.material = QString::fromUtf8(materials[i % 5]);
        entry.preview = preview(i);
        // Candidates are the multiples of 7, at most three per group. As 7 and 31 share no factor,
        // a group meets a candidate once in 217 slices, so each group fills its three (group 0
        // takes slices 0, 217 and 434), 93 pins in total.
        if (i % 7 == 0 && pins[size_t(category)] < 3) {
            entry.pinned = true;
            ++pins[size_t(category)];
        }
        catalog.entries.push_back(entry);
    }
    return catalog;
}

double milliseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Keeps the main thread's event loop turning while it waits, since results from other threads can
// only be delivered there. The condition is tested first, so one that already holds returns true
// without handling an event. It polls without sleeping, and gives false once `limit` milliseconds
// have passed.
bool waitUntil(const std::function<bool()>& done, int limit = 60000) {
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Library");
    QDir().mkpath(root);

    QElapsedTimer timer;
    timer.start();
    // Kept until the end: its category ids are the ones in the written index, so the filters below
    // match, and its PNGs feed the decode figure.
    const SliceCatalog catalog = makeCatalog();
    FileHelpers::writeAtomically(root + QStringLiteral("/index.json"), catalog.encoded());
    std::printf("fixture: %d slices, %d categories, %lld KB index, made in %.0f ms\n", sliceCount,
                categoryCount, QFileInfo(root + QStringLiteral("/index.json")).size() / 1024,
                milliseconds(timer));

    // Declared before the view because the accessor below holds it by reference; the view is then
    // destroyed first.
    SliceCatalogStore store(root);
    SliceLibraryView view(QStringLiteral("bench"));
    SliceLibraryModel& model = view.model();
    model.setStoreAccessor([&](const QString&) -> SliceCatalogStore& { return store; });
    view.resize(1180, 760);

    // Loading: the store's read (off the main thread) and the models.
    timer.restart();
    model.load();
    waitUntil([&] { return !model.working(); });
    const double loaded = milliseconds(timer);
    // The main thread's part alone: a second catalogue arriving.
    timer.restart();
    // The query is changed and put back inside the timed stretch, so both changes count towards
    // the reload figure.
    model.setQuery(QStringLiteral("x"));
    model.setQuery(QString());
    model.load();
    waitUntil([&] { return !model.working(); });
    std::printf("load: %.1f ms (store read included); a reload %.1f ms\n", loaded, milliseconds(timer));

    // Filter switches.
    double longest = 0;
    double total = 0;
    for (const SliceCategory& category : catalog.categories) {
        timer.restart();
        model.setFilter(SliceLibraryModel::Filter::inCategory(category.id));
        // Asking for the indexes before reading the clock charges the filtering to the switch,
        // even if the model were to put it off until asked.
        model.filteredIndexes();
        const double spent = milliseconds(timer);
        longest = std::max(longest, spent);
        total += spent;
    }
    timer.restart();
    // Also leaves the whole catalogue in the list for the paint and scroll figures that follow.
    model.setFilter(SliceLibraryModel::Filter::all());
    model.filteredIndexes();
    std::printf("filter switch: %.2f ms average, %.2f ms longest over %d categories; back to all %.2f ms\n",
                total / categoryCount, longest, categoryCount, milliseconds(timer));

    // First paint of the page with the whole library, previews not yet decoded.
    view.show();
    // Handles the events that showing the page posted, so they are not counted in the first paint.
    QCoreApplication::processEvents();
    QListView* list = view.sliceList();
    timer.restart();
    view.grab();
    std::printf("first paint: %.1f ms (whole page rendered offscreen)\n", milliseconds(timer));

    SliceListModel* rows = qobject_cast<SliceListModel*>(list->model());
    timer.restart();
    waitUntil([&] { return rows->previews().pendingCount() == 0; });
    std::printf("previews of the first screen decoded: %.1f ms\n", milliseconds(timer));

    // A six-letter query typed into the shown page's search field one letter
    // at a time, then erased again, five times over: each keystroke is timed
    // until the page has been laid out and painted with the new rows.
    constexpr double keystrokeTarget = 16.0; // one frame at 60 Hz
    // Must stay in the letters a to z, because the key code is worked out from the distance to
    // 'a': 's' is 18 further on, giving Key_A + 18, which is Key_S.
    const QString query = QStringLiteral("spacer");
    QLineEdit* search = view.searchField();
    search->setFocus();
    // Sends the key straight to the field, lets posted work such as layout run, then paints.
    // repaint() draws before it returns, whereas update() would leave the painting to a later
    // event, outside the timing.
    const auto press = [&](int key, const QString& text) {
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(search, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(search, &up);
        QCoreApplication::processEvents();
        view.repaint();
    };
    std::vector<double> strokes, controls;
    // Indexed by letter position first, with one time per round inside: six lists of five.
    std::vector<std::vector<double>> perLetter(size_t(query.size()));
    std::vector<size_t> shown;
    for (int round = 0; round < 5; ++round) {
        for (int n = 0; n < query.size(); ++n) {
            const Bench::Timed stroke =
                Bench::timed([&] { press(Qt::Key_A + (query.at(n).unicode() - 'a'), query.mid(n, 1)); });
            strokes.push_back(stroke.ms);
            controls.push_back(stroke.controlLateMs);
            perLetter[size_t(n)].push_back(stroke.ms);
            // Recorded in the first round only, so `shown` has one count per letter and lines up
            // with `perLetter`.
            if (round == 0)
                shown.push_back(model.filteredIndexes().size());
        }
        // Six backspaces empty the field, so the next round starts from the full list. They count
        // among the 60 strokes but not in the figures per letter.
        for (int n = 0; n < query.size(); ++n) {
            const Bench::Timed stroke = Bench::timed([&] { press(Qt::Key_Backspace, QString()); });
            strokes.push_back(stroke.ms);
            controls.push_back(stroke.controlLateMs);
        }
    }
    for (int n = 0; n < query.size(); ++n)
        std::printf("keystroke %d \"%s\": median %.2f ms, %zu shown\n", n + 1, qPrintable(query.left(n + 1)),
                    Bench::median(perLetter[size_t(n)]), shown[size_t(n)]);
    // The target is judged by the median; a single slow stroke shows only in the spread.
    std::printf(
        "keystroke on the shown page (relayout and paint), %zu strokes: median %.2f ms (spread %.2f-%.2f)   "
        "target <= %.0f ms   %s\n",
        strokes.size(), Bench::median(strokes), Bench::lowest(strokes), Bench::highest(strokes),
        keystrokeTarget, Bench::median(strokes) <= keystrokeTarget ? "met" : "MISSED");
    std::printf("  control's longest wake delay: median %.2f ms, most %.2f ms\n", Bench::median(controls),
                Bench::highest(controls));
    search->clear();
    model.setQuery(QString());
    QCoreApplication::processEvents();

    // Full scroll: one frame per scroll step, rendered at once.
    QScrollBar* bar = list->verticalScrollBar();
    // Must be above zero, or the loop below would not advance.
    const int step = list->viewport()->height() / 3;
    std::vector<double> frameTimes;
    int longestFrame = 0;
    QElapsedTimer scroll;
    scroll.start();
    // Running one step past the maximum, with the value capped, makes sure the end of the list is
    // painted. With a maximum of 1000 and a step of 300 the positions are 0, 300, 600, 900 and
    // 1000.
    for (int value = 0; value <= bar->maximum() + step; value += step) {
        timer.restart();
        // The step, its frame painted at once, then whatever arrived meanwhile
        // (decoded previews repaint their rows).
        bar->setValue(std::min(value, bar->maximum()));
        list->viewport()->repaint();
        QCoreApplication::processEvents();
        // Compared before this frame's time is added, so the size is the frame's own index,
        // counted from zero; on a tie the earlier frame stays.
        if (frameTimes.empty() ||
            milliseconds(timer) > *std::max_element(frameTimes.begin(), frameTimes.end()))
            longestFrame = int(frameTimes.size());
        frameTimes.push_back(milliseconds(timer));
    }
    const int frames = int(frameTimes.size());
    // Sorted as a copy, leaving `frameTimes` in the order `longestFrame` refers to. At least one
    // frame exists, as the loop runs for value 0. For 40 frames the median is read at index 20 and
    // the 95th percentile at index 38.
    std::vector<double> sorted = frameTimes;
    std::sort(sorted.begin(), sorted.end());
    longest = sorted.back();
    // Read before the wait below, so decoding left over after the last frame is not part of the
    // scroll time.
    const double scrolled = milliseconds(scroll);
    timer.restart();
    waitUntil([&] { return rows->previews().pendingCount() == 0; });
    std::printf(
        "full scroll: %d frames in %.0f ms, %.2f ms per frame; median %.2f ms, 95th percentile %.2f ms\n",
        frames, scrolled, scrolled / frames, sorted[sorted.size() / 2], sorted[sorted.size() * 95 / 100]);
    std::printf("longest main-thread stretch: %.2f ms (frame %d of %d)\n", longest, longestFrame + 1, frames);
    std::printf("previews decoding after the scroll: %.0f ms more until all %d rows passed were decoded\n",
                milliseconds(timer), rows->rowCount());

    // Comes after the wait for pending previews, so the figure is for painting alone.
    timer.restart();
    for (int i = 0; i < 100; ++i)
        list->viewport()->repaint();
    std::printf("steady repaint of the visible rows: %.2f ms\n", milliseconds(timer) / 100);

    // Calls the decoder directly on this thread, past the list and its queue of pending previews.
    timer.restart();
    for (int i = 0; i < 200; ++i)
        PreviewCache::decode(*catalog.entries[size_t(i)].preview, 42);
    std::printf("preview decode: %.2f ms per %dx%d PNG at tile size, on one thread\n",
                milliseconds(timer) / 200, previewSide, previewSide);
    // Lets the store finish while its folder still exists; the temporary folder is removed when
    // main returns.
    store.waitForDone();
    return 0;
}
