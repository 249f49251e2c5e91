/*
 * Checks that Qt's own texts come out in Chinese and that dates and amounts follow the right
 * locale. Translations are tested where Qt produces the words itself: on a dialog button, in a
 * network error and in an XML parser error raised on a worker thread. The locale tests hand
 * settleLocale() a made-up system locale and then read the process-wide default, so it is put back
 * after each test.
 */
#include "composer/platerror.h"
#include "composer/xmltree.h"
#include "look/language.h"
#include "look/money.h"
#include "support/asynctest.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QtConcurrent>

// Chinese on every desktop: Qt's own texts, and the formats of a machine
// whose locale names no language.
class LanguageTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void qtTextsReadInChinese() {
        // scripts/setup installs Qt's translations.
        QVERIFY(Language::loadQtTranslations(*QCoreApplication::instance()));
        // Loading a second time must succeed too, since the translations may already be in place.
        QVERIFY(Language::loadQtTranslations(*QCoreApplication::instance()));

        QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));

        // A port that was just free refuses the connection.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // The port is read while the server still listens; after close() it would be 0.
        const quint16 port = server.serverPort();
        server.close();
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(
            network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
        const QString english = QStringLiteral("Connection refused");
        // Without a translation the comparison below would match English with English, so the
        // English words are ruled out first.
        QVERIFY2(!reply->errorString().contains(english), qPrintable(reply->errorString()));
        QCOMPARE(reply->errorString(), QCoreApplication::translate("QHttp", "Connection refused"));

        // A slice whose metadata is no XML is refused with the parser's own
        // words, on the thread that reads slices: in Chinese too.
        const auto parserSays = [](const QByteArray& bytes) {
            // The parse runs on a pool thread and result() blocks until it is done. The error is
            // caught inside the job and turned into its message; a parse that succeeds gives an
            // empty string, which fails the comparison.
            return QtConcurrent::run([bytes] {
                       try {
                           XmlDocument::parse(bytes);
                       } catch (const PlateError& error) {
                           return error.message();
                       }
                       return QString();
                   })
                .result();
        };
        // The first input has a second root element, the next one bytes that are not valid UTF-8.
        QCOMPARE(parserSays("<config/><config/>"), QStringLiteral("文档末尾有额外内容。"));
        QCOMPARE(parserSays("<config>\xff\xfe</config>"), QStringLiteral("遇到不正确的编码内容。"));
    }

    // The first two locales name no language and fall back to zh_CN. The others must stay as they
    // are, German and English included.
    void localeWithoutLanguage_data() {
        QTest::addColumn<QLocale>("system");
        QTest::addColumn<QString>("formats");
        QTest::newRow("C") << QLocale::c() << "zh_CN";
        QTest::newRow("POSIX") << QLocale(QStringLiteral("POSIX")) << "zh_CN";
        QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << "zh_CN";
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << "de_DE";
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << "en_US";
    }

    void localeWithoutLanguage() {
        QFETCH(QLocale, system);
        QFETCH(QString, formats);
        Language::settleLocale(system);
        QCOMPARE(QLocale().name(), formats);
    }

    void bareMachineWritesNumericDatesAndYuan() {
        Language::settleLocale(QLocale::c());
        const QDateTime moment(QDate(2026, 12, 16), QTime(21, 4, 12));
        // The seconds are dropped, and the month is a number rather than a word.
        QCOMPARE(QLocale().toString(moment, QLocale::ShortFormat), QStringLiteral("2026/12/16 21:04"));
        QCOMPARE(Money::yuan(1.24), QStringLiteral("¥1.24"));
    }

    void yuanInEveryLocale_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("zh_CN") << QLocale(QLocale::Chinese, QLocale::China) << 12.5 << "¥12.50";
        QTest::newRow("C") << QLocale::c() << 12.5 << "¥12.50";
        // In an English locale the sign carries the prefix CN, which tells the yuan from the yen;
        // in Chinese and in the C locale the bare sign is used.
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << 12.5 << "CN¥12.50";
        QTest::newRow("grouping") << QLocale(QLocale::Chinese, QLocale::China) << 1234.5 << "¥1,234.50";
    }

    void yuanInEveryLocale() {
        QFETCH(QLocale, locale);
        QFETCH(double, amount);
        QFETCH(QString, text);
        // The locale is passed in directly, so these rows do not depend on the default one.
        QCOMPARE(Money::yuan(amount, locale), text);
    }
};

QTEST_MAIN(LanguageTest)
#include "tst_language.moc"
