/*
 * Runs the print history store against a temporary folder and checks both what its futures deliver
 * and what it leaves on disk. The tests hand the store its present moment as an offset from t0, so
 * they need not wait for a receipt to age. HistoryFixture makes the account's folder beforehand,
 * since recording fails without it. await blocks until a call has ended and passes its error on,
 * and historyFailure turns that error into text to compare.
 */
#include "composer/platerror.h"
#include "data/accountfiles.h"
#include "data/filehelpers.h"
#include "data/printhistorystore.h"
#include "data/referencedate.h"
#include "support/asynctest.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QString historyUser = QStringLiteral("Operator");
const QDateTime t0 = QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
constexpr qint64 threeDays = 259200;

// Every call makes a new id, so two receipts of the same name are still two records. openedAt
// stays unset, and a listing drops a receipt that was never opened.
ExportReceipt receipt(const QString& name = QStringLiteral("a")) {
    return ExportReceipt(QUuid::createUuid(), QStringLiteral("/out/") + name + QStringLiteral(".gcode.3mf"),
                         ReferenceDate::fromDateTime(t0), QStringLiteral("电控 RZT01"), 1,
                         {ExportReceipt::Item(1, name + QStringLiteral(".3mf"), 1, 2)});
}

// result() rethrows an exception stored in the future, which is how a failed call reaches
// historyFailure. The overload below gets the same effect from waitForFinished(), as QFuture<void>
// has no result().
template <typename T> T await(QFuture<T> future) {
    return AsyncTest::finished(future).result();
}

void await(QFuture<void> future) {
    AsyncTest::finished(future).waitForFinished();
}

// Gives the message of the error the call throws, or "no failure" when it returns normally, so
// success can be compared as text too.
QString historyFailure(const std::function<void()>& call) {
    return TestSupport::failure(call, QStringLiteral("no failure"));
}

// A file replaced through a rename gets another inode even when its bytes are the same, so
// comparing contents alone would miss a needless rewrite. Gives 0 when stat fails.
ino_t inodeOf(const QString& path) {
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// A data root with one prepared account: its live data folder exists.
struct HistoryFixture {
    // The order of these members matters: files needs dir, and store and file need files.
    // Destruction runs backwards, so the store is gone before dir deletes the folder.
    QTemporaryDir dir;
    AccountFiles files{historyUser, dir.path() + QStringLiteral("/Zarvo")};
    PrintHistoryStore store{files.base, true};
    QString file = files.current() + QStringLiteral("/history.json");

    HistoryFixture() { FileHelpers::makeFolders(files.current()); }
};

} // namespace

class PrintHistoryStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noFileListsEmptyAndWritesNothing() {
        HistoryFixture f;
        QVERIFY(await(f.store.list(historyUser, t0)).empty());
        QVERIFY(!QFileInfo::exists(f.file));
        // An unscoped store would keep its log under this name; a scoped one must not create it
        // either.
        QVERIFY(!QFileInfo::exists(f.dir.path() + QStringLiteral("/Zarvo/") + f.files.key() + ".json"));
    }

    void expiryBoundary_data() {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("kept");
        // The limit itself is outside: a receipt lives while its age is below 259,200 seconds.
        QTest::newRow("exactly three days") << threeDays << false;
        QTest::newRow("a second younger") << threeDays - 1 << true;
        QTest::newRow("a millisecond younger") << threeDays * 1000 - 1 << true;
        QTest::newRow("long ago") << threeDays * 10 << false;
    }

    void expiryBoundary() {
        QFETCH(qint64, age);
        QFETCH(bool, kept);
        HistoryFixture f;
        const ExportReceipt r = receipt();
        await(f.store.recordOpen(r, historyUser, t0));
        // The row's name picks the unit of age: "a millisecond younger" means 259,199,999 ms, the
        // other rows mean seconds. Renaming that row changes what it tests.
        const QDateTime now = QString::fromLatin1(QTest::currentDataTag()).contains("milli")
                                  ? t0.addMSecs(age)
                                  : t0.addSecs(age);
        const auto listed = await(f.store.list(historyUser, now));
        QCOMPARE(listed.size(), size_t(kept ? 1 : 0));
        // The file follows the listing.
        QCOMPARE(Json::decodeDocument<std::vector<ExportReceipt>>(FileHelpers::readAll(f.file)).size(),
                 size_t(kept ? 1 : 0));
    }

    void listingRewritesOnlyWhenSomethingWasDropped() {
        HistoryFixture f;
        ExportReceipt live = receipt();
        live.openedAt = ReferenceDate::fromDateTime(t0);
        // Written by hand, indented: any rewrite by the store would change it.
        const QByteArray handWritten =
            Json::encodeDocument(std::vector<ExportReceipt>{live}, QJsonDocument::Indented);
        FileHelpers::writeAtomically(f.file, handWritten);
        const ino_t before = inodeOf(f.file);
        QCOMPARE(await(f.store.list(historyUser, t0.addSecs(10))), std::vector<ExportReceipt>{live});
        QCOMPARE(FileHelpers::readAll(f.file), handWritten);
        QCOMPARE(inodeOf(f.file), before);

        // Never-opened receipts are never live: the file becomes an empty list.
        FileHelpers::writeAtomically(f.file,
                                     Json::encodeDocument(std::vector<ExportReceipt>{receipt(), receipt()}));
        QVERIFY(await(f.store.list(historyUser, t0)).empty());
        QCOMPARE(Json::parseDocument(FileHelpers::readAll(f.file)), QJsonValue(QJsonArray()));
    }

    void recordingKeepsOnePerIdNewestFirst() {
        HistoryFixture f;
        ExportReceipt first = receipt(QStringLiteral("first"));
        first.printedAt = 5;
        const ExportReceipt second = receipt(QStringLiteral("second"));
        await(f.store.recordOpen(first, historyUser, t0));
        await(f.store.recordOpen(second, historyUser, t0.addSecs(60)));
        auto listed = await(f.store.list(historyUser, t0.addSecs(61)));
        QCOMPARE(listed.size(), size_t(2));
        QCOMPARE(listed[0].id, second.id);
        QCOMPARE(listed[1].id, first.id);

        // Recording a known id replaces its entry and moves it to the front, so the count stays at
        // two.
        await(f.store.recordOpen(first, historyUser, t0.addSecs(120)));
        listed = await(f.store.list(historyUser, t0.addSecs(121)));
        QCOMPARE(listed.size(), size_t(2));
        QCOMPARE(listed[0].id, first.id);
        QCOMPARE(listed[0].openedAt, std::optional<double>(ReferenceDate::fromDateTime(t0.addSecs(120))));
        QCOMPARE(listed[0].printedAt, std::optional<double>(5));
        QCOMPARE(listed[0].path, first.path);

        // The renewed opening starts its three days anew.
        listed = await(f.store.list(historyUser, t0.addSecs(threeDays + 60)));
        // At this moment second, opened at t0 + 60 s, is exactly three days old and drops out,
        // while first, opened again at t0 + 120 s, still has 60 seconds left.
        QCOMPARE(listed.size(), size_t(1));
        QCOMPARE(listed[0].id, first.id);
    }

    void markingPrinted() {
        HistoryFixture f;
        const ExportReceipt r = receipt();
        await(f.store.recordOpen(r, historyUser, t0));
        auto listed = await(f.store.markPrinted(r.id, historyUser, t0.addSecs(10)));
        QCOMPARE(listed.size(), size_t(1));
        QCOMPARE(listed[0].printedAt, std::optional<double>(ReferenceDate::fromDateTime(t0.addSecs(10))));
        listed = await(f.store.markPrinted(r.id, historyUser, t0.addSecs(20)));
        QCOMPARE(listed[0].printedAt, std::optional<double>(ReferenceDate::fromDateTime(t0.addSecs(20))));
        QCOMPARE(await(f.store.list(historyUser, t0.addSecs(21))), listed);

        const QByteArray before = FileHelpers::readAll(f.file);
        const QString expired = QStringLiteral("这条打印记录已过期。");
        // An id that was never recorded gives the same message as an expired one, and the file
        // keeps its bytes because nothing in it had to be dropped.
        QCOMPARE(historyFailure(
                     [&] { await(f.store.markPrinted(QUuid::createUuid(), historyUser, t0.addSecs(30))); }),
                 expired);
        QCOMPARE(FileHelpers::readAll(f.file), before);
        // An expired receipt cannot be marked either; the listing step dropped it.
        QCOMPARE(
            historyFailure([&] { await(f.store.markPrinted(r.id, historyUser, t0.addSecs(threeDays))); }),
            expired);
        QCOMPARE(Json::parseDocument(FileHelpers::readAll(f.file)), QJsonValue(QJsonArray()));
    }

    void unreadableLogIsNeverOverwritten_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not json") << QByteArray("[{");
        QTest::newRow("an object") << QByteArray("{}");
        QTest::newRow("receipt without path")
            << QByteArray(R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","generatedAt":1,"profile":"p",)"
                          R"("swaps":0,"items":[]}])");
    }

    void unreadableLogIsNeverOverwritten() {
        QFETCH(QByteArray, bytes);
        HistoryFixture f;
        FileHelpers::writeAtomically(f.file, bytes);
        // Listing, recording and marking must each fail on reading the log. A call that took a bad
        // log for an empty one would wipe the history with its next write.
        const ExportReceipt r = receipt();
        QVERIFY(historyFailure([&] {
                    await(f.store.list(historyUser, t0));
                }).startsWith(QStringLiteral("数据无法读取")));
        QVERIFY(historyFailure([&] {
                    await(f.store.recordOpen(r, historyUser, t0));
                }).startsWith(QStringLiteral("数据无法读取")));
        QVERIFY(historyFailure([&] {
                    await(f.store.markPrinted(r.id, historyUser, t0));
                }).startsWith(QStringLiteral("数据无法读取")));
        QCOMPARE(FileHelpers::readAll(f.file), bytes);
    }

    void recordingWithoutLiveFolderFails() {
        // The store never makes an account's live data folder: that is the
        // account preparation's job.
        QTemporaryDir dir;
        PrintHistoryStore store(dir.path() + QStringLiteral("/Zarvo"), true);
        QVERIFY(historyFailure([&] { await(store.recordOpen(receipt(), historyUser, t0)); }) !=
                QStringLiteral("no failure"));
        QVERIFY(!QFileInfo::exists(AccountFiles(historyUser, store.root()).current()));
        struct stat info;
        // The root itself exists after the failed call, and 0700 opens it to its owner alone.
        QCOMPARE(::stat(QFile::encodeName(store.root()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
    }

    void callsRunOneAtATimeInOrder() {
        HistoryFixture f;
        std::vector<ExportReceipt> made;
        QList<QFuture<void>> pending;
        // Forty calls are started without waiting. They all add to the same file, so two
        // overlapping calls could lose a receipt.
        for (int i = 0; i < 40; ++i) {
            made.push_back(receipt(QString::number(i)));
            pending << f.store.recordOpen(made.back(), historyUser, t0.addSecs(i));
        }
        for (auto& p : pending)
            QCOMPARE(historyFailure([&] { AsyncTest::finished(p).waitForFinished(); }),
                     QStringLiteral("no failure"));
        // All are still live, and newest first means listed[0] is made[39] and listed[39] is
        // made[0].
        const auto listed = await(f.store.list(historyUser, t0.addSecs(40)));
        QCOMPARE(listed.size(), made.size());
        for (size_t i = 0; i < made.size(); ++i)
            QCOMPARE(listed[i].id, made[made.size() - 1 - i].id);
    }

    void unscopedLayoutAndPurge() {
        QTemporaryDir dir;
        const QString root = dir.path() + QStringLiteral("/Logs");
        // false puts one log per user directly under the root, named by the user's key, so no
        // account folder has to exist beforehand.
        PrintHistoryStore store(root, false);
        const QString other = QStringLiteral("Someone");
        await(store.recordOpen(receipt(), historyUser, t0));
        await(store.recordOpen(receipt(), other, t0.addSecs(threeDays)));
        const QString userFile =
            root + QLatin1Char('/') + AccountFiles::keyFor(historyUser) + QStringLiteral(".json");
        const QString otherFile =
            root + QLatin1Char('/') + AccountFiles::keyFor(other) + QStringLiteral(".json");
        QVERIFY(QFileInfo::exists(userFile));
        const QByteArray otherBefore = FileHelpers::readAll(otherFile);

        // Files that are not per-user logs are never touched, even unreadable ones.
        const QString stray = root + QStringLiteral("/notes.json");
        FileHelpers::writeAtomically(stray, "{");
        // This is a folder whose name has the form of a per-user log; purging must pass it by
        // instead of trying to read it.
        QDir().mkpath(root + QLatin1Char('/') + QString(64, QLatin1Char('a')) + QStringLiteral(".json"));

        // By now the first user's receipt is three days and one second old, the other's only one
        // second: the first log becomes an empty list, the second must keep its exact bytes.
        await(store.purgeExpired(t0.addSecs(threeDays + 1)));
        QCOMPARE(Json::parseDocument(FileHelpers::readAll(userFile)), QJsonValue(QJsonArray()));
        QCOMPARE(FileHelpers::readAll(otherFile), otherBefore);
        QCOMPARE(FileHelpers::readAll(stray), QByteArray("{"));

        // Sixty-four letters B do count as a per-user log name, so this unreadable file makes the
        // purge fail, unlike notes.json.
        FileHelpers::writeAtomically(
            root + QLatin1Char('/') + QString(64, QLatin1Char('B')) + QStringLiteral(".json"), "nonsense");
        QVERIFY(historyFailure([&] {
                    await(store.purgeExpired(t0));
                }).startsWith(QStringLiteral("数据无法读取")));

        // A root that does not exist is no error, and purging does not create it.
        PrintHistoryStore missing(dir.path() + QStringLiteral("/none"), false);
        await(missing.purgeExpired(t0));
        QVERIFY(!QFileInfo::exists(missing.root()));
    }
};

QTEST_GUILESS_MAIN(PrintHistoryStoreTest)
#include "tst_printhistorystore.moc"
