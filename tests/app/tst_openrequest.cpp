/*
 * Checks which URLs are accepted as a migration package and how command-line arguments become file
 * names. OpenRequest::apply() gets an AppSession and a URL; its result and the session's
 * requestedPackage() must agree, and a refused URL leaves an earlier request standing.
 * OpenRequest::fileArguments() gets a raw argv and must return the names in their order, without
 * the program's path. Each run of an apply() test builds its own session, so no request carries
 * over from one row to the next.
 */
#include "account/appsession.h"
#include "app/openrequest.h"
#include "support/memorykeychain.h"

#include <QtTest>

// Which URLs the desktop may hand the workbench as a migration package.
class OpenRequestTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void takesOnlyPackages_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("taken");
        QTest::newRow("package") << QUrl::fromLocalFile(QStringLiteral("/tmp/a.zarvo")) << true;
        QTest::newRow("upper case") << QUrl::fromLocalFile(QStringLiteral("/tmp/A.ZARVO")) << true;
        QTest::newRow("plain zip") << QUrl::fromLocalFile(QStringLiteral("/tmp/a.zip")) << false;
        QTest::newRow("folder") << QUrl::fromLocalFile(QStringLiteral("/tmp/资料/")) << false;
        // The name is the bare word without a dot, so a match on the ending "zarvo" alone would
        // wrongly take it.
        QTest::newRow("no extension") << QUrl::fromLocalFile(QStringLiteral("/tmp/zarvo")) << false;
        // The extension is right here, so only the scheme can get this URL refused.
        QTest::newRow("web") << QUrl(QStringLiteral("https://example.org/a.zarvo")) << false;
    }

    void takesOnlyPackages() {
        QFETCH(QUrl, url);
        QFETCH(bool, taken);
        AppSession session(std::make_shared<MemoryKeychainItem>(),
                           QUrl(QStringLiteral("http://127.0.0.1:9/")));
        QCOMPARE(OpenRequest::apply(session, url), taken);
        QCOMPARE(session.requestedPackage().has_value(), taken);
        if (taken)
            QCOMPARE(*session.requestedPackage(), url);
    }

    void theLaterPackageReplacesAnUntakenOne() {
        AppSession session(std::make_shared<MemoryKeychainItem>(),
                           QUrl(QStringLiteral("http://127.0.0.1:9/")));
        const QUrl first = QUrl::fromLocalFile(QStringLiteral("/tmp/first.zarvo"));
        const QUrl second = QUrl::fromLocalFile(QStringLiteral("/tmp/second.zarvo"));
        QVERIFY(OpenRequest::apply(session, first));
        QVERIFY(OpenRequest::apply(session, second));
        // A refusal must neither clear nor replace what is pending: the second package is still
        // requested afterwards.
        QVERIFY(!OpenRequest::apply(session, QUrl::fromLocalFile(QStringLiteral("/tmp/third.zip"))));
        QCOMPARE(session.requestedPackage(), std::optional<QUrl>(second));
    }

    // Every argument after the program's path reaches the workbench as the
    // file name it is, options of Qt's own spelling included.
    void fileArgumentsAreTakenAsGiven_data() {
        QTest::addColumn<QByteArrayList>("arguments");
        QTest::addColumn<QStringList>("files");
        const QByteArray chinese = QStringLiteral("/tmp/资料 1.zarvo").toUtf8();
        QTest::newRow("none") << QByteArrayList{} << QStringList{};
        QTest::newRow("plain and Chinese")
            << QByteArrayList{"a.zarvo", chinese} << QStringList{"a.zarvo", QString::fromUtf8(chinese)};
        QTest::newRow("Qt option spellings")
            << QByteArrayList{"-stylesheet=x.zarvo", "-platform", "x.zarvo", "-reverse"}
            << QStringList{"-stylesheet=x.zarvo", "-platform", "x.zarvo", "-reverse"};
        // Only the first "--" is dropped. The one after it is a file name, so three arguments give
        // two files.
        QTest::newRow("after the separator")
            << QByteArrayList{"--", "-platform", "--"} << QStringList{"-platform", "--"};
        QTest::newRow("separator between")
            << QByteArrayList{"a.zarvo", "--", "-b.zarvo"} << QStringList{"a.zarvo", "-b.zarvo"};
        // Decoded as the file system's names are everywhere in the program.
        const QByteArray latin1("/tmp/caf\xe9.zarvo");
        QTest::newRow("not UTF-8") << QByteArrayList{latin1} << QStringList{QFile::decodeName(latin1)};
    }

    void fileArgumentsAreTakenAsGiven() {
        QFETCH(QByteArrayList, arguments);
        QFETCH(QStringList, files);
        std::vector<const char*> argv{"/usr/bin/zarvo-workbench"};
        for (const QByteArray& argument : arguments)
            argv.push_back(argument.constData());
        // The list ends with a null pointer as main()'s does, and the count leaves it out: with no
        // arguments the vector holds two entries and the count passed is 1.
        argv.push_back(nullptr);
        QCOMPARE(OpenRequest::fileArguments(int(argv.size() - 1), argv.data()), files);
    }
};

QTEST_GUILESS_MAIN(OpenRequestTest)
#include "tst_openrequest.moc"
