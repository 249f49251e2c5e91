/*
 * Drives a real Workspace through exports and restores and compares the window's state with the
 * files on disk. init() builds a signed-in fixture, a test may then prepare files, and
 * openWorkspace() installs prompts that answer from the scripted members. Most tests export a
 * package first, change something, restore, and wait for idle before checking notice, alert, page,
 * queue and production book. Disk failures come from process-wide fault hooks in Durable and
 * WorkFolder, which cleanup() clears. Files written before openWorkspace() are what the window
 * finds at opening; later ones go behind its back.
 */
#include "app/workspace.h"
#include "composer/durable.h"
#include "composer/json.h"
#include "composer/workfolder.h"
#include "data/filehelpers.h"
#include "data/productionmodel.h"
#include "queue/printqueue.h"
#include "support/testsupport.h"
#include "workbenchfixture.h"

#include <QDirIterator>
#include <QPromise>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>

using AsyncTest::waitFor;

namespace {

// The future is already finished when it is returned, so these prompts need no turn of the event
// loop to be answered. Only the confirmation below takes its time.
template <typename T> QFuture<T> ready(T value) {
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

// Every file below `folder` with its bytes, to compare trees.
QMap<QString, QByteArray> contents(const QString& folder) {
    // Keyed by relative path, so trees at different places can be compared and the order of
    // iteration does not matter. A file that cannot be opened is left out and shows up as a
    // missing entry.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    return files;
}

} // namespace

// Exporting all of an account's data into a package and restoring it, with
// the operator's answers scripted.
class PackageTransferTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkbenchFixture> fixture;
    // Declared after the fixture so that it is destroyed first: the workspace is built on the
    // fixture's session and services.
    std::unique_ptr<Workspace> workspace;
    QTemporaryDir outside;
    // The prompts read these answers when they are asked, not when they are installed, so a test
    // may set them after openWorkspace(). An empty one is a prompt that names no file.
    std::optional<QUrl> saveAnswer;
    std::optional<QUrl> packageAnswer;
    std::optional<QUrl> copyAnswer;
    bool confirmAnswer = true;
    int confirmations = 0;
    // Runs while the confirmation is still open, just before its answer is given.
    std::function<void()> duringConfirmation;

    // Built anew on each call, since init() replaces the fixture and a kept value would hold the
    // previous test's root.
    AccountFiles files() const { return AccountFiles(QStringLiteral("ada"), fixture->root()); }

    void openWorkspace() {
        workspace =
            std::make_unique<Workspace>(*fixture->session, QStringLiteral("ada"), fixture->services());
        TransferPrompts prompts;
        prompts.saveLocation = [this] { return ready(saveAnswer); };
        prompts.packageFile = [this] { return ready(packageAnswer); };
        prompts.preRestoreCopy = [this](const QString& folder) {
            // QCOMPARE leaves its function with a plain return, which a lambda returning a future
            // cannot contain. The inner lambda takes that return; a wrong folder is recorded as a
            // failure and the prompt still answers.
            [&] { QCOMPARE(folder, files().home()); }();
            return ready(copyAnswer);
        };
        prompts.confirmRestore = [this] {
            ++confirmations;
            // Shared with the timer's lambda, because the promise has to outlive this function.
            // Should the workspace go before the timer fires, the lambda is dropped, and the last
            // reference to the promise cancels the future.
            auto promise = std::make_shared<QPromise<bool>>();
            promise->start();
            // Answered on a later turn, as a real confirmation is.
            QTimer::singleShot(20, workspace.get(), [this, promise] {
                if (duringConfirmation)
                    duringConfirmation();
                promise->addResult(confirmAnswer);
                promise->finish();
            });
            return promise->future();
        };
        workspace->setTransferPrompts(prompts);
        workspace->start();
        // A transfer asked for before the queue is restored is silently ignored, as
        // guardsStopEverySilently() shows, so each test has to start from a ready draft.
        QTRY_VERIFY(workspace->queue().draftReady());
    }

    // Both flags have to be clear at once, because a transfer passes through prompts as well as
    // work. A timeout is recorded as a failure but only leaves this helper; the calling test runs
    // on.
    void waitUntilIdle() { QTRY_VERIFY_WITH_TIMEOUT(!workspace->busy() && !workspace->asking(), 20000); }

    // A package of the account's present data.
    QUrl exportPackage(const QString& name) {
        // transfer(false) exports and transfer(true) restores. The URL returned is the one asked
        // for, whether or not a file was written there, so tests of failing exports can use this
        // too.
        saveAnswer = QUrl::fromLocalFile(outside.filePath(name));
        workspace->transfer(false);
        waitUntilIdle();
        return *saveAnswer;
    }

private Q_SLOTS:
    void init() {
        fixture = std::make_unique<WorkbenchFixture>();
        QVERIFY(fixture->signIn(QStringLiteral("ada")));
        // The lease is a local, so it ends with init(), before a test opens the workspace.
        auto lease = files().prepare(true);
        QVERIFY(lease);
        saveAnswer.reset();
        packageAnswer.reset();
        copyAnswer.reset();
        confirmAnswer = true;
        confirmations = 0;
        duringConfirmation = nullptr;
    }

    // Also runs after a test that returned early, so a fault left set cannot reach the next test.
    // The workspace goes before the fixture it refers to.
    void cleanup() {
        Durable::setFault({});
        WorkFolder::setRenameFault({});
        workspace.reset();
        fixture.reset();
    }

    void guardsStopEverySilently_data() {
        QTest::addColumn<QString>("guard");
        QTest::newRow("busy") << "busy";
        QTest::newRow("queue not restored") << "draft";
        QTest::newRow("book saving") << "saving";
    }

    void guardsStopEverySilently() {
        QFETCH(QString, guard);
        openWorkspace();
        // Both prompts have an answer, so a transfer that slipped past its guard would not simply
        // end as a cancelled one: it would leave a file, a confirmation or an alert for the checks
        // below.
        saveAnswer = QUrl::fromLocalFile(outside.filePath(QStringLiteral("a.zarvo")));
        packageAnswer = saveAnswer;
        // Filled only in the "saving" row. The change is not waited for there, so both transfers
        // are asked for while the book's save is under way.
        QFuture<void> saving;
        if (guard == "busy")
            workspace->setBusy(true);
        else if (guard == "draft")
            workspace->queue().setDraftReady(false);
        else
            saving = workspace->production().change(QStringLiteral("ada"), [](ProductionBook&) {});
        workspace->transfer(false);
        workspace->transfer(true);
        // Nothing is expected to happen, so there is no state to wait for; the pause gives a
        // wrongly started transfer time to show itself.
        AsyncTest::settle(100);
        QCOMPARE(confirmations, 0);
        QVERIFY(!QFileInfo::exists(saveAnswer->toLocalFile()));
        QVERIFY(!workspace->showError());
        // The default future of the other rows is not valid and must not be waited for. In the
        // "saving" row the save has to end before the workspace is taken down.
        if (saving.isValid())
            QVERIFY(waitFor(saving));
    }

    void exportWritesTheQueueFirstAndNamesTheFile() {
        openWorkspace();
        // A stale saved queue: the package must hold the queue as shown.
        FileHelpers::writeAtomically(files().current() + QStringLiteral("/queue.json"), "{\"stale\":true}");
        QSignalSpy busy(workspace.get(), &Workspace::busyChanged);
        const QUrl package = exportPackage(QStringLiteral("换盘工作台资料.zarvo"));
        QVERIFY(QFileInfo(package.toLocalFile()).isFile());
        // One change to busy and one back: the whole export is a single stretch of work.
        QCOMPARE(busy.size(), 2);
        QVERIFY(!workspace->transferring());
        QCOMPARE(workspace->notice(),
                 std::optional<QString>(QStringLiteral("全部资料已保存到 换盘工作台资料.zarvo")));
        // This is the account's live file, not the package's: the export must have written the
        // shown queue over the stale one. Comparing drafts instead of bytes keeps the JSON layout
        // out of the test.
        QFile queue(files().current() + QStringLiteral("/queue.json"));
        QVERIFY(queue.open(QIODevice::ReadOnly));
        QCOMPARE(QueueDraft::fromJson(QJsonDocument::fromJson(queue.readAll()).object()),
                 workspace->queue().draft());
    }

    void exportToAnUnwritablePlaceAlerts() {
        openWorkspace();
        // The parent folder does not exist, so the file cannot be created there.
        exportPackage(QStringLiteral("missing-folder/资料.zarvo"));
        QVERIFY(workspace->showError());
        QVERIFY(workspace->errorText() && !workspace->errorText()->isEmpty());
        QVERIFY(!workspace->busy());
        QVERIFY(!workspace->transferring());
        QVERIFY(!workspace->notice());
    }

    // A package name typed longer than a file system allows is refused
    // before anything is packed, with words that say why.
    void exportToATooLongNameSaysSo() {
        openWorkspace();
        // U+8D44 takes three bytes in UTF-8: 90 × 3 = 270, and 6 for ".zarvo" make 276, over the
        // limit of 255. The 96 characters alone would pass, so the check has to count bytes.
        const QString name = QString(90, QChar(0x8D44)) + QStringLiteral(".zarvo"); // 276 bytes
        QSignalSpy busy(workspace.get(), &Workspace::busyChanged);
        exportPackage(name);
        QCOMPARE(workspace->errorText(),
                 std::optional<QString>(QStringLiteral(
                     "文件名太长，无法保存。文件名最多 255 字节（约 85 个汉字），请缩短后重试。")));
        QVERIFY(workspace->showError());
        // Busy never changed, so the name was refused before the work began.
        QCOMPARE(busy.size(), 0);
        QVERIFY(!workspace->transferring());
        QVERIFY(!workspace->notice());
    }

    // A saved queue the window could neither read nor set aside stays as it
    // is, and a package carrying it could never be restored: none is made,
    // and the operator is told which file to mend.
    void unreadQueueIsNotPacked() {
        const QString queue = files().current() + QStringLiteral("/queue.json");
        // Cut off in the middle, so it can be opened but does not parse.
        FileHelpers::writeAtomically(queue, "{\"rows\":");
        if (!TestSupport::pin(queue))
            QSKIP("this file system cannot keep a file where it is");
        openWorkspace();
        // Released after opening and before the export: from here on only the broken content, not
        // the pin, can be the reason for refusing the package.
        TestSupport::unpin(queue);
        QVERIFY(workspace->queue().draftHeld());
        // Lowers any alert left from opening, so that the one checked below can only come from the
        // export.
        workspace->setShowError(false);
        const QUrl package = exportPackage(QStringLiteral("资料.zarvo"));
        QVERIFY(!QFileInfo::exists(package.toLocalFile()));
        QVERIFY(workspace->showError());
        const QString text = workspace->errorText().value_or(QString());
        // Only the last line of the alert is fixed here; the text before it may vary.
        QVERIFY2(
            text.endsWith(QStringLiteral("\nqueue.json 无法读取，迁移包未保存；把它修好或移走之后再导出。")),
            qPrintable(text));
        QVERIFY(!workspace->notice());
        QCOMPARE(FileHelpers::readAll(queue), QByteArray("{\"rows\":"));
    }

    // A package saved while the saved queue is held carries the file as it
    // was saved, and says so, since the queue shown could not be read. Where
    // the file has gone meanwhile the package carries the queue shown, now
    // written in its place: the hold ends there, and later edits are taken
    // and saved without a word of a saved queue.
    void packageWhileTheQueueIsHeld_data() {
        QTest::addColumn<bool>("gone");
        QTest::newRow("the file there") << false;
        QTest::newRow("the file gone") << true;
    }

    void packageWhileTheQueueIsHeld() {
        QFETCH(bool, gone);
        const QString queue = files().current() + QStringLiteral("/queue.json");
        // Valid JSON, unlike in unreadQueueIsNotPacked(): only the permissions keep the window
        // from reading it, so a package may carry it.
        const QByteArray bytes =
            "{\"rows\":[],\"options\":{\"profile\":\"rzt01-mechanical\",\"finalSwap\":true}}";
        FileHelpers::writeAtomically(queue, bytes);
        QVERIFY(QFile::setPermissions(queue, QFileDevice::Permissions()));
        {
            const TestSupport::PermissionsHold permissions;
            openWorkspace();
        }
        QVERIFY(workspace->queue().draftHeld());
        // Readable again before the export. The queue stays held all the same, because the window
        // tried to read it at opening and does not pick it up by itself.
        QVERIFY(QFile::setPermissions(queue, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        if (gone)
            QVERIFY(QFile::remove(queue));
        workspace->setShowError(false);

        const QUrl package = exportPackage(QStringLiteral("资料.zarvo"));
        QVERIFY(QFileInfo(package.toLocalFile()).isFile());
        QVERIFY2(!workspace->showError(), qPrintable(workspace->errorText().value_or(QString())));
        const QString saved = QStringLiteral("全部资料已保存到 资料.zarvo");
        // With the file there, the package is made but the hold goes on: the notice gains a second
        // line and the saved bytes are untouched.
        if (!gone) {
            QCOMPARE(
                workspace->notice(),
                std::optional<QString>(saved + QStringLiteral("\n其中的队列是保存的 queue.json 原样，不是打印"
                                                              "队列中显示的队列：打印队列未能读取它。")));
            QCOMPARE(FileHelpers::readAll(queue), bytes);
            QVERIFY(workspace->queue().draftHeld());
            return;
        }
        QCOMPARE(workspace->notice(), std::optional<QString>(saved));
        QVERIFY(!workspace->queue().draftHeld());
        QVERIFY(workspace->queue().unreadNotice().text.isEmpty());
        SwapOptions options = workspace->queue().options();
        options.bedTarget = 60;
        QVERIFY(workspace->queue().setOptions(options));
        // The edit reaches the disk some time after setOptions() returns, so the file is read and
        // parsed afresh on every try.
        QTRY_COMPARE(
            QueueDraft::fromJson(QJsonDocument::fromJson(FileHelpers::readAll(queue)).object()).options,
            options);
        QVERIFY(!workspace->showError());
    }

    // The alert about a saved queue that could not be read at opening no
    // longer stands once a package's restore has read the queue: only the
    // restore's notice is left.
    void restoreTakesBackTheQueueAlert() {
        openWorkspace();
        const QUrl package = exportPackage(QStringLiteral("a.zarvo"));
        workspace->setNotice(std::nullopt);
        // Closed so that the next openWorkspace() has to read the queue from disk, this time
        // without permission to.
        workspace.reset();
        const QString queue = files().current() + QStringLiteral("/queue.json");
        QVERIFY(QFile::setPermissions(queue, QFileDevice::Permissions()));
        {
            const TestSupport::PermissionsHold permissions;
            openWorkspace();
        }
        QVERIFY(QFile::setPermissions(queue, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(workspace->queue().draftHeld());
        QVERIFY(workspace->showError());
        QVERIFY(workspace->errorText()->startsWith(QStringLiteral("无法读取队列 ")));

        // The package is passed in directly. packageAnswer is still empty, so a restore that asked
        // for a file would get none and do nothing.
        workspace->transfer(true, package);
        waitUntilIdle();
        QCOMPARE(workspace->notice(),
                 std::optional<QString>(QStringLiteral("迁移完成。切片、产品、颜色、排产和队列已恢复。")));
        QVERIFY(!workspace->queue().draftHeld());
        QVERIFY2(!workspace->showError(), qPrintable(workspace->errorText().value_or(QString())));
    }

    void cancelledRestoreChangesNothing() {
        openWorkspace();
        const QUrl package = exportPackage(QStringLiteral("a.zarvo"));
        workspace->setNotice(std::nullopt);
        // A page other than Monitor, where an accepted restore goes, so that a switch made before
        // the answer would be noticed.
        workspace->setPage(WorkspacePage::Queue);
        confirmAnswer = false;
        workspace->transfer(true, package);
        waitUntilIdle();
        QCOMPARE(confirmations, 1);
        QCOMPARE(workspace->page(), WorkspacePage::Queue);
        QVERIFY(!workspace->notice());
        QVERIFY(workspace->queue().draftReady());
    }

    void restoreReloadsTheWindow() {
        openWorkspace();
        const QUrl package = exportPackage(QStringLiteral("a.zarvo"));
        workspace->setNotice(std::nullopt);
        workspace->setPage(WorkspacePage::Library);
        QSignalSpy reloaded(&workspace->production(), &ProductionModel::readyChanged);
        QSignalSpy pages(workspace.get(), &Workspace::pageChanged);
        packageAnswer = package;
        workspace->transfer(true);
        // The confirmation is answered only after 20 ms, hence the retrying check. The lines after
        // it look at the window in the middle of the restore, when the page has changed and the
        // queue is not ready.
        QTRY_VERIFY(workspace->transferring());
        QCOMPARE(workspace->page(), WorkspacePage::Monitor);
        QVERIFY(!workspace->queue().draftReady());
        QCOMPARE(workspace->operation(), QStringLiteral("正在校验并恢复全部资料…"));
        waitUntilIdle();
        QVERIFY2(!workspace->showError(), qPrintable(workspace->errorText().value_or(QString())));
        QCOMPARE(workspace->notice(),
                 std::optional<QString>(QStringLiteral("迁移完成。切片、产品、颜色、排产和队列已恢复。")));
        QVERIFY(reloaded.size() >= 2); // not ready, then ready again
        QVERIFY(workspace->production().ready());
        QVERIFY(workspace->queue().draftReady());
        QVERIFY(!workspace->latestExport());
        QVERIFY(!workspace->receipt());
        // The data live before is kept as a pre-restore copy.
        const QStringList copies =
            QDir(files().home()).entryList({QStringLiteral("恢复前-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(copies.size(), 1);
    }

    // A restore whose disk does not confirm the previous data's new name has
    // made the package's data live all the same: the window says so, never
    // that the restore is done, and takes the restored data in before
    // anything is saved over it.
    void unconfirmedRestoreReloadsTheWindow() {
        openWorkspace();
        const QUrl package = exportPackage(QStringLiteral("a.zarvo"));
        // Made after the export, so the package has no stock while the live book has A = 5. The
        // empty stock checked at the end proves that the window reads the restored book and does
        // not keep its own.
        QVERIFY(waitFor(workspace->production().change(QStringLiteral("ada"), [](ProductionBook& book) {
            book.stock = CountMap{{QStringLiteral("A"), 5}};
        })));
        workspace->setNotice(std::nullopt);
        const QString home = files().home();
        // Fails a folder sync of the account folder only once a pre-restore copy is there. Earlier
        // syncs of the same folder succeed, so the restore gets as far as setting the old data
        // aside. The lambda refers to the local home, which outlives the guard that clears the
        // fault.
        Durable::setFault([&home](Durable::Kind kind, int descriptor) {
            const bool setAside =
                !QDir(home)
                     .entryList({QStringLiteral("恢复前-*")}, QDir::Dirs | QDir::NoDotAndDotDot)
                     .isEmpty();
            return kind == Durable::Kind::Folder && TestSupport::descriptorPath(descriptor) == home &&
                           setAside
                       ? EIO
                       : 0;
        });
        const auto unfault = qScopeGuard([] { Durable::setFault({}); });
        workspace->transfer(true, package);
        waitUntilIdle();
        Durable::setFault({});
        QVERIFY(workspace->showError());
        const QString text = workspace->errorText().value_or(QString());
        QVERIFY2(text.startsWith(QStringLiteral("迁移包已恢复，它的资料已是当前资料；")), qPrintable(text));
        QVERIFY(!workspace->notice());
        QVERIFY(workspace->production().ready());
        QCOMPARE(workspace->production().book().stock, std::optional<CountMap>());
        QVERIFY(workspace->queue().draftReady());
    }

    void damagedPackageLeavesTheDataAsItWas() {
        openWorkspace();
        QFile bad(outside.filePath(QStringLiteral("bad.zarvo")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("this is not a package");
        bad.close();
        // Taken after opening, so that whatever opening itself writes does not count as a change.
        const auto before = contents(files().current());
        workspace->transfer(true, QUrl::fromLocalFile(bad.fileName()));
        waitUntilIdle();
        QVERIFY(workspace->showError());
        QVERIFY(!workspace->notice());
        QVERIFY(workspace->queue().draftReady());
        QCOMPARE(workspace->page(), WorkspacePage::Monitor);
        QCOMPARE(contents(files().current()), before);
    }

    // The data folder moved to another disk and linked back: the restore
    // says why it does not go on, and the data there, the link and the
    // account folder stay as they were.
    void restoreOverAMovedDataFolderIsRefused() {
        openWorkspace();
        const QUrl package = exportPackage(QStringLiteral("a.zarvo"));
        QTemporaryDir otherDisk;
        const QString moved = otherDisk.filePath(QStringLiteral("Current"));
        // A second temporary folder plays the other disk. What matters to the restore is that
        // Current is now a link and not a folder.
        QVERIFY(QDir().rename(files().current(), moved));
        QVERIFY(QFile::link(moved, files().current()));
        const auto before = contents(moved);
        workspace->setNotice(std::nullopt);
        workspace->transfer(true, package);
        waitUntilIdle();
        QVERIFY(workspace->showError());
        QVERIFY(
            workspace->errorText().value_or(QString()).contains(QStringLiteral("请先把资料移回账号目录")));
        QVERIFY(!workspace->notice());
        QVERIFY(workspace->queue().draftReady());
        // The complete listing, hidden and system entries included, so a pre-restore copy or a
        // work folder left behind would fail the test.
        QCOMPARE(QDir(files().home())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral(".open"), QStringLiteral("Current")}));
        QCOMPARE(QFileInfo(files().current()).symLinkTarget(), moved);
        QCOMPARE(contents(moved), before);
    }

    void preRestoreCopyRestoresAndIsKept() {
        openWorkspace();
        const QUrl package = exportPackage(QStringLiteral("a.zarvo"));
        workspace->transfer(true, package);
        waitUntilIdle();
        const QStringList first =
            QDir(files().home()).entryList({QStringLiteral("恢复前-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(first.size(), 1);

        // The copy made by the first restore is now the source of a second one. That restore sets
        // aside the live data in turn and keeps its source, so two copies are expected below.
        copyAnswer = QUrl::fromLocalFile(QDir(files().home()).filePath(first.first()));
        workspace->setNotice(std::nullopt);
        workspace->choosePreRestoreCopy();
        waitUntilIdle();
        QVERIFY2(!workspace->showError(), qPrintable(workspace->errorText().value_or(QString())));
        QVERIFY(workspace->notice());
        QCOMPARE(QDir(files().home())
                     .entryList({QStringLiteral("恢复前-*")}, QDir::Dirs | QDir::NoDotAndDotDot)
                     .size(),
                 2);

        // The live folder itself is no copy to restore.
        copyAnswer = QUrl::fromLocalFile(files().current());
        const auto before = contents(files().current());
        workspace->choosePreRestoreCopy();
        waitUntilIdle();
        QVERIFY(workspace->showError());
        QCOMPARE(contents(files().current()), before);
    }

    // A restore whose exchange can be neither confirmed on the disk nor
    // taken back leaves the package's data live: the window reads every
    // store again before anything is written, so its next change (a new
    // category) keeps what the restored library names.
    void restoreFailedAfterItsExchangeReadsEveryStoreAgain() {
        // Writes a slice straight to disk, past the catalog store. The index is replaced by one
        // with this entry alone, so a second call drops the first slice from the index while its
        // file stays.
        const auto librarySlice = [this](const QString& name) {
            SavedSlice entry;
            entry.id = QUuid::createUuid();
            entry.filename = name;
            entry.plateCount = 1;
            const QByteArray bytes = name.toUtf8();
            const QString folder = files().library() + QStringLiteral("/Files/") + Json::uuidText(entry.id);
            FileHelpers::makeFolders(folder);
            FileHelpers::writeAtomically(folder + QLatin1Char('/') + name, bytes);
            entry.fingerprint = FileHelpers::sha256(bytes);
            SliceCatalog catalog;
            catalog.entries = {entry};
            FileHelpers::writeAtomically(files().library() + QStringLiteral("/index.json"),
                                         catalog.encoded());
            return entry.id;
        };
        const auto named = [](const std::vector<SavedSlice>& entries) {
            QList<QUuid> ids;
            for (const SavedSlice& entry : entries)
                ids << entry.id;
            return ids;
        };
        const auto productNames = [this] {
            QStringList names;
            for (const Product& product : workspace->production().book().products)
                names << product.name;
            return names;
        };
        // Written before the workspace opens, so the first load finds it and the package carries
        // it.
        const QUuid restoredSlice = librarySlice(QStringLiteral("甲.3mf"));
        openWorkspace();
        QVERIFY(waitFor(workspace->production().change(QStringLiteral("ada"), [](ProductionBook& book) {
            Product product;
            product.name = QStringLiteral("甲");
            product.assembly = {ComponentAmount{QStringLiteral("A"), 1}};
            book.products = {product};
        })));
        const QUrl package = exportPackage(QStringLiteral("a.zarvo"));

        // What the window holds afterwards differs from the package.
        const QUuid laterSlice = librarySlice(QStringLiteral("乙.3mf"));
        SliceCatalogStore& library = fixture->library(QStringLiteral("ada"));
        // The slice was written behind the store's back: the store is invalidated first, and only
        // then does the model reload from it. The comparison that follows confirms that the window
        // now shows the later slice alone.
        QVERIFY(waitFor(library.invalidate()));
        QVERIFY(waitFor(workspace->production().reload(QStringLiteral("ada"))));
        QCOMPARE(named(workspace->production().library().entries), QList<QUuid>{laterSlice});
        QVERIFY(waitFor(workspace->production().change(QStringLiteral("ada"), [](ProductionBook& book) {
            book.products.front().name = QStringLiteral("乙");
        })));

        // The account folder's sync after the exchange fails, and so does
        // the exchange back (the first exchange only asks whether the file
        // system can).
        const QString home = files().home();
        // With no condition on a copy being there, unlike in unconfirmedRestoreReloadsTheWindow(),
        // every folder sync of the account folder fails.
        Durable::setFault([home](Durable::Kind kind, int descriptor) {
            return kind == Durable::Kind::Folder && TestSupport::descriptorPath(descriptor) == home ? EIO : 0;
        });
        // Only renames with RENAME_EXCHANGE are counted. The first, the probe, and the second, the
        // real exchange, pass; the third, which would take it back, gets EIO, as does any later
        // one.
        int exchanges = 0;
        WorkFolder::setRenameFault(
            [&exchanges](unsigned flags) { return (flags & RENAME_EXCHANGE) && ++exchanges > 2 ? EIO : 0; });
        workspace->setNotice(std::nullopt);
        workspace->transfer(true, package);
        waitUntilIdle();
        // Cleared before the checks, because saving the category below has to write to the same
        // account.
        Durable::setFault({});
        WorkFolder::setRenameFault({});
        QVERIFY(workspace->showError());
        QVERIFY2(workspace->errorText().value_or(QString()).startsWith(
                     QStringLiteral("迁移包的资料已换为当前资料")),
                 qPrintable(workspace->errorText().value_or(QString())));
        QVERIFY(!workspace->notice());
        QVERIFY(workspace->queue().draftReady());

        // The window holds what the disk holds: the package's data.
        QVERIFY(workspace->production().ready());
        QCOMPARE(productNames(), QStringList{QStringLiteral("甲")});
        QCOMPARE(named(workspace->production().library().entries), QList<QUuid>{restoredSlice});
        // The saved index comes from the catalog the store holds. Had it kept the entry from
        // before the restore, this save would name the later slice on disk and lose the restored
        // one.
        const auto category = library.saveCategory(std::nullopt, QStringLiteral("新分类"));
        QVERIFY(waitFor(category));
        QVERIFY(!AsyncTest::failureOf(category));
        const auto index = Json::decodeDocument<SliceCatalog>(
            FileHelpers::readAll(files().library() + QStringLiteral("/index.json")));
        QCOMPARE(named(index.entries), QList<QUuid>{restoredSlice});
        QCOMPARE(index.categories.size(), std::size_t(1));
    }

    void handOverDuringTheConfirmationStaysPending() {
        openWorkspace();
        const QUrl package = exportPackage(QStringLiteral("a.zarvo"));
        // Declined on purpose: the restore ends without touching the data, and ending it must not
        // drop the request that came in meanwhile.
        confirmAnswer = false;
        const QUrl opened = QUrl::fromLocalFile(outside.filePath(QStringLiteral("opened.zarvo")));
        // Runs between the question and its answer, as when the desktop opens a file then. The
        // count of one shows that the new package raises no second confirmation by the time the
        // window is idle.
        duringConfirmation = [&] { fixture->session->setRequestedPackage(opened); };
        workspace->transfer(true, package);
        waitUntilIdle();
        QCOMPARE(confirmations, 1);
        QCOMPARE(fixture->session->requestedPackage(), std::optional<QUrl>(opened));
    }
};

QTEST_MAIN(PackageTransferTest)
#include "tst_packagetransfer.moc"
