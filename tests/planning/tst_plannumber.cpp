/*
 * Checks how PlanNumber::number turns typed text into a whole number within a range, or into
 * nothing. Each row of number_data gives a text, the two ends of the range, whether it should read
 * and the value expected; number runs once per row. Both ends of the range belong to it, and a
 * text that does not read gives an empty optional, not zero.
 */
#include "planning/plannumber.h"

#include <QtTest>

// The one number reading of the plan editor's texts.
class PlanNumberTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void number_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("low");
        QTest::addColumn<qint64>("high");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<qint64>("value");
        // Used as the upper end where the range should not matter, so that a refusal in those rows
        // comes from the spelling of the text alone.
        const qint64 big = std::numeric_limits<qint64>::max();
        QTest::newRow("empty") << QString() << qint64(0) << big << false << qint64(0);
        QTest::newRow("blanks") << QStringLiteral(" \n ") << qint64(0) << big << false << qint64(0);
        QTest::newRow("blanks around")
            << QStringLiteral(" 25 ") << qint64(1) << qint64(10000) << true << qint64(25);
        QTest::newRow("plus") << QStringLiteral("+25") << qint64(1) << qint64(10000) << true << qint64(25);
        // A sign before zero is accepted and leaves plain zero, which is still inside a range that
        // starts at 0.
        QTest::newRow("minus zero") << QStringLiteral("-0") << qint64(0) << big << true << qint64(0);
        QTest::newRow("letters after") << QStringLiteral("12a") << qint64(0) << big << false << qint64(0);
        QTest::newRow("grouping") << QStringLiteral("1,000") << qint64(0) << big << false << qint64(0);
        QTest::newRow("decimal point") << QStringLiteral("1.0") << qint64(0) << big << false << qint64(0);
        QTest::newRow("inner blank") << QStringLiteral("1 0") << qint64(0) << big << false << qint64(0);
        // Digits in Unicode's full-width form are refused: only the ASCII ones count as digits
        // here.
        QTest::newRow("full-width digits")
            << QStringLiteral("２５") << qint64(0) << big << false << qint64(0);
        QTest::newRow("lone sign") << QStringLiteral("+") << qint64(0) << big << false << qint64(0);
        // The range covers the whole type, so only the overflow can refuse this text. If it
        // wrapped round to -2^63 it would land on the lower end and be accepted.
        QTest::newRow("2^63") << QStringLiteral("9223372036854775808") << std::numeric_limits<qint64>::min()
                              << big << false << qint64(0);
        QTest::newRow("2^63 - 1") << QStringLiteral("9223372036854775807") << qint64(0) << big << true << big;
        // The smallest value has no positive counterpart in the type, so reading the digits first
        // and negating afterwards would overflow here.
        QTest::newRow("-2^63") << QStringLiteral("-9223372036854775808") << std::numeric_limits<qint64>::min()
                               << qint64(0) << true << std::numeric_limits<qint64>::min();
        QTest::newRow("leading zeros") << QStringLiteral("007") << qint64(0) << big << true << qint64(7);
        QTest::newRow("below range") << QStringLiteral("0") << qint64(1) << qint64(10000) << false
                                     << qint64(0);
        QTest::newRow("above range") << QStringLiteral("10001") << qint64(1) << qint64(10000) << false
                                     << qint64(0);
        QTest::newRow("range end") << QStringLiteral("10000") << qint64(1) << qint64(10000) << true
                                   << qint64(10000);
    }

    void number() {
        QFETCH(QString, text);
        QFETCH(qint64, low);
        QFETCH(qint64, high);
        QFETCH(bool, reads);
        QFETCH(qint64, value);
        const std::optional<qint64> read = PlanNumber::number(text, low, high);
        QCOMPARE(read.has_value(), reads);
        // The optional may be read only when it holds a value; for refused rows the value column
        // is not looked at.
        if (reads)
            QCOMPARE(*read, value);
    }
};

QTEST_GUILESS_MAIN(PlanNumberTest)
#include "tst_plannumber.moc"
