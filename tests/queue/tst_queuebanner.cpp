/*
 * Checks the banner's texts against a queue held by a fixture that init builds afresh for each
 * test and cleanup drops. The table-driven tests take their cases from the matching _data methods:
 * totals goes through the queue, while weight calls the static formatter directly. Where a test
 * changes the queue, the banner is built first, so what is compared is the banner's reaction to
 * the change and not the text it starts with.
 */
#include "queue/views/queuebanner.h"
#include "queuefixture.h"

#include <QtTest>

// The banner's texts follow the queue: plate count, total time, weight and
// the plan's printer.
class QueueBannerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QueueFixture> f;

private Q_SLOTS:
    void init() { f = std::make_unique<QueueFixture>(); }
    void cleanup() { f.reset(); }

    void totals_data() {
        QTest::addColumn<QList<qint64>>("seconds");
        QTest::addColumn<QList<int>>("copies");
        QTest::addColumn<QString>("plates");
        QTest::addColumn<QString>("duration");
        QTest::newRow("empty") << QList<qint64>{} << QList<int>{} << "0"
                               << "0 分钟";
        // Copies multiply both figures: 3 + 2 = 5 plates, and 5 × 600 s = 3000 s, which is 50
        // minutes.
        QTest::newRow("copies 3 and 2") << QList<qint64>{600, 600} << QList<int>{3, 2} << "5"
                                        << "50 分钟";
        QTest::newRow("59 minutes") << QList<qint64>{3540} << QList<int>{1} << "1"
                                    << "59 分钟";
        // Seconds past a full minute round up: 3540 s is exactly 59 minutes, and one second more
        // counts as 60, shown as an hour and 0 minutes.
        QTest::newRow("59 minutes and a second") << QList<qint64>{3541} << QList<int>{1} << "1"
                                                 << "1 小时 0 分钟";
        // A time of 0 stands for unknown. One such plate makes the whole duration read as still to
        // be estimated, although the other has 600 s, and both still count as plates.
        QTest::newRow("an unknown time") << QList<qint64>{600, 0} << QList<int>{1, 1} << "2"
                                         << "待估算";
    }

    void totals() {
        QFETCH(QList<qint64>, seconds);
        QFETCH(QList<int>, copies);
        QFETCH(QString, plates);
        QFETCH(QString, duration);
        QueueBanner banner(*f->workspace);
        const QUuid slice = QUuid::createUuid();
        std::vector<Plate> queued;
        for (int row = 0; row < seconds.size(); ++row)
            queued.push_back(f->plateOf(slice, row + 1, seconds[row], 4));
        f->queue().appendToQueue(queued);
        // setCopies takes a change, not a target. A plate enters with one copy, so 3 copies are
        // reached by adding 2, and a case of 1 adds 0.
        for (int row = 0; row < copies.size(); ++row)
            f->queue().setCopies(f->rowIDs()[row], copies[row] - 1);
        QCOMPARE(banner.plateCount(), plates);
        QCOMPARE(banner.duration(), duration);
        if (seconds.isEmpty())
            QCOMPARE(banner.weight(), QStringLiteral("0 g"));
    }

    void weight_data() {
        QTest::addColumn<double>("grams");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("thousands in en_US") << 1234.56 << "en_US"
                                            << "1,234.6 g";
        QTest::newRow("thousands in de_DE") << 1234.56 << "de_DE"
                                            << "1.234,6 g";
        QTest::newRow("whole") << 12.0 << "en_US"
                               << "12 g";
        // The decimal is dropped after rounding: 11.96 becomes 12.0 and then reads as 12, just as
        // an exact 12 does.
        QTest::newRow("rounded to whole") << 11.96 << "en_US"
                                          << "12 g";
        QTest::newRow("a half in de_DE") << 12.5 << "de_DE"
                                         << "12,5 g";
        QTest::newRow("zero") << 0.0 << "zh_CN"
                              << "0 g";
    }

    void weight() {
        QFETCH(double, grams);
        QFETCH(QString, locale);
        QFETCH(QString, text);
        QCOMPARE(QueueBanner::weightText(grams, QLocale(locale)), text);
    }

    void weightFollowsTheWidgetLocale() {
        QueueBanner banner(*f->workspace);
        banner.setLocale(QLocale(QStringLiteral("en_US")));
        const QUuid slice = QUuid::createUuid();
        // Twice 617.28 g is 1234.56 g, the number of the table above.
        f->queue().appendToQueue({f->plateOf(slice, 1, 600, 617.28), f->plateOf(slice, 2, 600, 617.28)});
        QCOMPARE(banner.weight(), QStringLiteral("1,234.6 g"));
    }

    void subtitleFollowsThePlanLink() {
        QueueBanner banner(*f->workspace);
        const QString general = QStringLiteral("排序已切片的打印盘，导出一个自动换盘任务。");
        QCOMPARE(banner.subtitle(), general);
        f->script();
        const QUuid slice = QUuid::createUuid();
        // Two copies of plate 1 and one of plate 2 give the plate count of 3 below, which is
        // compared after finishLoad has delivered the plates.
        f->queue().handOver(
            QueueFixture::plan({QueueFixture::run(slice, 1, 2), QueueFixture::run(slice, 2, 1)}));
        f->finishLoad({f->plateOf(slice, 1), f->plateOf(slice, 2)});
        QCOMPARE(banner.subtitle(), QStringLiteral("排产指定打印机 · 一号机"));
        QCOMPARE(banner.plateCount(), QStringLiteral("3"));
        // Raising copies releases the plan link.
        f->queue().setCopies(f->rowIDs()[1], 1);
        QCOMPARE(banner.subtitle(), general);
    }

    // Saves a picture to look at; the one thing it verifies is that the picture could be written.
    void screenshot() {
        const QString folder = qEnvironmentVariable("ZARVO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("set ZARVO_SCREENSHOT_DIR to save the banner as a picture");
        QueueBanner banner(*f->workspace);
        banner.resize(1024, QueueBanner::bannerHeight);
        QVERIFY(banner.grab().save(folder + QStringLiteral("/queue-banner.png")));
    }
};

QTEST_MAIN(QueueBannerTest)
#include "tst_queuebanner.moc"
