/*
 * Tests the widgets that show a timeline: the total as one line, and a marker listing when the
 * copies of one plate will be finished, in groups of eight with a pager. Shown puts a marker on a
 * visible page with fixed language, zone and clock; the tests then read its labels by object name
 * and click its buttons. Expected times follow from a start at 08:00 and copies that run on
 * without swaps.
 */
#include "look/finishmarker.h"
#include "look/printtotal.h"
#include "look/quietbutton.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {
const QTimeZone shanghai("Asia/Shanghai");

// 08:00 in Shanghai on a fixed day.
QDateTime morning() {
    return QDateTime(QDate(2026, 12, 16), QTime(8, 0), shanghai);
}

// Holds the page by value and the marker by plain pointer: adding the marker to the layout makes
// it a child of the page, which deletes it.
struct Shown {
    QWidget page;
    FinishMarker* marker;

    // The moment is copied into the source, so time stands still for the marker until a test
    // installs another source.
    Shown(const PrintTimeline& timeline, const QString& key, QDateTime now = morning()) {
        auto* layout = new QVBoxLayout(&page);
        marker = new FinishMarker(timeline, key);
        marker->setLocale(QLocale(QStringLiteral("zh_CN")));
        marker->setTimeZone(shanghai);
        marker->setNowSource([now] { return now; });
        layout->addWidget(marker);
        page.show();
    }

    // Visibility is asked relative to the marker, so hidden row labels are left out whether or not
    // the window itself is on screen.
    QStringList rows() const {
        QStringList texts;
        for (QLabel* label : marker->findChildren<QLabel*>(QStringLiteral("finishText")))
            if (label->isVisibleTo(marker))
                texts << label->text();
        return texts;
    }
    QWidget* pager() const { return marker->findChild<QWidget*>(QStringLiteral("finishPager")); }
    QuietButton* previous() const { return marker->findChild<QuietButton*>(QStringLiteral("previousGroup")); }
    QuietButton* next() const { return marker->findChild<QuietButton*>(QStringLiteral("nextGroup")); }
    QString position() const { return marker->findChild<QLabel*>(QStringLiteral("groupPosition"))->text(); }
};

// The gap is 0, so copies follow each other directly. Copies before the plate take 60 seconds each
// and sit under another key, which shifts both its numbers and its times.
PrintTimeline plate(qint64 copies, qint64 seconds = 600, qint64 earlier = 0) {
    QList<PrintTimeline::Item> items;
    if (earlier > 0)
        items.append({QStringLiteral("earlier"), 60, earlier});
    items.append({QStringLiteral("plate"), seconds, copies});
    return PrintTimeline(items, 0, false);
}
} // namespace

class TestPrintViews : public QObject {
    Q_OBJECT
private slots:
    void totalReadsDuration_data();
    void totalReadsDuration();
    void eightCopiesNeedNoPager();
    void nineCopiesPageByEight();
    void numbersCountEarlierCopies();
    void missingKeyShowsNothing();
    void shrinkingRunFallsBackToLastGroup();
    void refreshMovesTheDayWord();
};

void TestPrintViews::totalReadsDuration_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("known") << qint64(5400) << "总打印时间  1 小时 30 分钟";
    // Zero seconds for an item with a copy mean the time is unknown, so no duration is given.
    QTest::newRow("unknown") << qint64(0) << "总打印时间  待估算";
}

void TestPrintViews::totalReadsDuration() {
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    PrintTotal total(PrintTimeline({{QStringLiteral("a"), seconds, 1}}, 0, false));
    QCOMPARE(total.text(), expected);
    // An empty timeline has a known total of zero, so the text is 0 minutes and not the words for
    // an unknown time.
    total.setTimeline(PrintTimeline());
    QCOMPARE(total.text(), QStringLiteral("总打印时间  0 分钟"));
}

void TestPrintViews::eightCopiesNeedNoPager() {
    Shown shown(plate(8), QStringLiteral("plate"));
    const QStringList rows = shown.rows();
    QCOMPARE(rows.size(), 8);
    // Copy 1 ends ten minutes after 08:00, copy 8 after eighty.
    QCOMPARE(rows.first(), QStringLiteral("第 1 盘预计完成  今天 08:10"));
    QCOMPARE(rows.last(), QStringLiteral("第 8 盘预计完成  今天 09:20"));
    QVERIFY(!shown.pager()->isVisibleTo(shown.marker));
}

void TestPrintViews::nineCopiesPageByEight() {
    Shown shown(plate(9), QStringLiteral("plate"));
    QCOMPARE(shown.rows().size(), 8);
    QVERIFY(shown.pager()->isVisibleTo(shown.marker));
    QCOMPARE(shown.position(), QStringLiteral("1 / 2"));
    QVERIFY(!shown.previous()->isEnabled());
    QVERIFY(shown.next()->isEnabled());
    // The pager speaks in the same small type as the rows above it.
    const QFont rowFont = shown.marker->findChild<QLabel*>(QStringLiteral("finishText"))->font();
    for (QuietButton* button : {shown.previous(), shown.next()}) {
        QCOMPARE(button->appearance().font.pixelSize(), rowFont.pixelSize());
        QCOMPARE(button->appearance().font.weight(), rowFont.weight());
    }

    QTest::mouseClick(shown.next(), Qt::LeftButton);
    // page() counts from 0, while the position label counts from 1.
    QCOMPARE(shown.marker->page(), 1);
    QCOMPARE(shown.rows(), QStringList{QStringLiteral("第 9 盘预计完成  今天 09:30")});
    QCOMPARE(shown.position(), QStringLiteral("2 / 2"));
    QVERIFY(shown.previous()->isEnabled());
    QVERIFY(!shown.next()->isEnabled());

    QTest::mouseClick(shown.previous(), Qt::LeftButton);
    QCOMPARE(shown.marker->page(), 0);
    QCOMPARE(shown.rows().first(), QStringLiteral("第 1 盘预计完成  今天 08:10"));
}

void TestPrintViews::numbersCountEarlierCopies() {
    // Five one-minute copies come first; this plate's first copy is number 6.
    Shown shown(plate(2, 600, 5), QStringLiteral("plate"));
    // Five minutes pass before this plate starts, so its copies end at 08:15 and 08:25.
    QCOMPARE(shown.rows(), (QStringList{QStringLiteral("第 6 盘预计完成  今天 08:15"),
                                        QStringLiteral("第 7 盘预计完成  今天 08:25")}));

    // A plate after one without time cannot be estimated.
    Shown unknown(PrintTimeline({{"a", 0, 1}, {"plate", 600, 1}}, 0, false), QStringLiteral("plate"));
    // The copy before it still counts for the number, 2, although its missing time leaves the
    // finish open.
    QCOMPARE(unknown.rows(), QStringList{QStringLiteral("第 2 盘预计完成  待估算")});
}

void TestPrintViews::missingKeyShowsNothing() {
    Shown shown(plate(3), QStringLiteral("elsewhere"));
    // Showing the page must not bring the marker up: it has hidden itself because its key has no
    // run.
    QVERIFY(shown.marker->isHidden());
    // The layout holds nothing that takes room: only its own margins remain.
    const QMargins margins = shown.page.layout()->contentsMargins();
    QCOMPARE(shown.page.layout()->sizeHint().height(), margins.top() + margins.bottom());
    QVERIFY(!shown.marker->isVisible());

    // Once the plate is in the timeline the marker appears with its rows.
    shown.marker->setKey(QStringLiteral("plate"));
    // Setting the key is enough; the marker shows itself without a call to show().
    QVERIFY(shown.marker->isVisible());
    QCOMPARE(shown.rows().size(), 3);
}

void TestPrintViews::shrinkingRunFallsBackToLastGroup() {
    // Twenty copies make groups of 8, 8 and 4, so two clicks reach the last one, page 2.
    Shown shown(plate(20), QStringLiteral("plate"));
    QTest::mouseClick(shown.next(), Qt::LeftButton);
    QTest::mouseClick(shown.next(), Qt::LeftButton);
    QCOMPARE(shown.marker->page(), 2);
    QCOMPARE(shown.position(), QStringLiteral("3 / 3"));

    shown.marker->setTimeline(plate(10));
    // Ten copies leave two groups. The stored page stays 2, while the group shown falls back to 1,
    // which holds copies 9 and 10.
    QCOMPARE(shown.marker->page(), 2);
    QCOMPARE(shown.marker->shownGroup(), 1);
    QCOMPARE(shown.position(), QStringLiteral("2 / 2"));
    QCOMPARE(shown.rows().size(), 2);
    // The pager steps from the group shown, not from the stored page.
    QTest::mouseClick(shown.previous(), Qt::LeftButton);
    // One step back from group 1 gives 0; a step from the stored 2 would have stayed on group 1.
    QCOMPARE(shown.marker->page(), 0);
    QCOMPARE(shown.position(), QStringLiteral("1 / 2"));
}

void TestPrintViews::refreshMovesTheDayWord() {
    // An hour from here is 00:59:40 on the next day. The variable is declared before the marker
    // that will read it by reference, so it outlives it.
    QDateTime now(QDate(2026, 12, 16), QTime(23, 59, 40), shanghai);
    Shown shown(plate(1, 3600), QStringLiteral("plate"));
    shown.marker->setNowSource([&now] { return now; });
    // Installing a source takes a new moment from it at once; otherwise the row would still count
    // from 08:00.
    QCOMPARE(shown.rows(), QStringList{QStringLiteral("第 1 盘预计完成  明天 00:59")});

    // Past midnight nothing changes until the next refresh...
    now = QDateTime(QDate(2026, 12, 17), QTime(0, 0, 10), shanghai);
    shown.marker->setTimeline(plate(1, 3600));
    QCOMPARE(shown.rows(), QStringList{QStringLiteral("第 1 盘预计完成  明天 00:59")});
    // ...which counts from its own moment.
    shown.marker->refresh();
    // 00:00:10 plus an hour is 01:00:10, now on the same day as the moment it counts from.
    QCOMPARE(shown.rows(), QStringList{QStringLiteral("第 1 盘预计完成  今天 01:00")});
}

QTEST_MAIN(TestPrintViews)
#include "tst_printviews.moc"
