/*
 * Checks the shortening of text to a UTF-8 byte limit and the decision whether a name is over the
 * limit. The first table gives a text, a byte budget and the expected remainder; its test also
 * measures the result, so a wrong expectation can't hide an overrun. The second table probes the
 * border between 255 and 256 bytes.
 */
#include "data/usertext.h"

#include <QtTest>

// Names made from the operator's text must fit a file system's limit of
// 255 bytes per name, and are shortened only between whole characters.
class FileNameBytesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fittedToBytes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("fitted");
        const QString thumb = QStringLiteral("👍🏽");            // a thumb and its skin tone: 8 bytes
        const QString family = QStringLiteral("👨‍👩‍👧"); // three people joined: 18 bytes
        const QString flag = QStringLiteral("🇨🇳");                   // two regional indicators: 8 bytes
        const QString accented = QStringLiteral("e\u0301\u0302");    // e and two marks: 5 bytes
        QTest::newRow("Latin, fits") << "bracket" << 7 << "bracket";
        QTest::newRow("Latin, cut") << "bracket-holder" << 7 << "bracket";
        QTest::newRow("Chinese, fits") << "机壳支架" << 12 << "机壳支架";
        QTest::newRow("Chinese, cut on a character") << "机壳支架" << 9 << "机壳支";
        // Each of these characters takes 3 bytes: 8 bytes hold two (6), and the 2 left over stay
        // unused.
        QTest::newRow("Chinese, cut inside a character") << "机壳支架" << 8 << "机壳";
        QTest::newRow("Chinese, no whole character fits") << "机壳" << 2 << "";
        QTest::newRow("emoji with modifier, whole") << "ab" + thumb + "c" << 10 << "ab" + thumb;
        QTest::newRow("emoji with modifier at the cut") << "ab" + thumb + "c" << 9 << "ab";
        // 6 bytes would hold ab and the bare thumb (2 + 4), but losing the skin tone would change
        // the character, so all of it goes.
        QTest::newRow("emoji modifier would be cut off") << "ab" + thumb << 6 << "ab";
        // 15 bytes end exactly after the second joiner (1 + 4 + 3 + 4 + 3), and the group is still
        // dropped as a whole.
        QTest::newRow("joined emoji at the cut") << "x" + family + "y" << 15 << "x";
        QTest::newRow("joined emoji, whole") << "x" + family + "y" << 19 << "x" + family;
        // 3 + 4 = 7 would leave half a flag, a lone regional indicator.
        QTest::newRow("flag at the cut") << "中" + flag << 7 << "中";
        // The e and its first mark would fit (3 + 1 + 2 = 6), but a letter isn't parted from its
        // marks.
        QTest::newRow("combining marks at the cut") << "Caf" + accented + "s" << 7 << "Caf";
        QTest::newRow("combining marks, whole") << "Caf" + accented + "s" << 8 << "Caf" + accented;
        QTest::newRow("nothing allowed") << "bracket" << 0 << "";
        QTest::newRow("empty text") << "" << 10 << "";
    }

    void fittedToBytes() {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QFETCH(QString, fitted);
        const QString result = UserText::fittedToBytes(text, bytes);
        QCOMPARE(result, fitted);
        QVERIFY(UserText::utf8Size(result) <= bytes);
    }

    void tooLongForFileName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tooLong");
        QTest::newRow("255 Latin letters") << QString(255, QLatin1Char('a')) << false;
        QTest::newRow("256 Latin letters") << QString(256, QLatin1Char('a')) << true;
        // Bytes count, not characters: 85 x 3 = 255 still fits, 86 x 3 = 258 doesn't.
        QTest::newRow("85 Chinese characters") << QString(85, QChar(0x76D8)) << false;
        QTest::newRow("86 Chinese characters") << QString(86, QChar(0x76D8)) << true;
        QTest::newRow("120 characters of emoji") << QStringLiteral("👍🏽").repeated(120) << true;
        QTest::newRow("short") << "换盘工作台资料.zarvo" << false;
    }

    void tooLongForFileName() {
        QFETCH(QString, name);
        QFETCH(bool, tooLong);
        QCOMPARE(UserText::tooLongForFileName(name), tooLong);
    }
};

QTEST_MAIN(FileNameBytesTest)
#include "tst_filenamebytes.moc"
