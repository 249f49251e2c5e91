/*
 * Drives SliceLibrary and SliceCatalogStore against real files in temporary folders, and checks
 * the catalogues they return, the contents of index.json and the message and passing flag of each
 * PlateError caught. Most tests start from a fixture that writes an index with labelled entries
 * before a library opens it, and the row-driven ones take their cases from a slot of the same name
 * ending in _data. Trouble is provoked through mode bits, injected faults or a scripted unzip.
 * Such a state is lifted before the checks, since a failing check leaves the test function at once
 * and would otherwise carry the trouble into later tests or the removal of the folder.
 */
#include "composer/archive.h"
#include "composer/platerror.h"
#include "data/filehelpers.h"
#include "data/slicecatalogstore.h"
#include "data/slicelibrary.h"
#include "support/asynctest.h"
#include "support/testsupport.h"
#include "support/threemfbuilder.h"

#include <QtTest>

#include <cerrno>

#include <sys/stat.h>

namespace {

// A library with categories K1, K2 and entries A (pinned), B, C (pinned), D
// in K1, E in K2 and F unclassified, in that order.
struct LibraryFixture {
    // Has to stay ahead of root: members are initialised in declaration order and root is built
    // from dir.path(). The whole tree goes when the fixture does.
    QTemporaryDir dir;
    QString root = dir.path() + "/Current/Library";
    QMap<QString, QUuid> ids; // labels of entries and categories
    SliceCatalog catalog;

    // Writes the index and nothing else. No entry has a stored file or a folder under "Files" yet,
    // so a test that needs one creates it under the id it gets from id().
    LibraryFixture() {
        for (const char* name : {"K1", "K2"}) {
            ids[name] = QUuid::createUuid();
            catalog.categories.push_back({ids[name], name});
        }
        struct Row {
            const char* label;
            const char* category;
            std::optional<bool> pinned;
        };
        for (const Row& row : {Row{"A", "K1", true}, Row{"B", "K1", {}}, Row{"C", "K1", true},
                               Row{"D", "K1", {}}, Row{"E", "K2", {}}, Row{"F", "", {}}}) {
            SavedSlice entry;
            entry.id = ids[row.label] = QUuid::createUuid();
            // A row with an empty category keeps categoryID unset. Looking the empty label up in
            // ids would insert a null id and make the entry look classified.
            if (*row.category)
                entry.categoryID = ids[row.category];
            entry.filename = QString(row.label) + ".3mf";
            // The digest is taken from the label, so it does not match the "slice" or "PK" bytes
            // that tests later store for an entry.
            entry.fingerprint = FileHelpers::sha256(row.label);
            // Three states matter here: true, false and never set. The rows use only true and
            // unset; false appears once a pin is toggled off.
            entry.pinned = row.pinned;
            catalog.entries.push_back(entry);
        }
        QDir().mkpath(root);
        FileHelpers::writeAtomically(root + "/index.json", catalog.encoded());
    }

    // A label the fixture does not know, such as "X", gives a fixed non-null id that no entry or
    // category carries. This is how the step lists below reach the paths for unknown entries and
    // unknown categories.
    QUuid id(const QString& label) const {
        return ids.value(label, QUuid(QStringLiteral("{00000000-0000-4000-8000-000000000001}")));
    }

    // "A*@K1 B@K1 ...": entries in order, "*" pinned, "~" unpinned again,
    // "@" and the category.
    QString describe(const SliceCatalog& value) const {
        QStringList parts;
        for (const SavedSlice& entry : value.entries) {
            QString part = entry.name();
            // The outer test asks whether a value is present, the inner one reads it. An entry
            // whose pin was never set gets no sign, so "A" and "A~" stay distinguishable.
            if (entry.pinned)
                part += *entry.pinned ? "*" : "~";
            if (entry.categoryID) {
                // A category id that the catalogue no longer lists prints as "@?", so a removal
                // that left a dangling reference would show up in the compared text.
                const SliceCategory* category = value.category(*entry.categoryID);
                part += "@" + (category ? category->name : QString("?"));
            }
            parts << part;
        }
        return parts.join(' ');
    }
};

// The fixture as describe() prints it before any change. Rows that expect no effect compare
// against this same text, so it must follow any change to the fixture's rows.
const QString initial = "A*@K1 B@K1 C*@K1 D@K1 E@K2 F";

} // namespace

// Qt Test calls each private slot, and one with a _data partner once per row. There is no shared
// setup, so every call builds its own folder and library and no row depends on an earlier one.
class SliceLibraryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstReadWritesAnEmptyCatalogue() {
        QTemporaryDir dir;
        SliceLibrary library(dir.path() + "/Current/Library");
        // The library folder does not exist yet at this point; reading must create it along with
        // the index.
        QCOMPARE(library.read(), SliceCatalog());
        const QJsonObject object = QJsonDocument::fromJson(FileHelpers::readAll(library.index())).object();
        // The raw JSON is checked rather than a decoded catalogue, so that both keys must really
        // be in the file. QJsonObject returns its keys sorted, which makes the comparison
        // independent of the order in which they were written.
        QCOMPARE(object.keys(), (QStringList{"categories", "entries"}));
        QVERIFY(object["categories"].toArray().isEmpty() && object["entries"].toArray().isEmpty());
    }

    void unflaggedCatalogueIsReadWithoutRewriting() {
        LibraryFixture f;
        // An equivalent document in another layout must stay byte for byte.
        const QByteArray indented = Json::encodeDocument(f.catalog, QJsonDocument::Indented);
        FileHelpers::writeAtomically(f.root + "/index.json", indented);
        SliceLibrary library(f.root);
        QCOMPARE(library.read(), f.catalog);
        QCOMPARE(FileHelpers::readAll(library.index()), indented);
        // A successful read leaves the catalogue cached, the counterpart of the failed reads
        // below, after which catalog() is empty.
        QVERIFY(library.catalog());
    }

    // Opening the library tidies what an interrupted import left under
    // "Files": only a folder no entry names that is marked as work in hand,
    // or empty. An entry's folder keeps everything but a marker; anything
    // else unknown stays as it is.
    void leftoverEntryFolders_data() {
        // The test takes these texts apart: the start "marked" asks for a marker and the end
        // "entry" for the folder of entry B, so "marked entry" asks for both. A new row has to be
        // worded with that in mind; "unmarked" works because it does not start with "marked".
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        QTest::newRow("marked, no entry") << "marked" << true;
        QTest::newRow("empty, no entry") << "empty" << true;
        QTest::newRow("marked, an entry's folder") << "marked entry" << false;
        QTest::newRow("an entry's folder") << "entry" << false;
        QTest::newRow("unmarked, no entry") << "unmarked" << false;
        QTest::newRow("marked, not named by a UUID") << "marked other name" << false;
        QTest::newRow("link to a marked folder") << "link" << false;
    }

    void leftoverEntryFolders() {
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        LibraryFixture f;
        const QString marker = "/" + QString::fromLatin1(AccountFiles::unfinishedMarker);
        const bool entry = kind.endsWith("entry");
        // B's id is named by the index, while a fresh UUID belongs to no entry. "Notes" is no UUID
        // at all, which must protect even a marked folder.
        QString name = Json::uuidText(entry ? f.id("B") : QUuid::createUuid());
        if (kind == "marked other name")
            name = "Notes";
        const QString folder = f.root + "/Files/" + name;
        const QString outside = f.dir.path() + "/elsewhere";
        if (kind == "link") {
            FileHelpers::makeFolders(outside);
            TestSupport::markUnfinished(outside);
            FileHelpers::makeFolders(f.root + "/Files");
            // The link carries a proper UUID name and its target carries the marker, so a check
            // that followed links would take it for leftover work. Both the link and the marker
            // outside the library have to survive.
            QVERIFY(QFile::link(outside, folder));
        } else {
            FileHelpers::makeFolders(folder);
            if (kind != "empty")
                FileHelpers::writeAtomically(folder + "/B.3mf", "slice");
            if (kind.startsWith("marked"))
                TestSupport::markUnfinished(folder);
        }

        SliceLibrary library(f.root);
        // Reading is what sets off the tidying, and it must return the catalogue unchanged
        // whatever lay under "Files".
        QCOMPARE(library.read(), f.catalog);
        QCOMPARE(FileHelpers::look(folder).there(), !removed);
        if (removed)
            return;
        if (kind == "link") {
            QVERIFY(FileHelpers::look(outside + marker).there());
        } else {
            QCOMPARE(FileHelpers::readAll(folder + "/B.3mf"), QByteArray("slice"));
            // The marker is expected to last only in the "Notes" folder. From "marked entry" it
            // must have been taken away, and the "entry" and "unmarked" rows never had one.
            QCOMPARE(FileHelpers::look(folder + marker).there(), kind == "marked other name");
        }
    }

    // Without its catalogue the library cannot tell an entry's folder whose
    // import ended before its marker went from work left in hand: nothing
    // under "Files" is removed, not even an empty folder.
    void missingCatalogueRemovesNothing() {
        LibraryFixture f;
        const QString marker = "/" + QString::fromLatin1(AccountFiles::unfinishedMarker);
        const QString entry = f.root + "/Files/" + Json::uuidText(f.id("B"));
        FileHelpers::makeFolders(entry);
        FileHelpers::writeAtomically(entry + "/B.3mf", "slice");
        // With the index in place this folder would lose its marker, and the empty one made below
        // would be removed, as the rows of leftoverEntryFolders show. Here both must stay exactly
        // as they are.
        TestSupport::markUnfinished(entry);
        const QString empty = f.root + "/Files/" + Json::uuidText(QUuid::createUuid());
        FileHelpers::makeFolders(empty);
        QVERIFY(QFile::remove(f.root + "/index.json"));

        SliceLibrary library(f.root);
        QCOMPARE(library.read(), SliceCatalog());
        QCOMPARE(FileHelpers::readAll(entry + "/B.3mf"), QByteArray("slice"));
        QVERIFY(FileHelpers::look(entry + marker).there());
        QVERIFY(FileHelpers::look(empty).there());
    }

    // An index written because none was found never names what the library
    // already held: neither a second reading nor a change made in between
    // takes the entry's folder for work an import left behind.
    void missingCatalogueIsNoCatalogueRead_data() {
        QTest::addColumn<bool>("change");
        QTest::newRow("read again") << false;
        QTest::newRow("changed in between") << true;
    }

    void missingCatalogueIsNoCatalogueRead() {
        QFETCH(bool, change);
        LibraryFixture f;
        const QString entry = f.root + "/Files/" + Json::uuidText(f.id("B"));
        FileHelpers::makeFolders(entry);
        FileHelpers::writeAtomically(entry + "/B.3mf", "slice");
        TestSupport::markUnfinished(entry);
        QVERIFY(QFile::remove(f.root + "/index.json"));

        {
            // The inner scope ends this library and its cache, so the ones opened afterwards have
            // to work from the index it wrote.
            SliceLibrary first(f.root);
            QCOMPARE(first.read(), SliceCatalog());
            if (change)
                QCOMPARE(first.saveCategory(std::nullopt, "新分类").first.categories.size(), size_t(1));
        }
        // Each round opens a new library on the same folder. The second round matters because the
        // first reading might itself write something that changes what the next one takes for
        // leftovers.
        for (int reading = 0; reading < 2; ++reading) {
            SliceLibrary next(f.root);
            // The count is 0 or 1 and never the fixture's two categories, because K1 and K2 went
            // with the deleted index.
            QCOMPARE(next.read().categories.size(), size_t(change ? 1 : 0));
            QVERIFY2(FileHelpers::look(entry + "/B.3mf").there(), "the entry's file was removed");
            QCOMPARE(FileHelpers::readAll(entry + "/B.3mf"), QByteArray("slice"));
        }
    }

    void unreadableIndexIsKeptAndNotCached() {
        QTemporaryDir dir;
        SliceLibrary library(dir.path());
        // This is well-formed JSON whose one entry holds nothing but an id, so the refusal comes
        // from the content of the catalogue and not from its syntax.
        const QByteArray broken =
            R"({"categories":[],"entries":[{"id":"0B0C3F4E-1111-4222-8333-944455556666"}]})";
        FileHelpers::writeAtomically(library.index(), broken);
        // The second attempt shows that the first failure was not remembered as an empty
        // catalogue, which would make this read succeed.
        for (int attempt = 0; attempt < 2; ++attempt)
            QVERIFY_THROWS_EXCEPTION(PlateError, library.read());
        QVERIFY(!library.catalog());
        QCOMPARE(FileHelpers::readAll(library.index()), broken);
    }

    void flaggedEntriesAreConfirmed_data() {
        QTest::addColumn<QString>("file");    // stored file content; empty: missing
        QTest::addColumn<bool>("looked");     // whether the stored file can be looked at
        QTest::addColumn<QString>("message"); // empty: confirmed; %1: the stored file
        QTest::newRow("matching") << "bytes" << true << "";
        QTest::newRow("missing") << "" << true << "找不到预置切片 甲.3mf。";
        QTest::newRow("other digest") << "other" << true << "预置切片备份校验失败。";
        // A copy that cannot be looked at for the moment is no missing one:
        // the read fails, passing, and the flag stays.
        QTest::newRow("not looked at")
            << "bytes" << false
            << "无法读取预置切片 %1：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。";
    }

    // Reading an index with a bundled entry compares the stored copy with the fingerprint. On
    // success the flag is cleared and the index rewritten; on failure the error is thrown and the
    // index keeps its bytes.
    void flaggedEntriesAreConfirmed() {
        QFETCH(QString, file);
        QFETCH(bool, looked);
        QFETCH(QString, message);
        QTemporaryDir dir;
        SliceLibrary library(dir.path());
        SavedSlice entry;
        entry.id = QUuid::createUuid();
        entry.filename = "甲.3mf";
        entry.bundled = true;
        // Digest of the text "bytes": the rows that store exactly this match it, and the one that
        // stores "other" does not.
        entry.fingerprint = FileHelpers::sha256("bytes");
        const SliceCatalog flagged{{}, {entry}};
        FileHelpers::writeAtomically(library.index(), flagged.encoded());
        const QString stored = library.storedFolder(entry.id) + "/甲.3mf";
        if (!file.isEmpty()) {
            QDir().mkpath(library.storedFolder(entry.id));
            FileHelpers::writeAtomically(stored, file.toUtf8());
        }
        // The fault hits only a Look at this one path; returning 0 lets every other call through.
        // The path is captured by value because the handler is kept beyond this statement.
        if (!looked)
            FileHelpers::setFault([stored](FileHelpers::Call call, const QString& path) {
                return call == FileHelpers::Call::Look && path == stored ? EIO : 0;
            });
        std::optional<PlateError> failure;
        std::optional<SliceCatalog> read;
        try {
            read = library.read();
        } catch (const PlateError& error) {
            failure = error;
        }
        // The handler is not tied to this library, so it is taken off before the first check. A
        // failing check would return early and leave the fault active for the following tests.
        FileHelpers::setFault({});
        if (message.isEmpty()) {
            QVERIFY(read);
            QVERIFY(!read->entries.front().bundled);
            // The file must already hold the confirmed state, so a later reading finds no flag
            // left to check.
            QCOMPARE(Json::decodeDocument<SliceCatalog>(FileHelpers::readAll(library.index())), *read);
            return;
        }
        QVERIFY(failure);
        // Only the row with the failed look has a %1 to fill. The other messages are compared as
        // they stand, since arg() on a text without a place marker prints a warning.
        QCOMPARE(failure->message(), looked ? message : message.arg(stored));
        QCOMPARE(failure->isPassing(), !looked);
        QVERIFY(!library.catalog());
        QCOMPARE(FileHelpers::readAll(library.index()), flagged.encoded());
    }

    void operations_data() {
        // A step is a verb and its arguments, parted by single spaces: "reorder entry offset cat"
        // or "all", "move entry category", "pin entry", "remove category" and "category
        // existing-one new-name". A "-" means no category, which for the last verb adds a new one.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("expected"); // the catalogue after the steps
        // Speaks for the whole sequence: in the row for the fourth pin, "pin B" writes the index
        // although the later "pin D" is refused.
        QTest::addColumn<bool>("written");     // whether index.json was rewritten
        QTest::addColumn<QString>("message");  // error of the last step

        const QString same = initial;
        // Pinned and unpinned entries are ordered apart. The unpinned ones of K1 are B and D, so D
        // trades places with B: positions 1 and 3 swap, and the pinned C at position 2 does not
        // move.
        QTest::newRow("reorder D up")
            << QStringList{"reorder D -1 cat"} << "A*@K1 D@K1 C*@K1 B@K1 E@K2 F" << true << "";
        // After the first step the order is A D C B. A then trades with C, the next pinned entry
        // of K1, and passes over the unpinned D, which gives C D A B.
        QTest::newRow("reorder example") << QStringList{"reorder D -1 cat", "reorder A +1 cat"}
                                         << "C*@K1 D@K1 A*@K1 B@K1 E@K2 F" << true << "";
        QTest::newRow("first pinned cannot go up") << QStringList{"reorder A -1 cat"} << same << false << "";
        QTest::newRow("offset two") << QStringList{"reorder B +2 cat"} << same << false << "";
        QTest::newRow("unknown entry") << QStringList{"reorder X +1 cat"} << same << false << "";
        QTest::newRow("last of its category") << QStringList{"reorder D +1 cat"} << same << false << "";
        // Without the limit to one category the next unpinned entry after D is E, so those two
        // swap. D keeps its own category K1.
        QTest::newRow("across categories")
            << QStringList{"reorder D +1 all"} << "A*@K1 B@K1 C*@K1 E@K2 D@K1 F" << true << "";
        QTest::newRow("move within keeps pin") << QStringList{"move A K1"} << same << false << "";
        // Moving to another category unsets the pin instead of storing false, hence "A" and not
        // "A~". Compare the row that unpins A in place.
        QTest::newRow("move drops pin")
            << QStringList{"move A K2"} << "A@K2 B@K1 C*@K1 D@K1 E@K2 F" << true << "";
        QTest::newRow("move to unclassified")
            << QStringList{"move C -"} << "A*@K1 B@K1 C D@K1 E@K2 F" << true << "";
        QTest::newRow("move to unknown category")
            << QStringList{"move A X"} << same << false << "找不到这份切片或目标分类。";
        QTest::newRow("move unknown entry")
            << QStringList{"move X K1"} << same << false << "找不到这份切片或目标分类。";
        QTest::newRow("third pin") << QStringList{"pin B"} << "A*@K1 B*@K1 C*@K1 D@K1 E@K2 F" << true << "";
        // A and C are pinned from the start, so "pin B" fills K1's three places and "pin D" is the
        // fourth. The refusal must leave the result of the first step untouched.
        QTest::newRow("fourth pin refused")
            << QStringList{"pin B", "pin D"} << "A*@K1 B*@K1 C*@K1 D@K1 E@K2 F" << true
            << "每个分类最多置顶 3 份切片，请先取消其中一份。";
        // F has no category. K1 is already full with A, B and C, yet F can be pinned, because
        // entries without a category are counted as a group of their own.
        QTest::newRow("unclassified group counts apart")
            << QStringList{"pin B", "pin F"} << "A*@K1 B*@K1 C*@K1 D@K1 E@K2 F*" << true << "";
        QTest::newRow("unpin gives false")
            << QStringList{"pin A"} << "A~@K1 B@K1 C*@K1 D@K1 E@K2 F" << true << "";
        QTest::newRow("pin unknown") << QStringList{"pin X"} << same << false << "切片库中找不到这份切片。";
        // The entries of a removed category stay in the catalogue and keep their order, but lose
        // both the category and the pin. E in K2 is unaffected.
        QTest::newRow("remove category") << QStringList{"remove K1"} << "A B C D E@K2 F" << true << "";
        QTest::newRow("remove unknown category") << QStringList{"remove X"} << same << false << "";
        // describe() shows categories only through their entries, so a new empty one leaves the
        // text as it was. That it was stored is seen from the rewritten index.
        QTest::newRow("add category") << QStringList{"category - K3"} << same << true << "";
        QTest::newRow("rename category to same name") << QStringList{"category K1 K1"} << same << false << "";
        // "k2" collides with "K2": names of categories are compared without regard to case.
        QTest::newRow("duplicate category")
            << QStringList{"category - k2"} << same << false << "已有同名分类。";
    }

    void operations() {
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        QFETCH(bool, written);
        QFETCH(QString, message);
        LibraryFixture f;
        SliceLibrary library(f.root);
        // This read fills the cache, which the steps then work on. Once the index is deleted, a
        // library that went back to the disk would find no entries and the final text would not
        // match.
        QCOMPARE(f.describe(library.read()), initial);
        // From here on only a write can bring the file back.
        QVERIFY(QFile::remove(library.index()));

        QString error;
        for (const QString& step : std::as_const(steps)) {
            const QStringList w = step.split(' ');
            auto category = [&](const QString& label) {
                return label == "-" ? std::optional<QUuid>() : std::optional<QUuid>(f.id(label));
            };
            // Cleared for each step, so an error from an earlier step is not reported; only the
            // last one's outcome is compared.
            error.clear();
            try {
                if (w[0] == "reorder")
                    library.reorder(f.id(w[1]), w[2].toInt(), w[3] == "cat");
                else if (w[0] == "move")
                    library.move(f.id(w[1]), category(w[2]));
                else if (w[0] == "pin")
                    library.togglePin(f.id(w[1]));
                else if (w[0] == "remove")
                    library.removeCategory(f.id(w[1]));
                else if (w[0] == "category")
                    library.saveCategory(category(w[1]), w[2]);
            } catch (const PlateError& e) {
                error = e.message();
            }
        }
        QCOMPARE(error, message);
        // Answered from the cache. It must not recreate the missing index, or the next check would
        // see a file in the rows where no step wrote one.
        const SliceCatalog after = library.read();
        QCOMPARE(f.describe(after), expected);
        QCOMPARE(QFileInfo::exists(library.index()), written);
        if (written)
            QCOMPARE(Json::decodeDocument<SliceCatalog>(FileHelpers::readAll(library.index())), after);
    }

    void renameEntry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored"); // empty: refused
        const QString refused = "";
        QTest::newRow("trimmed") << "  新名字 "
                                 << "新名字";
        QTest::newRow("120 characters") << QString(120, 'x') << QString(120, 'x');
        QTest::newRow("121 characters") << QString(121, 'x') << refused;
        // The thumb and its skin tone are two code points and four UTF-16 units, so 120 of them
        // make 480 units. Accepting them shows that the limit counts characters as a reader sees
        // them and not QString::size().
        QTest::newRow("120 emoji sequences")
            << QString("👍🏽").repeated(120) << QString("👍🏽").repeated(120);
        QTest::newRow("121 emoji sequences") << QString("👍🏽").repeated(121) << refused;
        QTest::newRow("slash") << "a/b" << refused;
        QTest::newRow("colon") << "a:b" << refused;
        QTest::newRow("tab") << "a\tb" << refused;
        // U+200B is a zero-width space. It cannot be seen, so the name would look just like "ab".
        QTest::newRow("format character") << QString("a") + QChar(0x200B) + "b" << refused;
        QTest::newRow("only blanks") << "   " << refused;
        // The test renames B, so this gives B the name that entry A already shows. Two entries may
        // share a name.
        QTest::newRow("file's own name") << "A"
                                         << "A";
    }

    void renameEntry() {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        LibraryFixture f;
        SliceLibrary library(f.root);
        // Both outcomes check the row's expectation: a name accepted where a refusal was due fails
        // on the first check inside the try, and an unexpected refusal on the first one in the
        // handler.
        try {
            const SliceCatalog after = library.rename(f.id("B"), name);
            QVERIFY(!stored.isEmpty());
            QCOMPARE(after.entry(f.id("B"))->customName, std::optional<QString>(stored));
        } catch (const PlateError& error) {
            QVERIFY(stored.isEmpty());
            QCOMPARE(error.message(), QString("切片名称需要 1–120 个字符，且不能含路径符号。"));
            // After a refusal the entry must still have no custom name at all, not an empty one.
            QVERIFY(!library.read().entry(f.id("B"))->customName);
        }
    }

    void renameChecksTheNameBeforeReading() {
        QTemporaryDir dir;
        SliceLibrary library(dir.path());
        // With an index that cannot be parsed, whatever needs the catalogue fails. A bad name must
        // still produce the message about names, which proves that the name is checked before the
        // file is read.
        FileHelpers::writeAtomically(library.index(), "not json");
        QVERIFY_THROWS_EXCEPTION(PlateError, library.rename(QUuid::createUuid(), "ok"));
        try {
            library.rename(QUuid::createUuid(), "a/b");
            QFAIL("accepted");
        } catch (const PlateError& error) {
            QCOMPARE(error.message(), QString("切片名称需要 1–120 个字符，且不能含路径符号。"));
        }
        // With a readable index and a valid name, the unknown id is what remains to be refused,
        // and it has its own message.
        LibraryFixture f;
        SliceLibrary other(f.root);
        try {
            other.rename(QUuid::createUuid(), "ok");
            QFAIL("accepted");
        } catch (const PlateError& error) {
            QCOMPARE(error.message(), QString("切片库中找不到这份切片。"));
        }
    }

    void failedWriteKeepsCacheAndFile() {
        LibraryFixture f;
        SliceLibrary library(f.root);
        library.read();
        // A folder where the document should be makes the atomic write fail.
        QVERIFY(QFile::remove(library.index()));
        QVERIFY(QDir().mkpath(library.index()));
        QVERIFY_THROWS_EXCEPTION(PlateError, library.togglePin(f.id("B")));
        // The cache must not run ahead of the disk: B's pin was never stored, so it must not
        // appear in memory either.
        QCOMPARE(*library.catalog(), f.catalog);
        // This succeeds only because it is served from the cache; the index path is still a
        // folder.
        QCOMPARE(library.read(), f.catalog);
        QVERIFY(QFileInfo(library.index()).isDir());
    }

    // A stored file that is gone, or is no file, or was read whole and
    // refused, is refused for good; one that cannot be read for the moment,
    // also when unzip failed while reading it, says so and is marked
    // passing, so that whoever asked does not take the entry for lost.
    void loadFailuresTellPassingFromGone_data() {
        // "slice" stands for a real archive; the other words name the state in which the stored
        // file is left. Where a script is given, the file itself is fine and the trouble comes
        // from unzip.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("script"); // of a stand-in for unzip's listing
        QTest::addColumn<int>("readError");  // of the reading through
        QTest::addColumn<bool>("passing");
        QTest::addColumn<QString>("message");
        const QString gone = "找不到切片库中的源文件。";
        const QString denied = "无法读取切片 B.3mf：当前用户没有读写它的权限。";
        QTest::newRow("file removed") << "removed" << QString() << 0 << false << gone;
        QTest::newRow("a folder in its place") << "folder" << QString() << 0 << false << gone;
        QTest::newRow("file unreadable") << "unreadable file" << QString() << 0 << true << denied;
        QTest::newRow("its folder unreadable") << "unreadable folder" << QString() << 0 << true << denied;
        QTest::newRow("damaged") << "damaged" << QString() << 0 << false
                                 << "读取或打包 3MF 失败（unzip 9）。";
        // Exit code 9 is also what the damaged row reports. The difference is the read error: if
        // the file cannot be read through either, the disk is blamed and the failure passes,
        // whereas a readable file is refused for good.
        QTest::newRow("I/O error inside unzip")
            << "slice"
            << "exit 9" << EIO << true
            << "无法读取切片 B.3mf：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。";
        // The shell kills itself, so the process ends by a signal and has no exit code to
        // interpret.
        QTest::newRow("unzip killed")
            << "slice"
            << "kill -9 $$" << 0 << true << "无法读取切片 B.3mf：读取它的 unzip 被中止（信号 9）。";
        // unzip uses exit code 4 for memory it could not get, which says nothing about the
        // archive.
        QTest::newRow("unzip out of memory") << "slice"
                                             << "exit 4" << 0 << true << "无法读取切片 B.3mf：内存不足。";
        // Success without any output is not taken for an empty archive. The listing counts as lost
        // on its way, and the failure as passing.
        QTest::newRow("listing lost")
            << "slice"
            << "exit 0" << 0 << true << "无法读取切片 B.3mf：unzip 列出的文件目录没有完整传回本程序。";
    }

    void loadFailuresTellPassingFromGone() {
        QFETCH(QString, what);
        QFETCH(QString, script);
        QFETCH(int, readError);
        QFETCH(bool, passing);
        QFETCH(QString, message);
        LibraryFixture f;
        SliceLibrary library(f.root);
        const QString folder = library.storedFolder(f.id("B"));
        const QString file = folder + "/B.3mf";
        QVERIFY(QDir().mkpath(folder));
        if (what == "folder") {
            QVERIFY(QDir().mkpath(file));
        } else if (what == "slice") {
            ThreeMf::Builder().plate(ThreeMf::PlateSpec::generated(1)).write(file);
        } else if (what == "damaged") {
            // Begins with the letters of a zip signature but has no archive structure, so the real
            // unzip rejects it.
            FileHelpers::writeAtomically(file, "PK not an archive");
        } else if (what != "removed") {
            FileHelpers::writeAtomically(file, "PK");
            // The two remaining kinds differ in what is closed: mode 0 on the file stops it being
            // opened, mode 0 on the folder stops the file being reached. Both must give the same
            // message.
            QCOMPARE(::chmod(QFile::encodeName(what == "unreadable file" ? file : folder).constData(), 0), 0);
        }
        std::optional<PlateError> failure;
        {
            // The block limits how long the closed permissions and the scripted unzip are in
            // force. Both objects end with it, so the last load of this test runs the ordinary
            // unzip.
            const TestSupport::PermissionsHold permissions;
            std::optional<TestSupport::FailingUnzip> unzip;
            // Set up only for rows with a script; the others meet the real program.
            if (!script.isEmpty())
                unzip.emplace("-Z", script, readError);
            try {
                library.loadPlates(f.id("B"));
            } catch (const PlateError& error) {
                failure = error;
            }
        }
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        // Catches the case in which loadPlates() returned normally, since nothing would then have
        // been stored in failure.
        QVERIFY(failure);
        QCOMPARE(failure->message(), message);
        QCOMPARE(failure->isPassing(), passing);
        // Once the file reads again, so does the entry: a passing failure
        // left nothing behind in the cache.
        if (what == "slice")
            QCOMPARE(library.loadPlates(f.id("B")).size(), size_t(1));
    }

    // A folder on a slice's path that cannot be read while the path is
    // resolved (its readlink fails) says the step and the folder, never
    // the bare reason; the same slice reads once the folder does.
    void unresolvedPathSaysTheStepAndTheFolder_data() {
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("failing"); // "library", or the folder outside it
        QTest::newRow("load, Library") << "load"
                                       << "library";
        QTest::newRow("load, Current") << "load"
                                       << "current";
        QTest::newRow("import, the stored copy") << "import"
                                                 << "library";
        QTest::newRow("import, the chosen file") << "import"
                                                 << "outside";
        QTest::newRow("inspection") << "inspect"
                                    << "outside";
    }

    // The same three steps serve every road: run it with the fault in place, check how the error
    // is told, then run it again without the fault on the same library.
    void unresolvedPathSaysTheStepAndTheFolder() {
        QFETCH(QString, road);
        QFETCH(QString, failing);
        LibraryFixture f;
        SliceLibrary library(f.root);
        const QString chosen = f.dir.path() + "/in/b.3mf";
        QDir().mkpath(f.dir.path() + "/in");
        ThreeMf::Builder().plate(ThreeMf::PlateSpec::generated(1)).write(chosen);
        const QString stored = library.storedFolder(f.id("B")) + "/B.3mf";
        QDir().mkpath(QFileInfo(stored).path());
        // Gives entry B a stored copy for the load. The import uses its own entry, so the messages
        // name "B.3mf" for one and "b.3mf" for the other.
        QVERIFY(QFile::copy(chosen, stored));
        const QString folder = failing == "library"   ? f.root
                               : failing == "current" ? f.dir.path() + "/Current"
                                                      : f.dir.path() + "/in";
        // Reduces three different results to one text: the number of plates or added files on
        // success, or the rejections of an import. An undisturbed run gives "1" on each road.
        const auto attempt = [&]() -> QString {
            if (road == "load")
                return QString::number(library.loadPlates(f.id("B")).size());
            if (road == "inspect")
                return QString::number(
                    library.inspectProductSlice(QUrl::fromLocalFile(chosen)).plates.size());
            const CatalogImport result =
                library.importFiles({QUrl::fromLocalFile(chosen)}, false, std::nullopt, std::nullopt);
            return result.rejected.isEmpty() ? QString::number(result.added) : result.rejected.join('|');
        };
        std::optional<PlateError> failure;
        QString answer;
        {
            // The slash after the folder limits the fault to paths below it, so the folder itself
            // and neighbours that merely begin with the same name resolve. With Current as the
            // folder, everything inside the library is hit.
            Archive::setResolveFault(
                [folder](const QString& path) { return path.startsWith(folder + "/") ? EIO : 0; });
            // Lifts the fault also when attempt() throws something other than PlateError.
            const auto lifted = qScopeGuard([] { Archive::setResolveFault({}); });
            try {
                answer = attempt();
            } catch (const PlateError& error) {
                failure = error;
            }
        }
        const QString eio = "：磁盘读写出错（磁盘可能已损坏，或U盘、网络位置已断开）。";
        // The message names the library folder even when it is Current above it that fails, so
        // both load rows expect the same text.
        if (road == "load") {
            QVERIFY(failure);
            QCOMPARE(failure->message(), "无法读取切片库 " + f.root + " 中的切片 B.3mf" + eio);
            QVERIFY(failure->isPassing());
        } else if (road == "inspect") {
            QVERIFY(failure);
            QCOMPARE(failure->message(), "无法读取切片 " + chosen + eio);
            QVERIFY(failure->isPassing());
        } else {
            // An import does not throw for one bad file but lists it among the rejected. The text
            // tells which side failed: the library is named when the stored copy cannot be
            // resolved, and only the file when the chosen one cannot.
            QVERIFY(!failure);
            QCOMPARE(answer, "b.3mf · " +
                                 (failing == "library" ? "无法读取切片库 " + f.root + " 中的切片 b.3mf"
                                                       : QString("无法读取切片 b.3mf")) +
                                 eio);
        }
        // The fault is lifted and the library is the same object, so a remembered failure would
        // show here. For an import it also shows that the rejected try does not stop the file from
        // being added now.
        QCOMPARE(attempt(), QString("1"));
    }

    // An entry folder that cannot be made says where and why.
    void entryFolderThatCannotBeMadeSaysWhy() {
        LibraryFixture f;
        SliceLibrary library(f.root);
        const QString chosen = f.dir.path() + "/in/b.3mf";
        QDir().mkpath(f.dir.path() + "/in");
        ThreeMf::Builder().plate(ThreeMf::PlateSpec::generated(1)).write(chosen);
        const QString files = f.root + "/Files";
        QVERIFY(QDir().mkpath(files));
        // Mode 0500 still allows listing and entering "Files" but not creating anything in it, so
        // the failure comes when the entry's folder is made and not earlier.
        QCOMPARE(::chmod(QFile::encodeName(files).constData(), 0500), 0);
        CatalogImport result;
        {
            const TestSupport::PermissionsHold permissions;
            result = library.importFiles({QUrl::fromLocalFile(chosen)}, false, std::nullopt, std::nullopt);
        }
        // Restored before the results are checked, so that the temporary folder can be removed
        // even if a check fails.
        QCOMPARE(::chmod(QFile::encodeName(files).constData(), 0700), 0);
        QCOMPARE(result.rejected,
                 QStringList{"b.3mf · 无法在 " + files + " 中新建文件夹：当前用户没有读写它的权限。"});
        // The file appears among the rejected and must not be counted as added too.
        QCOMPARE(result.added, 0);
    }

    // A library whose folder cannot be looked into for the moment is no
    // missing one: the read fails, passing, and nothing takes the place of
    // its index, which reads again once the folder does.
    void unreadableLibraryIsNoEmptyOne_data() {
        QTest::addColumn<QString>("closed"); // the folder made unreadable
        QTest::newRow("Library") << "";
        QTest::newRow("Files, without an index") << "/Files";
    }

    void unreadableLibraryIsNoEmptyOne() {
        QFETCH(QString, closed);
        LibraryFixture f;
        SliceLibrary library(f.root);
        const QString folder = library.storedFolder(f.id("B"));
        QVERIFY(QDir().mkpath(folder));
        FileHelpers::writeAtomically(folder + "/B.3mf", "PK");
        // Taken while the folder is still open, to compare with what is there after the failed
        // read.
        const QByteArray index = FileHelpers::readAll(library.index());
        // Without an index, a read would normally return an empty catalogue and write one. A
        // "Files" folder that cannot be looked into must prevent that.
        if (!closed.isEmpty())
            QVERIFY(QFile::remove(library.index()));
        const QByteArray path = QFile::encodeName(f.root + closed);
        QCOMPARE(::chmod(path.constData(), 0), 0);
        std::optional<PlateError> failure;
        {
            const TestSupport::PermissionsHold permissions;
            try {
                library.read();
            } catch (const PlateError& error) {
                failure = error;
            }
        }
        // Has to come before the checks below: with the folder still closed they could not look at
        // the index or at B's file.
        QCOMPARE(::chmod(path.constData(), 0700), 0);
        QVERIFY(failure);
        // The index is named when it is what could not be looked at.
        QCOMPARE(failure->message(),
                 (closed.isEmpty() ? "无法读取切片库目录 " + library.index() : "无法读取切片库 " + f.root) +
                     "：当前用户没有读写它的权限。");
        QVERIFY(failure->isPassing());
        // The index exists afterwards only where it existed before. In the row without one, the
        // failed read must not have written a new one.
        QCOMPARE(FileHelpers::look(library.index()).there(), closed.isEmpty());
        if (closed.isEmpty())
            QCOMPARE(FileHelpers::readAll(library.index()), index);
        QVERIFY(QFileInfo::exists(folder + "/B.3mf"));
    }

    // A library folder that cannot be made says which and why, and nothing
    // is saved.
    void libraryFolderThatCannotBeMadeSaysWhy() {
        QTemporaryDir dir;
        const QString closed = dir.filePath("Current");
        QVERIFY(QDir().mkpath(closed));
        // Current can be entered but nothing can be created in it, so the Library folder below it
        // cannot be made.
        QCOMPARE(::chmod(QFile::encodeName(closed).constData(), 0500), 0);
        SliceLibrary library(closed + "/Library");
        std::optional<PlateError> failure;
        {
            const TestSupport::PermissionsHold permissions;
            try {
                // The first call on this library is a change, with no read before it, so it is
                // this call that meets the missing folder.
                library.saveCategory(std::nullopt, QStringLiteral("架子"));
            } catch (const PlateError& error) {
                failure = error;
            }
        }
        QCOMPARE(::chmod(QFile::encodeName(closed).constData(), 0700), 0);
        QVERIFY(failure);
        QCOMPARE(failure->message(),
                 "无法创建切片库文件夹 " + closed + "/Library：当前用户没有读写它的权限。");
        QVERIFY(failure->isPassing());
        // Looked at after Current is writable again; a folder left behind by the failed attempt
        // would be found now.
        QVERIFY(!FileHelpers::look(closed + "/Library").there());
    }

    void storesAreSharedPerAccount() {
        // Addresses are compared because the point is one shared object, not two equal ones.
        // Account names that differ only in case lead to the same store.
        QCOMPARE(&SliceCatalogStore::account("Zhang"), &SliceCatalogStore::account("zhang"));
        QVERIFY(&SliceCatalogStore::account("Zhang") != &SliceCatalogStore::account("Li"));
    }

    void storeRunsCallsInOrder() {
        LibraryFixture f;
        SliceCatalogStore store(f.root);
        QList<QFuture<SliceCatalog>> pins;
        // The calls are queued without waiting in between, so their order is left to the store.
        for (const char* label : {"B", "D"})
            pins << store.togglePin(f.id(label));
        auto moved = store.move(f.id("A"), f.id("K2"));
        AsyncTest::finished(moved).waitForFinished();
        // Proves the order. B takes the third pin of K1, so D is refused as the fourth. Had A's
        // move run first, K1 would have had a place free and D would have been pinned. The refusal
        // does not hold up the move queued after it.
        QVERIFY_THROWS_EXCEPTION(PlateError, AsyncTest::finished(pins[1]).result());
        QCOMPARE(f.describe(AsyncTest::finished(moved).result()), QString("A@K2 B*@K1 C*@K1 D@K1 E@K2 F"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(SliceLibraryTest)
#include "tst_slicelibrary.moc"
