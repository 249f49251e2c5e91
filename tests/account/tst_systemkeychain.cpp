/*
 * Stores, reads, updates and removes a session in the system keychain, first through SessionVault
 * directly and then through two AppSession objects that live one after the other. The vault
 * answers through callbacks, so two static helpers run the event loop until the answer is there
 * and return it as a plain value. Both slots share the one system item and end by checking that it
 * is gone.
 */
#include "account/appsession.h"
#include "account/sessionvault.h"
#include "support/asynctest.h"
#include "support/servicestandin.h"

#include <QtTest>

using AsyncTest::waitFor;

// The session item in a real Secret Service keychain. Runs only inside the
// throwaway D-Bus session with its own unlocked keyring that scripts/test
// sets up, so it can never touch the keychain of the person running it.
class SystemKeychainTest : public QObject {
    Q_OBJECT

    static SessionVault::ReadOutcome readBack(SessionVault& vault) {
        // On a timeout the QTRY macro executes a bare return, which a function with a result
        // cannot contain, so it sits in a lambda. Control then goes on to value_or, and a callback
        // that did not come within 15 seconds reads as Failed.
        std::optional<SessionVault::ReadOutcome> outcome;
        vault.read([&](SessionVault::ReadOutcome read) { outcome = read; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 15000); }();
        return outcome.value_or(SessionVault::ReadOutcome{SessionVault::ReadStatus::Failed, std::nullopt});
    }

    static bool remove(SessionVault& vault) {
        // A refused removal and a callback that never came both give false here.
        std::optional<bool> done;
        vault.remove([&](bool ok) { done = ok; });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(done.has_value(), 15000); }();
        return done.value_or(false);
    }

private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase skips the test slots as well, so the keychain is not touched
        // without the variable.
        if (qEnvironmentVariable("ZARVO_TEST_KEYRING") != QLatin1String("1"))
            QSKIP("needs the throwaway keyring session of scripts/test");
    }

    void writeReadUpdateAndDelete() {
        SessionVault vault(SessionVault::systemItem());
        // Clears anything left over from before, so that NotFound is a known starting point.
        QVERIFY(remove(vault));
        QCOMPARE(readBack(vault).status, SessionVault::ReadStatus::NotFound);

        DesktopSession session{
            QStringLiteral("ada"),          true,        4102444800, QStringLiteral("tok-1"),
            QStringLiteral("NEVER-STORED"), std::nullopt};
        std::optional<bool> written;
        vault.write(session, [&](bool ok) { written = ok; });
        // The first write has not been waited for when the second is queued; the event loop first
        // runs again inside readBack.
        session.token = QStringLiteral("tok-2");
        std::optional<bool> updated;
        vault.write(session, [&](bool ok) { updated = ok; });
        // Calls run in order: the read sees the second write.
        const SessionVault::ReadOutcome read = readBack(vault);
        QCOMPARE(written, std::optional<bool>(true));
        QCOMPARE(updated, std::optional<bool>(true));
        QCOMPARE(read.status, SessionVault::ReadStatus::Found);
        // The recovery value was passed to both writes but must not come back, so it is cleared
        // from the expected session before comparing.
        session.recovery.reset();
        QCOMPARE(read.session, std::optional<DesktopSession>(session));

        QVERIFY(remove(vault));
        QCOMPARE(readBack(vault).status, SessionVault::ReadStatus::NotFound);
    }

    void sessionSurvivesARestart() {
        ServiceStandIn service;
        QVERIFY(service.listen());
        service.addAccount({QStringLiteral("ada"), QStringLiteral("pw"), false, false, {}, {}, {}});
        {
            // The inner scope destroys the first session before the second exists, which leaves
            // the keychain as the only route for the ticket to travel.
            AppSession first(SessionVault::systemItem(), service.baseAddress());
            QVERIFY(waitFor(first.authenticate(QStringLiteral("ada"), QStringLiteral("pw"))));
            QVERIFY(!first.notice());
        }
        AppSession second(SessionVault::systemItem(), service.baseAddress());
        QVERIFY(waitFor(second.restore()));
        QVERIFY(second.ticket());
        QCOMPARE(second.ticket()->user, QStringLiteral("ada"));
        QVERIFY(waitFor(second.signOut()));
        SessionVault vault(SessionVault::systemItem());
        QCOMPARE(readBack(vault).status, SessionVault::ReadStatus::NotFound);
    }
};

QTEST_GUILESS_MAIN(SystemKeychainTest)
#include "tst_systemkeychain.moc"
