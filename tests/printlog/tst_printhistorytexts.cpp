/*
 * Checks the texts of a print log row, which PrintHistoryModel's static functions build from a
 * time or a receipt alone. Data tables feed fixed moments in and compare the finished strings, so
 * no window, store or clock takes part.
 */
#include "printlog/printhistorymodel.h"

#include <QtTest>

// The texts of a print log row: times in Shanghai time and plain counts.
class PrintHistoryTextsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stampIsShanghaiTime_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("expected");
        // Shanghai is eight hours ahead of UTC: 16:30 on 31 December becomes 00:30 on 1 January,
        // so day, month and year all turn over.
        QTest::newRow("new year in Shanghai")
            << QDateTime(QDate(2024, 12, 31), QTime(16, 30), Qt::UTC) << "01-01 00:30";
        // The 59 seconds are cut off and not rounded up, giving 09:05 and not 09:06.
        QTest::newRow("morning") << QDateTime(QDate(2025, 7, 9), QTime(1, 5, 59), Qt::UTC) << "07-09 09:05";
        // Berlin is at UTC+1 on 1 March, so 23:59 there is 22:59 UTC and 06:59 the next day in
        // Shanghai.
        QTest::newRow("from another zone")
            << QDateTime(QDate(2025, 3, 1), QTime(23, 59), QTimeZone(QByteArrayLiteral("Europe/Berlin")))
            << "03-02 06:59";
    }

    void stampIsShanghaiTime() {
        QFETCH(QDateTime, time);
        QFETCH(QString, expected);
        QCOMPARE(PrintHistoryModel::stamp(time), expected);
    }

    void countsArePlainNumbers() {
        ExportReceipt receipt(QUuid::createUuid(), QStringLiteral("/p/a.gcode.3mf"), 0,
                              QStringLiteral("纯机械 RZT01"), 123456,
                              {ExportReceipt::Item(1, QStringLiteral("a"), 12345, 99999),
                               ExportReceipt::Item(2, QStringLiteral("b"), 2, 1001)});
        // The plates are the sum of the item counts, 99999 + 1001 = 101000; the source plate
        // numbers do not enter it. No digit grouping appears even in six-digit numbers.
        QCOMPARE(PrintHistoryModel::summary(receipt),
                 QStringLiteral("101000 盘 · 123456 次换盘 · 纯机械 RZT01"));
        QCOMPARE(PrintHistoryModel::itemDetail(receipt.items[0]), QStringLiteral("源盘 12345 · 99999 次"));
    }

    void timesLine_data() {
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("printed");
        QTest::addColumn<QStringList>("expected");
        // 2025-01-01 00:00 UTC and one hour steps after it.
        QTest::newRow("unprinted") << true << false
                                   << QStringList{"生成 01-01 08:00", "打开 01-01 09:00", "打印未确认"};
        QTest::newRow("printed") << true << true
                                 << QStringList{"生成 01-01 08:00", "打开 01-01 09:00",
                                                "手动标记已打印 01-01 10:00"};
        QTest::newRow("never opened") << false << false << QStringList{"生成 01-01 08:00", "打印未确认"};
    }

    void timesLine() {
        QFETCH(bool, opened);
        QFETCH(bool, printed);
        QFETCH(QStringList, expected);
        // 8766 days of 86400 seconds: the 24 years from 2001 to 2024 with their six leap days.
        const double generated = 757382400; // 2025-01-01 00:00 UTC in seconds since 2001
        ExportReceipt receipt(QUuid::createUuid(), QStringLiteral("/p/a.3mf"), generated,
                              QStringLiteral("电控 RZT01"), 0, {});
        // A receipt without an opening time gets no opening line at all, while the line about
        // printing is there in each case.
        if (opened)
            receipt.openedAt = generated + 3600;
        if (printed)
            receipt.printedAt = generated + 7200;
        QCOMPARE(PrintHistoryModel::times(receipt), expected);
    }
};

QTEST_GUILESS_MAIN(PrintHistoryTextsTest)
#include "tst_printhistorytexts.moc"
