/*
 * Makes the sync of a chosen folder fail with EIO around the point where a new file is renamed
 * into place, then checks what is left on the disk and in memory. The init slot builds one
 * consistent account, and the data-driven test takes one way of writing data per row, calling
 * failSyncs before the write under test. Rows check their own result first. Then missingNames
 * walks the published files for dangling names and memoryApart compares the stores with the disk.
 * The injected fault is shared state that outlives the call setting it, so it must be cleared
 * between rows.
 */
#include "composer/durable.h"
#include "composer/platerror.h"
#include "data/exportreceipt.h"
#include "data/filehelpers.h"
#include "data/referencedate.h"
#include "data/workpackage.h"
#include "queuefixture.h"
#include "support/asynctest.h"
#include "support/testsupport.h"

#include <QtTest>

#include <cerrno>
#include <set>

namespace {

// A document of the data as the disk holds it now; none without its file.
template <typename T> std::optional<T> onDisk(const QString& path) {
    // Absence is an ordinary answer here, kept apart from a file that exists but has to be read
    // and decoded.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return Json::decodeDocument<T>(FileHelpers::readAll(path));
}

// What the published files of live data (or of a folder laid out like it)
// name and the disk does not hold: the library's entries without their
// stored files, the book's slice links and the queue's rows without their
// library entries.
QStringList missingNames(const QString& live) {
    // The library has to be read first: the ids collected from its index are what the book and the
    // queue are checked against below. A file that does not exist adds nothing to the list, so a
    // folder with no published files gives an empty result.
    QStringList missing;
    const std::optional<SliceCatalog> index = onDisk<SliceCatalog>(live + "/Library/index.json");
    std::set<QUuid> entries;
    for (const SavedSlice& entry : index ? index->entries : std::vector<SavedSlice>()) {
        const QString stored = live + "/Library/Files/" + Json::uuidText(entry.id) + "/" + entry.filename;
        if (!FileHelpers::isRegularFile(stored))
            missing << "slice " + stored;
        // The id is recorded even when the stored file is gone. A lost file is then reported once
        // as a slice, and not again for the links and rows that name its entry.
        entries.insert(entry.id);
    }
    if (const auto book = onDisk<ProductionBook>(live + "/products.json")) {
        for (const Product& product : book->products) {
            for (const ProductSlice& slice : product.slices) {
                if (!entries.count(slice.id))
                    missing << "book link " + Json::uuidText(slice.id);
            }
        }
    }
    if (const auto draft = onDisk<QueueDraft>(live + "/queue.json")) {
        for (const QueueDraft::Row& row : draft->rows) {
            if (!entries.count(row.slice))
                missing << "queue row " + Json::uuidText(row.slice);
        }
    }
    return missing;
}

// A product whose one part is printed on plate 1 of `slice`.
Product productOf(const QString& name, const QUuid& slice) {
    Product product;
    product.name = name;
    product.assembly = {ComponentAmount{"A", 1}};
    product.slices = {ProductSlice{slice, {ProductPlate{1, 0, 0, {ComponentAmount{"A", 1}}}}}};
    product.validate();
    return product;
}

} // namespace

// Once a rename has published a file of the account's data, a sync of its
// folder that fails afterwards undoes nothing: the file stands, everything
// it names stays on the disk, the failure is said, and what the program
// holds in memory is what the disk holds.
class PublishedFilesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QueueFixture> f;
    // Ids from the import in init. Index 0 is the slice that the book links and the queue holds;
    // index 1 is the one moved into the category.
    QList<QUuid> slices;
    QUuid category;
    // The export recorded in init. One row marks it printed, another records a copy of it under a
    // new id.
    ExportReceipt opened;

    AccountFiles files() const { return AccountFiles(f->user, f->root()); }

    // Stands apart from the account's own folders, so a fault on it touches the writing of a
    // package and not the live data.
    QString stick() const { return f->root() + "/stick"; }

    // The id must be in the library, because the lookup's result is dereferenced directly.
    SavedSlice entry(const QUuid& id) {
        auto read = f->library(f->user).read();
        AsyncTest::waitFor(read);
        return *AsyncTest::finished(read).result().entry(id);
    }

    // Waits for the queue's work to finish before returning, so a caller that sets a fault next
    // does not hit this addition. False means the fixture did not become idle.
    bool queueSlice(const QUuid& id) {
        f->queue().addLibrarySlice(entry(id));
        return f->idle();
    }

    // Every store's memory against the disk: the library's cached
    // catalogue, the model's book and the queue.
    QStringList memoryApart() {
        // An empty list means agreement. The disk side is an optional, and a value never equals an
        // empty optional, so a published file that has vanished counts as apart too. A failed
        // library read ends the check early, since there is no catalogue to compare.
        QStringList apart;
        auto read = f->library(f->user).read();
        if (!AsyncTest::waitFor(read) || AsyncTest::failureOf(read))
            return {"library unread"};
        if (AsyncTest::finished(read).result() != onDisk<SliceCatalog>(files().library() + "/index.json"))
            apart << "library";
        if (f->workspace->production().book() != onDisk<ProductionBook>(files().current() + "/products.json"))
            apart << "book";
        if (f->queue().draft() != f->savedDraft())
            apart << "queue";
        return apart;
    }

    // Fails the syncs of `folder` from the moment `published` holds.
    static void failSyncs(const QString& folder, std::function<bool()> published = {}) {
        // The folder must already exist: canonicalFilePath gives an empty string for a missing
        // one, and the fault would then match nothing. Resolving links also lets the path equal
        // the one found from an open descriptor.
        const QString path = QFileInfo(folder).canonicalFilePath();
        // The callback stays installed after this function returns, so it captures its values by
        // copy. The path must match exactly, so syncs of subfolders pass, as do syncs that are not
        // of the Folder kind. Returning 0 lets the sync go ahead. Without a predicate, matching
        // syncs fail from now on; with one, those before the rename still succeed.
        Durable::setFault([path, published](Durable::Kind kind, int descriptor) {
            return kind == Durable::Kind::Folder && TestSupport::descriptorPath(descriptor) == path &&
                           (!published || published())
                       ? EIO
                       : 0;
        });
    }

private Q_SLOTS:
    // An account with two slices, one in a category, a product linking one,
    // a queued plate and an opened export.
    void init() {
        f = std::make_unique<QueueFixture>();
        slices = f->importToLibrary({f->makeSlice("甲.gcode.3mf", 1, 100), f->makeSlice("乙.3mf", 2, 200)});
        SliceCatalogStore& library = f->library(f->user);
        auto made = library.saveCategory(std::nullopt, "支架");
        QVERIFY(AsyncTest::waitFor(made));
        category = AsyncTest::finished(made).result().second;
        QVERIFY(AsyncTest::waitFor(library.move(slices[1], category)));
        QVERIFY(f->restore());
        QVERIFY(queueSlice(slices[0]));
        QCOMPARE(f->queue().rowCount(), 1);
        ProductionModel& production = f->workspace->production();
        QVERIFY(AsyncTest::waitFor(production.load(f->user)));
        // Gives the book a link to slices[0], so the later checks have a name to follow from the
        // book into the library.
        auto changed = production.change(
            f->user, [this](ProductionBook& book) { book.products.push_back(productOf("底座", slices[0])); });
        QVERIFY(AsyncTest::waitFor(changed) && !AsyncTest::failureOf(changed));
        const QString exported = f->root() + "/甲.gcode.3mf";
        FileHelpers::writeAtomically(exported, "exported");
        opened = ExportReceipt(QUuid::createUuid(), exported, ReferenceDate::fromDateTime(f->now),
                               "电控 RZT01", 0, {ExportReceipt::Item(1, "甲.gcode.3mf", 1, 1)});
        QVERIFY(AsyncTest::waitFor(f->history->recordOpen(opened, f->user, f->now)));
        // Created here because failSyncs can only resolve a folder that exists.
        QVERIFY(QDir().mkpath(stick()));
        // The baseline: names resolve and memory equals disk before any fault is set, so a
        // difference found later comes from the row's own work.
        QVERIFY(missingNames(files().current()).isEmpty());
        QCOMPARE(memoryApart(), QStringList());
    }

    void cleanup() {
        // A failed QVERIFY leaves the test function before its own reset, so the fault is cleared
        // here as well. Otherwise it would still be active while the next row's init writes its
        // data.
        Durable::setFault({});
        f.reset();
    }

    void failedSyncAfterThePublishingRename_data() {
        // These texts choose the branch in the test below, partly by prefix: those starting with
        // "library" or "print log" share a branch. A new text needs a matching branch there.
        QTest::addColumn<QString>("road");
        for (const char* road : {"library import", "library category", "library category removed",
                                 "library pin", "production book", "print log opening", "print log printed",
                                 "queue draft", "package", "restore", "carried older data"})
            QTest::newRow(road) << QString::fromLatin1(road);
    }
    void failedSyncAfterThePublishingRename() {
        QFETCH(QString, road);
        SliceCatalogStore& library = f->library(f->user);
        const QString current = files().current();
        std::exception_ptr failure;
        // Waits for an operation and keeps its exception, or null when it succeeded. QVERIFY
        // inside returns from the lambda alone, so after a timeout the row is marked failed but
        // carries on with the old value of failure.
        const auto outcome = [&failure](auto future) {
            QVERIFY(AsyncTest::waitFor(future));
            failure = AsyncTest::failureOf(future);
        };

        if (road.startsWith("library")) {
            // No predicate is needed: the fault matches the folder that holds index.json, while
            // the stored slices lie in subfolders whose syncs pass.
            failSyncs(files().library());
            if (road == "library import")
                outcome(library.importFiles({QUrl::fromLocalFile(f->makeSlice("丙.3mf", 1, 300))}, false,
                                            std::nullopt, std::nullopt));
            else if (road == "library category")
                outcome(library.saveCategory(std::nullopt, "配件"));
            else if (road == "library category removed")
                outcome(library.removeCategory(category));
            else
                outcome(library.togglePin(slices[0]));
            QVERIFY(Durable::isUnconfirmed(failure));
            // The new index stands.
            const SliceCatalog index = *onDisk<SliceCatalog>(files().library() + "/index.json");
            // Counts follow from init, which left two slices and one category: the import makes 3
            // entries, the new category makes 2, and removing the only one leaves none.
            if (road == "library import")
                QCOMPARE(index.entries.size(), size_t(3));
            else if (road == "library category")
                QCOMPARE(index.categories.size(), size_t(2));
            else if (road == "library category removed")
                QVERIFY(index.categories.empty());
            else
                QVERIFY(index.entry(slices[0])->isPinned());
        } else if (road == "production book") {
            // The book, the print log and the queue are all published directly in this folder, so
            // the same fault serves the three branches.
            failSyncs(current);
            outcome(f->workspace->production().change(f->user, [this](ProductionBook& book) {
                book.products.push_back(productOf("盖子", slices[1]));
            }));
            QVERIFY(Durable::isUnconfirmed(failure));
            QCOMPARE(onDisk<ProductionBook>(current + "/products.json")->products.size(), size_t(2));
        } else if (road.startsWith("print log")) {
            failSyncs(current);
            // The copy differs from the first opening by its id alone, so finding that id at the
            // front of the log shows that the new receipt was written and placed first.
            ExportReceipt again = opened;
            again.id = QUuid::createUuid();
            if (road == "print log opening")
                outcome(f->history->recordOpen(again, f->user, f->now));
            else
                outcome(f->history->markPrinted(opened.id, f->user, f->now));
            QVERIFY(Durable::isUnconfirmed(failure));
            const auto log = onDisk<std::vector<ExportReceipt>>(current + "/history.json");
            if (road == "print log opening")
                QCOMPARE(log->front().id, again.id);
            else
                QVERIFY(log->front().printedAt);
        } else if (road == "queue draft") {
            failSyncs(current);
            f->queue().setCopies(f->queue().plates().front().id(), 2);
            // The change gives this test no future to inspect, so the row lets the fixture settle
            // and reads the failure from the error the workspace shows.
            f->settle();
            QVERIFY(f->workspace->showError());
            QVERIFY2(f->workspace->errorText()->contains("磁盘没有确认"),
                     qPrintable(*f->workspace->errorText()));
            QCOMPARE(f->savedDraft()->rows.front().copies, 3);
        } else if (road == "package") {
            const QString package = stick() + "/全部资料.zarvo";
            // The fault waits until the package exists under its final name, so a sync of the
            // folder before that point cannot stop the package from being published.
            failSyncs(stick(), [package] { return QFileInfo::exists(package); });
            outcome(library.transfer(QUrl::fromLocalFile(package), files(), false));
            QVERIFY(Durable::isUnconfirmed(failure));
            // Cleared before the restore, so what follows tests the package's contents and not the
            // fault.
            Durable::setFault({});
            // Whole: it restores into another account with everything it names.
            const AccountFiles other(QStringLiteral("bob"), f->root());
            const auto lease = other.prepare(false, [](std::function<void()> work) { work(); });
            WorkPackage::restore(package, other);
            QCOMPARE(onDisk<SliceCatalog>(other.library() + "/index.json"),
                     onDisk<SliceCatalog>(files().library() + "/index.json"));
            QCOMPARE(missingNames(other.current()), QStringList());
        } else if (road == "restore") {
            // A package of the account as it is, then other data live.
            const QString package = stick() + "/全部资料.zarvo";
            outcome(library.transfer(QUrl::fromLocalFile(package), files(), false));
            // No fault is set yet, so this package must be written without any failure; the rest
            // of the row restores from it.
            QVERIFY(!failure);
            // The third slice is queued and linked in the book after packing, so live data and
            // package differ: 3 entries against 2. The set-aside copy and the restored data can
            // then be told apart.
            const QUuid added = f->importToLibrary({f->makeSlice("丙.3mf", 1, 300)}).front();
            QVERIFY(queueSlice(added));
            auto changed = f->workspace->production().change(f->user, [added](ProductionBook& book) {
                book.products.push_back(productOf("盖子", added));
            });
            QVERIFY(AsyncTest::waitFor(changed) && !AsyncTest::failureOf(changed));
            const std::optional<SliceCatalog> before =
                onDisk<SliceCatalog>(files().library() + "/index.json");
            // Fails the account folder's sync once the previous data is
            // named as the set-aside copy.
            const QString home = files().home();
            // Syncs of the account folder succeed until a folder with the set-aside prefix appears
            // in it, which places the failure after the previous data has been renamed.
            failSyncs(home, [home] { return !QDir(home).entryList({"恢复前-*"}, QDir::Dirs).isEmpty(); });
            TransferPrompts prompts;
            // Answers yes with a future that is already finished, so the restore goes on without a
            // person. The result stays available through the future after the promise is
            // destroyed.
            prompts.confirmRestore = [] {
                QPromise<bool> confirmed;
                confirmed.start();
                confirmed.addResult(true);
                confirmed.finish();
                return confirmed.future();
            };
            f->workspace->setTransferPrompts(prompts);
            f->workspace->transfer(true, QUrl::fromLocalFile(package));
            // The restore runs through the workspace, so its end is seen from the workspace being
            // neither busy nor asking.
            QTRY_VERIFY_WITH_TIMEOUT(!f->workspace->busy() && !f->workspace->asking(), 20000);
            QVERIFY(f->idle());
            QVERIFY(f->workspace->showError());
            // The previous data is whole, under whichever name.
            const QStringList aside = QDir(home).entryList({"恢复前-*"}, QDir::Dirs);
            QCOMPARE(aside.size(), 1);
            QCOMPARE(onDisk<SliceCatalog>(home + "/" + aside.front() + "/Library/index.json"), before);
            QCOMPARE(missingNames(home + "/" + aside.front()), QStringList());
            // Two entries are the package's content; the live library had three. The restored data
            // is therefore in place although an error was shown.
            QCOMPARE(onDisk<SliceCatalog>(files().library() + "/index.json")->entries.size(), size_t(2));
        } else if (road == "carried older data") {
            // Older single-user data of a second account: its book links
            // the one slice of the older library.
            const AccountFiles other(QStringLiteral("bob"), f->root());
            SliceCatalog older;
            const SavedSlice slice = entry(slices[0]);
            // This slice was never moved into a category, so the older catalogue can hold it
            // without listing any.
            older.entries = {slice};
            const QString olderFiles = f->root() + "/Library/Files/" + Json::uuidText(slice.id);
            QVERIFY(QDir().mkpath(olderFiles));
            QVERIFY(
                QFile::copy(files().library() + "/Files/" + Json::uuidText(slice.id) + "/" + slice.filename,
                            olderFiles + "/" + slice.filename));
            FileHelpers::writeAtomically(f->root() + "/Library/index.json", older.encoded());
            ProductionBook book;
            book.products = {productOf("底座", slice.id)};
            QVERIFY(QDir().mkpath(f->root() + "/Production"));
            const QString olderBook = f->root() + "/Production/" + other.key() + ".json";
            FileHelpers::writeAtomically(olderBook, Json::encodeDocument(book));
            const QString otherCurrent = other.current();
            // Made in advance so that failSyncs can resolve the path; the fault itself starts once
            // the current folder exists inside it.
            QVERIFY(QDir().mkpath(other.home()));
            failSyncs(other.home(), [otherCurrent] { return QFileInfo::exists(otherCurrent); });
            // Here the failure arrives as an exception thrown by the call itself, not through a
            // future, so it is caught by hand.
            try {
                other.prepare(true, [](std::function<void()> work) { work(); });
            } catch (...) {
                failure = std::current_exception();
            }
            QVERIFY(failure);
            // Whatever stands at "Current" is whole; the older data is
            // untouched and carried at the next opening.
            QCOMPARE(missingNames(otherCurrent), QStringList());
            // The source must survive the failed attempt unchanged, because the second prepare
            // below carries the data from it again if needed.
            QCOMPARE(onDisk<ProductionBook>(olderBook), std::optional(book));
            Durable::setFault({});
            // With the fault gone the same call must succeed, and the book it leaves in the
            // current folder must equal the older one.
            QVERIFY(other.prepare(true, [](std::function<void()> work) { work(); }));
            QCOMPARE(onDisk<ProductionBook>(otherCurrent + "/products.json"), std::optional(book));
            QCOMPARE(missingNames(otherCurrent), QStringList());
        } else {
            QFAIL("unknown road");
        }
        // Lifted before the shared checks. They look at the first account in all rows, including
        // those that worked on a second one, whose work must leave the first intact.
        Durable::setFault({});

        const QStringList missing = missingNames(current);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
        const QStringList apart = memoryApart();
        QVERIFY2(apart.isEmpty(), qPrintable("memory apart from the disk: " + apart.join(", ")));
    }
};

// Supplies main for the test program. The class with Q_OBJECT is defined in a source file, so its
// generated moc code has to be included after the definition.
QTEST_MAIN(PublishedFilesTest)
#include "tst_publishedfiles.moc"
