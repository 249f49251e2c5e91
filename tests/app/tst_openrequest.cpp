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
        QTest::newRow("no extension") << QUrl::fromLocalFile(QStringLiteral("/tmp/zarvo")) << false;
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
        QVERIFY(!OpenRequest::apply(session, QUrl::fromLocalFile(QStringLiteral("/tmp/third.zip"))));
        QCOMPARE(session.requestedPackage(), std::optional<QUrl>(second));
    }
};

QTEST_GUILESS_MAIN(OpenRequestTest)
#include "tst_openrequest.moc"
