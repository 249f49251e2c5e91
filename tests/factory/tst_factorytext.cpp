/*
 * Tests the text helpers for numbers and ordering. Reading is strict: the whole text must be the
 * number, and anything else gives an empty optional instead of a partial value. Range is not the
 * readers' concern, so negative and infinite values come through and callers must check them.
 * Writing a double with roundTrip and reading it with cNumber must return the same value.
 */
#include "factory/factorytext.h"

#include <QtTest>

#include <clocale>
#include <cmath>
#include <limits>

class FactoryTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void wholeNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<qint64>("value");
        QTest::newRow("zero") << "0" << true << qint64(0);
        QTest::newRow("plus sign") << "+2" << true << qint64(2);
        // The sign is read as it stands; refusing negative amounts is left to the caller.
        QTest::newRow("minus sign") << "-1" << true << qint64(-1);
        QTest::newRow("largest") << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
        // One above 2⁶³ - 1. Overflow must give nothing, not a wrapped or clamped number.
        QTest::newRow("beyond 64 bits") << "9223372036854775808" << false << qint64(0);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("leading space") << " 3" << false << qint64(0);
        QTest::newRow("trailing space") << "3 " << false << qint64(0);
        QTest::newRow("sign alone") << "+" << false << qint64(0);
        // Unicode counts this and the next character as decimal digits, but only ASCII digits are
        // accepted.
        QTest::newRow("fullwidth digit") << QStringLiteral("３") << false << qint64(0);
        QTest::newRow("arabic-indic digit") << QStringLiteral("\u0663") << false << qint64(0);
        QTest::newRow("decimal") << "1.0" << false << qint64(0);
    }
    void wholeNumbers() {
        QFETCH(QString, text);
        QFETCH(bool, read);
        QFETCH(qint64, value);
        const std::optional<qint64> number = FactoryText::wholeNumber(text);
        QCOMPARE(number.has_value(), read);
        if (read)
            QCOMPARE(*number, value);
    }

    void cNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("value");
        QTest::newRow("whole") << "12" << true << 12.0;
        QTest::newRow("decimal point") << "0.35" << true << 0.35;
        QTest::newRow("exponent") << "1e1" << true << 10.0;
        // C's hexadecimal form: 1 × 2³ = 8.
        QTest::newRow("hexadecimal") << "0x1p3" << true << 8.0;
        QTest::newRow("infinity") << "inf" << true << std::numeric_limits<double>::infinity();
        QTest::newRow("negative") << "-1" << true << -1.0;
        QTest::newRow("empty") << "" << false << 0.0;
        // C's strtod skips leading white space by itself, so spaces and tabs in front have to be
        // refused explicitly.
        QTest::newRow("leading space") << " 12" << false << 0.0;
        QTest::newRow("leading tab") << "\t12" << false << 0.0;
        QTest::newRow("trailing space") << "12 " << false << 0.0;
        QTest::newRow("decimal comma") << "1,5" << false << 0.0;
        // The octal escape ends after three digits, so the text is '1', '2', NUL, '3'. The length
        // 4 is needed to get past the NUL; code that stops there would wrongly read 12.
        QTest::newRow("embedded NUL") << QString::fromUtf8("12\0003", 4) << false << 0.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
    }
    void cNumbers() {
        QFETCH(QString, text);
        QFETCH(bool, read);
        QFETCH(double, value);
        const std::optional<double> number = FactoryText::cNumber(text);
        QCOMPARE(number.has_value(), read);
        if (read)
            QCOMPARE(*number, value);
    }

    // NaN is not equal to itself, so it is asked for with std::isnan and not put in the table
    // above.
    void notANumberIsRead() {
        const std::optional<double> number = FactoryText::cNumber(QStringLiteral("nan"));
        QVERIFY(number && std::isnan(*number));
    }

    // The program may run under a locale whose decimal mark is a comma.
    void decimalPointIgnoresTheProcessLocale() {
        // Passing null only asks for the current locale. The result may be overwritten by the next
        // setlocale call, hence the copy into `saved`.
        const char* before = std::setlocale(LC_NUMERIC, nullptr);
        const QByteArray saved = before ? QByteArray(before) : QByteArray("C");
        // A failed setlocale changes nothing, so skipping here needs no restoring.
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            QSKIP("no German locale on this system");
        const std::optional<double> number = FactoryText::cNumber(QStringLiteral("0.5"));
        // Restored before the checks, because a failing check leaves the function at once and
        // later tests would run with a decimal comma.
        std::setlocale(LC_NUMERIC, saved.constData());
        QVERIFY(number);
        QCOMPARE(*number, 0.5);
    }

    // Whole values keep a ".0". The last row needs 17 significant digits: written shorter as 0.3
    // it would read back as a different double.
    void roundTripTexts_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 12.0 << "12.0";
        QTest::newRow("zero") << 0.0 << "0.0";
        QTest::newRow("short fraction") << 0.35 << "0.35";
        QTest::newRow("sum of tenths") << 0.1 + 0.2 << "0.30000000000000004";
    }
    void roundTripTexts() {
        QFETCH(double, value);
        QFETCH(QString, text);
        const QString written = FactoryText::roundTrip(value);
        QCOMPARE(written, text);
        QCOMPARE(FactoryText::cNumber(written).value_or(-1), value);
    }

    // Pads to two decimals, zero included.
    void money() {
        QCOMPARE(FactoryText::twoDecimals(1.5), QStringLiteral("1.50"));
        QCOMPARE(FactoryText::twoDecimals(0), QStringLiteral("0.00"));
    }

    // U+FF21 (a fullwidth letter) is one UTF-16 unit above the surrogates
    // that carry U+1F600; by code point it comes first.
    void codePointOrder() {
        const QString fullwidth = QStringLiteral("\uFF21");
        const QString emoji = QString::fromUcs4(U"\U0001F600");
        // The emoji starts with the surrogate 0xD83D, which is below 0xFF21.
        QVERIFY(emoji < fullwidth); // UTF-16 units: not the order wanted here
        QVERIFY(FactoryText::codePointLess(fullwidth, emoji));
        QVERIFY(!FactoryText::codePointLess(emoji, fullwidth));
        // Digits are compared one by one, not as numbers: at the fourth character '1' comes before
        // '2'.
        QVERIFY(FactoryText::codePointLess(QStringLiteral("A1-10"), QStringLiteral("A1-2")));
    }
};

QTEST_GUILESS_MAIN(FactoryTextTest)
#include "tst_factorytext.moc"
