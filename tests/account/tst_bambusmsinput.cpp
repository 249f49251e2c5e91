/*
 * Checks the two functions that turn typed text into what the service is sent: accountID() for the
 * phone number and code() for the SMS code. Both are called directly with table rows, and both
 * return an optional that is empty when the text is refused. Accepted input comes back as plain
 * ASCII digits, without the blanks, separators or country prefix that were typed.
 */
#include "account/bambusmsinput.h"

#include <QtTest>

// The phone number and SMS code rules of the binding form.
class BambuSMSInputTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Blanks, hyphens and brackets may stand between the digits, and one country prefix may come
    // first. What is left must be an eleven-digit mobile number.
    void accountID_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: absent
        QTest::newRow("plain") << "13812345678"
                               << "13812345678";
        QTest::newRow("blank groups") << "138 1234 5678"
                                      << "13812345678";
        QTest::newRow("hyphen groups") << "138-1234-5678"
                                       << "13812345678";
        QTest::newRow("brackets") << "(138)1234-5678"
                                  << "13812345678";
        QTest::newRow("tab, line break, no-break space") << "\t138\n1234\u00a05678 "
                                                         << "13812345678";
        QTest::newRow("full-width digits") << "１３８１２３４５６７８"
                                           << "13812345678";
        QTest::newRow("full-width prefix and ideographic space") << "＋８６\u3000１３８１２３４５６７８"
                                                                 << "13812345678";
        QTest::newRow("+86") << "+86 138 1234 5678"
                             << "13812345678";
        QTest::newRow("0086") << "0086-13812345678"
                              << "13812345678";
        // Without a plus sign, 86 counts as a prefix only when 13 characters are present, 2 + 11.
        // The 12 characters of "861381234567" are left whole and then refused.
        QTest::newRow("86 on 13 characters") << "8613812345678"
                                             << "13812345678";
        QTest::newRow("(86) prefix") << "(86) 138 1234 5678"
                                     << "13812345678";
        QTest::newRow("(+86) prefix") << "(+86)13812345678"
                                      << "13812345678";
        QTest::newRow("86 on 12 characters stays") << "861381234567"
                                                   << "";
        QTest::newRow("two prefixes") << "+86008613812345678"
                                      << "";
        // Only one prefix is removed. After +86, "8613812345678" remains, which would pass if
        // typed alone but must not be shortened a second time.
        QTest::newRow("+86 then 86") << "+868613812345678"
                                     << "";
        QTest::newRow("second digit 0") << "10812345678"
                                        << "";
        QTest::newRow("second digit 1") << "11812345678"
                                        << "";
        QTest::newRow("second digit 2") << "12812345678"
                                        << "";
        QTest::newRow("ten digits") << "1381234567"
                                    << "";
        QTest::newRow("twelve digits") << "138123456789"
                                       << "";
        // Not a decimal digit in Unicode, so it must not be turned into a 1.
        QTest::newRow("circled digit") << "①3812345678"
                                       << "";
        // These are decimal digits in Unicode, so a check with QChar::isDigit() alone would let
        // them through. Full-width digits are accepted, these are not.
        QTest::newRow("arabic-indic digits") << "١٣٨١٢٣٤٥٦٧٨"
                                             << "";
        QTest::newRow("dot separator") << "138.1234.5678"
                                       << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void accountID() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // An absent result becomes an empty string, which is how the rows write a refusal.
        QCOMPARE(BambuSMSInput::accountID(text).value_or(QString()), expected);
    }

    // The length may be 4 to 10 digits, with rows on both sides of each limit. Blanks are removed
    // at the ends only, unlike in the phone number, where they may also separate groups.
    void code_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: absent
        QTest::newRow("six digits") << "123456"
                                    << "123456";
        QTest::newRow("blanks around") << " \t123456\n"
                                       << "123456";
        QTest::newRow("four digits") << "1234"
                                     << "1234";
        QTest::newRow("ten digits") << "1234567890"
                                    << "1234567890";
        QTest::newRow("three digits") << "123"
                                      << "";
        QTest::newRow("eleven digits") << "12345678901"
                                       << "";
        QTest::newRow("inner blank") << "123 456"
                                     << "";
        QTest::newRow("letter") << "12345a"
                                << "";
        QTest::newRow("full-width") << "１２３４５６"
                                    << "123456";
        QTest::newRow("circled digits") << "①②③④"
                                        << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void code() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(BambuSMSInput::code(text).value_or(QString()), expected);
    }
};

QTEST_GUILESS_MAIN(BambuSMSInputTest)
#include "tst_bambusmsinput.moc"
