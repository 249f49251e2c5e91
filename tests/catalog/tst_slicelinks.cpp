/*
 * Runs the linking of slices to products against a real slice library and a production book in a
 * temporary folder, with slice files built on the spot. A test seeds the book, lets inspect turn a
 * library entry or a file into a draft, fills in the outputs of its plates and hands both to
 * saveSlice, which imports the file if needed and stores the link. Between these steps a test may
 * change the file, the book or the store to see what is refused and what is kept. The last tests
 * need no storage and check how a draft turns typed rows into finished outputs.
 */
#include "catalog/productslicelinks.h"
#include "catalogfixture.h"
#include "data/slicecatalogstore.h"
#include "support/asynctest.h"
#include "support/testsupport.h"
#include "support/threemfbuilder.h"

#include <QtTest>

using namespace CatalogFixture;

namespace {

// The expected text after the file name; the message as a whole reads "name · text".
const QString changedSource = QStringLiteral("源文件已变化，请重新选择切片并确认每盘产出。");

// Writes a slice with the given plate numbers; `seconds` makes files differ.
QString makeSlice(const QString& path, const std::vector<int>& numbers, int seconds = 2882,
                  bool brokenChecksum = false) {
    // The folder for the input files does not exist at first, so it is made before the file is
    // written.
    QDir().mkpath(QFileInfo(path).path());
    ThreeMf::Builder builder;
    for (const int number : numbers) {
        ThreeMf::PlateSpec plate = ThreeMf::PlateSpec::generated(number);
        // With the default of 2882, plates 1 and 2 get 2883 and 2884. Writing the same path again
        // with 4000 gives 4001 for plate 1, so the content differs while name and plate number
        // stay the same.
        plate.prediction = QString::number(seconds + number);
        // Puts a fixed checksum on the plate. A file made this way can still be inspected, but its
        // import is refused.
        if (brokenChecksum)
            plate.md5 = QByteArray(32, '0');
        builder.plate(plate);
    }
    return builder.write(path);
}

// A production model over a temporary book and a temporary slice library.
struct LinkFixture {
    // The order of the members matters. The library and the store take their paths from the
    // folder, the model uses the store and the library, and the links use the model and the
    // library. Destruction runs the other way round, so the folder goes last.
    QTemporaryDir dir;
    SliceCatalogStore library{dir.path() + QStringLiteral("/Library")};
    TestStore store{dir.path() + QStringLiteral("/Accounts"), false};
    // The argument is ignored: the model gets the one shared library whatever it asks for.
    ProductionModel model{store, [this](const QString&) { return library.read(); }};
    ProductSliceLinks links{model, user, library};

    // Runs before any member is destroyed, so work still going on in the library ends while the
    // folder and the library exist.
    ~LinkFixture() { library.waitForDone(); }

    // Input files have a folder of their own, apart from the library and the accounts.
    QString path(const QString& name) const { return dir.path() + QStringLiteral("/in/") + name; }

    // Writes the book past the model and then loads it, so the model starts from what is on disk.
    // The write has to finish first. A failed QCOMPARE here marks the test as failed but leaves
    // only this function; the test itself goes on.
    void seed(const ProductionBook& book) {
        AsyncTest::finished(store.write(book, user)).waitForFinished();
        QCOMPARE(outcome(model.load(user)), QStringLiteral("ok"));
    }

    // Returns the id of the imported entry, or a null id if the import does not finish in 30
    // seconds or matches no entry.
    QUuid imported(const QString& file) {
        QFuture<CatalogImport> done =
            library.importFiles({QUrl::fromLocalFile(file)}, false, std::nullopt, std::nullopt);
        if (!QTest::qWaitFor([&] { return done.isFinished(); }, 30000))
            return {};
        const CatalogImport result = AsyncTest::finished(done).result();
        // This import goes straight to the library, so the model has to be told about the new
        // catalog.
        model.updateLibrary(result.catalog);
        return result.matchedIDs.value(0);
    }
};

// Waits for a result and keeps a refusal apart from a value: a PlateError becomes the text in
// failure and an empty optional. Other exceptions pass through and end the test. On success
// failure is left as it was.
template <typename T> std::optional<T> valueOf(QFuture<T> future, QString* failure) {
    // Waiting keeps the event loop running. Blocking on the future could hang if its last step
    // needs this thread.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 30000)) {
        *failure = QStringLiteral("not finished");
        return std::nullopt;
    }
    try {
        return AsyncTest::finished(future).result();
    } catch (const PlateError& error) {
        *failure = error.message();
    }
    return std::nullopt;
}

// The three parts cover the cases the rules for outputs tell apart: A is printed in a fixed
// colour, B is printed without one, and C is bought and so cannot come off a plate.
Product twoPartProduct() {
    Product made = product(QStringLiteral("收纳盒"));
    made.assembly = {printed(QStringLiteral("A"), 1, std::vector<QString>{QStringLiteral("red")}),
                     printed(QStringLiteral("B"), 2), bought(QStringLiteral("C"))};
    return made;
}

// The quantity stays text, as in the form, so a test can also enter 0.
ComponentDraft typed(const QString& code, const QString& quantity) {
    ComponentDraft draft;
    draft.code = code;
    draft.quantity = quantity;
    return draft;
}

} // namespace

// Linking slices to products: reading plates for the editor, storing links
// through imports and changed books, unlinking, and the finished outputs.
class SliceLinksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void editingOutputsFillsThemByPlateNumber() {
        LinkFixture f;
        const QUuid entry = f.imported(makeSlice(f.path(QStringLiteral("盒子.gcode.3mf")), {1, 2}));
        QVERIFY(!entry.isNull());
        Product box = twoPartProduct();
        // The stored plates are deliberately in the order 2, 1. The draft must follow the file
        // with plate 1 first and still give A to plate 1 and the three B to plate 2, so outputs
        // are matched by number and not by position.
        box.slices = {ProductSlice{
            entry, {plate(2, {printed("B", 3)}), plate(1, {printed("A", 1, std::vector<QString>{"red"})})}}};
        ProductionBook book;
        book.products = {box};
        f.seed(book);
        QString failure;
        // A fast store may have answered before inspect returns: what counts
        // is that the read was marked as working while it ran.
        QList<bool> workingStates;
        // The context object for the connection. It is declared after the list and destroyed
        // before it, so the handler cannot write to a list that is gone. The connection must exist
        // before inspect, which may report working at once.
        QObject watch;
        connect(&f.links, &ProductSliceLinks::workingChanged, &watch,
                [&] { workingStates.append(f.links.working()); });
        QFuture<SliceOutputDraft> reading =
            f.links.inspect(SliceOutputDraft::Source::fromLibrary(entry), box);
        QVERIFY(!workingStates.isEmpty() && workingStates.first());
        const std::optional<SliceOutputDraft> draft = valueOf(reading, &failure);
        QVERIFY2(draft, qPrintable(failure));
        // The result can arrive slightly before the working flag falls, hence the wait.
        QTRY_VERIFY(!f.links.working());
        // Both endings of ".gcode.3mf" are taken off the name, not just the last one.
        QCOMPARE(draft->name, QStringLiteral("盒子"));
        QCOMPARE(draft->plates.size(), size_t(2));
        QCOMPARE(draft->plates[0].number, 1);
        QCOMPARE(draft->plates[0].output.front().code, QStringLiteral("A"));
        QCOMPARE(draft->plates[1].output.front().quantity, qint64(3));
        QCOMPARE(draft->previews.size(), size_t(2));
        QCOMPARE(draft->source, SliceOutputDraft::Source::fromLibrary(entry));
    }

    // The draft is made from a file the library already holds. It must find the stored link with
    // its quantity of 4, and saving must update that link instead of adding a second entry or a
    // second slice.
    void aKnownFileLinksTheExistingEntry() {
        LinkFixture f;
        const QString file = makeSlice(f.path(QStringLiteral("盒子.gcode.3mf")), {1});
        const QUuid entry = f.imported(file);
        Product box = twoPartProduct();
        box.slices = {ProductSlice{entry, {plate(1, {printed("B", 4)})}}};
        ProductionBook book;
        book.products = {box};
        f.seed(book);
        QString failure;
        const std::optional<SliceOutputDraft> draft = valueOf(
            f.links.inspect(SliceOutputDraft::Source::fromFile(QUrl::fromLocalFile(file)), box), &failure);
        QVERIFY2(draft, qPrintable(failure));
        QCOMPARE(draft->source.fingerprint.size(), 64);
        QCOMPARE(draft->name, QStringLiteral("盒子"));
        QCOMPARE(draft->plates.front().output.front().quantity, qint64(4));
        // The outputs are edited in a copy, and saveSlice gets both: the draft says which source
        // was read, the plates say what to store.
        std::vector<ProductPlate> plates = draft->plates;
        plates.front().output.front().quantity = 5;
        QCOMPARE(outcome(f.links.saveSlice(*draft, plates)), QStringLiteral("ok"));
        QCOMPARE(f.model.library().entries.size(), size_t(1));
        QCOMPARE(f.model.book().products.front().slices.size(), size_t(1));
        // The same id as the entry imported at the start shows that the link was updated in place.
        QCOMPARE(f.model.book().products.front().slices.front().id, entry);
        QCOMPARE(f.model.book().products.front().slices.front().plates.front().output.front().quantity,
                 qint64(5));
    }

    void aFileChangedAfterReadingLinksNothing() {
        LinkFixture f;
        const QString file = makeSlice(f.path(QStringLiteral("支架.3mf")), {1});
        const Product box = twoPartProduct();
        ProductionBook book;
        book.products = {box};
        f.seed(book);
        QString failure;
        const std::optional<SliceOutputDraft> draft = valueOf(
            f.links.inspect(SliceOutputDraft::Source::fromFile(QUrl::fromLocalFile(file)), box), &failure);
        QVERIFY2(draft, qPrintable(failure));
        QCOMPARE(draft->name, QStringLiteral("支架"));
        // Replaces the file between reading and saving, at the same path and with the same plate
        // number. Its different content is what must be noticed.
        makeSlice(file, {1}, 4000);
        std::vector<ProductPlate> plates = draft->plates;
        // The outputs are valid, so the changed file is what is left to refuse.
        plates.front().output = {printed("B", 1)};
        QCOMPARE(outcome(f.links.saveSlice(*draft, plates)), QStringLiteral("支架.3mf · ") + changedSource);
        QVERIFY(f.model.book().products.front().slices.empty());
        // The refusal comes before anything is stored: no link in the book and no entry in the
        // library.
        QVERIFY(f.model.library().entries.empty());
    }

    // Reading the file works and the editor could open; the checksum stops it later, when saving
    // imports it. Neither the book nor the library may keep a trace of it.
    void aBrokenFileIsRejectedAtImport() {
        LinkFixture f;
        const QString file = makeSlice(f.path(QStringLiteral("坏.3mf")), {1}, 2882, true);
        const Product box = twoPartProduct();
        ProductionBook book;
        book.products = {box};
        f.seed(book);
        QString failure;
        const std::optional<SliceOutputDraft> draft = valueOf(
            f.links.inspect(SliceOutputDraft::Source::fromFile(QUrl::fromLocalFile(file)), box), &failure);
        QVERIFY2(draft, qPrintable(failure));
        std::vector<ProductPlate> plates = draft->plates;
        plates.front().output = {printed("B", 1)};
        const QString message = outcome(f.links.saveSlice(*draft, plates));
        // Compares just the file name in front, because the reason after it is worded by the
        // import.
        QVERIFY2(message.startsWith(QStringLiteral("坏.3mf · ")), qPrintable(message));
        QVERIFY(f.model.book().products.front().slices.empty());
        QVERIFY(f.model.library().entries.empty());
        QString stored;
        // Reads the library from disk as well, since the model's copy could be empty while an
        // entry was left behind in the store.
        QVERIFY(valueOf(f.library.read(), &stored)->entries.empty());
    }

    void inspectFailuresOpenNoEditor_data() {
        QTest::addColumn<bool>("printedParts");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        // Each row breaks one condition: here the file is fine but the product has just a bought
        // part, in the next row the product is fine but the file has the wrong ending.
        QTest::newRow("no printed parts") << false << "盒.3mf"
                                          << "请先在产品的组装清单中添加打印件。";
        QTest::newRow("not a 3mf") << true << "盒.txt"
                                   << "请选择已切片的 3MF 文件。";
    }

    void inspectFailuresOpenNoEditor() {
        QFETCH(bool, printedParts);
        QFETCH(QString, file);
        QFETCH(QString, message);
        LinkFixture f;
        Product item = product(QStringLiteral("套件"));
        item.assembly = {printedParts ? printed(QStringLiteral("A")) : bought(QStringLiteral("A"))};
        ProductionBook book;
        book.products = {item};
        f.seed(book);
        // A proper slice is written in both cases, so the .txt file is refused for its name and
        // not for its content.
        const QString path = makeSlice(f.path(file), {1});
        QString failure;
        QVERIFY(!valueOf(f.links.inspect(SliceOutputDraft::Source::fromFile(QUrl::fromLocalFile(path)), item),
                         &failure));
        QCOMPARE(failure, message);
        // The working flag has to fall after a failure too, or the page would stay busy.
        QTRY_VERIFY(!f.links.working());
    }

    // Saving has two steps, the import and the change of the book, and here the second one fails.
    // The entry stays in the library without a link, and a second try with the same draft links
    // that entry instead of importing it again.
    void aRefusedChangeKeepsTheImportedEntry() {
        LinkFixture f;
        const QString file = makeSlice(f.path(QStringLiteral("新.3mf")), {1});
        const Product box = twoPartProduct();
        ProductionBook book;
        book.products = {box};
        f.seed(book);
        QString failure;
        const std::optional<SliceOutputDraft> draft = valueOf(
            f.links.inspect(SliceOutputDraft::Source::fromFile(QUrl::fromLocalFile(file)), box), &failure);
        QVERIFY2(draft, qPrintable(failure));
        std::vector<ProductPlate> plates = draft->plates;
        plates.front().output = {printed("B", 1)};
        f.store.failWrites = true;
        QCOMPARE(outcome(f.links.saveSlice(*draft, plates)), QStringLiteral("磁盘已满。"));
        QCOMPARE(f.model.library().entries.size(), size_t(1));
        QVERIFY(f.model.book().products.front().slices.empty());
        f.store.failWrites = false;
        QCOMPARE(outcome(f.links.saveSlice(*draft, plates)), QStringLiteral("ok"));
        QCOMPARE(f.model.library().entries.size(), size_t(1));
        QCOMPARE(f.model.book().products.front().slices.front().id, f.model.library().entries.front().id);
    }

    void aLinkToARemovedProductIsRefused() {
        LinkFixture f;
        const QUuid entry = f.imported(makeSlice(f.path(QStringLiteral("盒.3mf")), {1}));
        const Product box = twoPartProduct();
        ProductionBook book;
        book.products = {box};
        f.seed(book);
        QString failure;
        const std::optional<SliceOutputDraft> draft =
            valueOf(f.links.inspect(SliceOutputDraft::Source::fromLibrary(entry), box), &failure);
        QVERIFY2(draft, qPrintable(failure));
        // The product goes away after the draft was read, so saveSlice has to look for it in the
        // current book and not trust the copy in the draft.
        QCOMPARE(
            outcome(f.model.change(user, [&](ProductionBook& current) { current.removeProduct(box.id); })),
            QStringLiteral("ok"));
        std::vector<ProductPlate> plates = draft->plates;
        plates.front().output = {printed("B", 1)};
        QCOMPARE(outcome(f.links.saveSlice(*draft, plates)), QStringLiteral("这个产品已被移除。"));
        // The copy of the product in the draft must not bring it back.
        QVERIFY(f.model.book().products.empty());
    }

    void unlinking() {
        LinkFixture f;
        // One slice is run by a plan of this product, the other just by a plan of the other
        // product. Both are linked to this product, so they differ in nothing but the plan.
        const QUuid used = QUuid::createUuid();
        const QUuid free = QUuid::createUuid();
        Product box = twoPartProduct();
        box.slices = {ProductSlice{used, {plate(1, {printed("B", 1)})}},
                      ProductSlice{free, {plate(1, {printed("B", 1)})}}};
        Product other = twoPartProduct();
        other.name = QStringLiteral("另一个");
        other.slices = {ProductSlice{free, {plate(1, {printed("B", 1)})}}};
        ProductionPlan finished;
        finished.product = box.id;
        finished.target = 1;
        finished.printer = QStringLiteral("A1");
        finished.runs = {ProductionRun{SlicePlateKey{used, 1}, 1}};
        // One unit of one is done, yet the plan still holds its slice, as the refusal below shows.
        finished.finishedUnits = 1;
        // Copied to keep the common values; it then needs its own id, product and run, or there
        // would be two plans with the same id. With finishedUnits reset it has no finished units
        // recorded.
        ProductionPlan otherPlan = finished;
        otherPlan.id = QUuid::createUuid();
        otherPlan.product = other.id;
        otherPlan.finishedUnits.reset();
        otherPlan.runs = {ProductionRun{SlicePlateKey{free, 1}, 1}};
        ProductionBook book;
        book.products = {box, other};
        book.plans = {finished, otherPlan};
        f.seed(book);

        QCOMPARE(outcome(f.links.unlink(used, box.id)),
                 QStringLiteral("有排产正在使用这份切片，请先调整或删除相关排产。"));
        QCOMPARE(f.model.book().products.front().slices.size(), size_t(2));
        // Another product's plan does not hold this product's link.
        QCOMPARE(outcome(f.links.unlink(free, box.id)), QStringLiteral("ok"));
        QCOMPARE(f.model.book().products.front().slices.size(), size_t(1));
        // The other product had the same slice linked and must keep it: unlinking touches the
        // named product alone.
        QCOMPARE(f.model.book().products.back().slices.size(), size_t(1));
        // A product that is gone: nothing changes and nothing is reported.
        const ProductionBook before = f.model.book();
        QCOMPARE(outcome(f.links.unlink(free, QUuid::createUuid())), QStringLiteral("ok"));
        QCOMPARE(f.model.book(), before);
    }

    // Each case gives the typed rows for three plates numbered 1, 2 and 2, and either a message or
    // the outputs as text. In that text a comma parts the outputs of a plate and a bar parts the
    // plates.
    void finishedOutputs_data() {
        QTest::addColumn<std::vector<std::vector<ComponentDraft>>>("rows");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QString>("result");
        using Rows = std::vector<std::vector<ComponentDraft>>;
        const QString refused = QStringLiteral("请为每项选择不同的组件编号，并填写 1–10,000 的整数数量。");
        // The second and third plate are both empty; the message names the first of them and does
        // not list both.
        QTest::newRow("first empty plate named")
            << Rows{{typed("B", "1")}, {ComponentDraft()}, {ComponentDraft()}} << true
            << QStringLiteral("盘 2 · ") + refused;
        QTest::newRow("repeated code")
            << Rows{{typed("B", "1"), typed("B", "2")}, {typed("B", "1")}, {typed("B", "1")}} << true
            << QStringLiteral("盘 1 · ") + refused;
        QTest::newRow("code not printed") << Rows{{typed("C", "1")}, {typed("B", "1")}, {typed("B", "1")}}
                                          << true << QStringLiteral("盘 1 · ") + refused;
        // A has a fixed colour in the product, so its output needs the confirmation.
        QTest::newRow("coloured output unconfirmed")
            << Rows{{typed("A", "1")}, {typed("B", "1")}, {typed("B", "1")}} << false
            << "请先核对实际耗材槽与组件配色。";
        // Two rules are broken at once, a quantity of 0 and a missing confirmation. The expected
        // text fixes which is reported first.
        QTest::newRow("quantity checked before colours")
            << Rows{{typed("A", "0")}, {typed("B", "1")}, {typed("B", "1")}} << false
            << QStringLiteral("盘 1 · ") + refused;
        // B has no fixed colours, so the missing confirmation does not matter.
        QTest::newRow("uncoloured outputs need no toggle")
            << Rows{{typed("B", "1")}, {typed("B", "2")}, {typed("B", "3")}} << false << "B1|B2|B3";
        QTest::newRow("same plate number twice")
            << Rows{{typed("A", "1"), typed("B", "1")}, {typed("B", "2")}, {typed("B", "3")}} << true
            << "A1,B1|B2|B3";
    }

    void finishedOutputs() {
        QFETCH(std::vector<std::vector<ComponentDraft>>, rows);
        QFETCH(bool, confirmed);
        QFETCH(QString, result);
        SliceOutputDraft draft;
        draft.product = twoPartProduct();
        // A file may repeat a plate number; its rows still stay its own.
        draft.plates = {plate(1, {}), plate(2, {}), plate(2, {})};
        QString shown;
        // Catches a refusal as its message; an empty message means that finished ran through and
        // shown was filled.
        const QString message = TestSupport::failure([&] {
            QStringList plates;
            for (const ProductPlate& finished : draft.finished(rows, confirmed)) {
                QStringList outputs;
                for (const ComponentAmount& output : finished.output)
                    outputs.append(output.code + QString::number(output.quantity));
                plates.append(outputs.join(QLatin1Char(',')));
            }
            shown = plates.join(QLatin1Char('|'));
        });
        QCOMPARE(message.isEmpty() ? shown : message, result);
    }

    // Colours come from the product and the other fields from the stored output. B was stored as
    // black but the product gives it no colours, so black is dropped; A was stored without colours
    // and gets red. The outputs also come back as A, B although they were stored as B, A.
    void finishedOutputsTakeTheProductColoursAndKeepStoredFields() {
        SliceOutputDraft draft;
        draft.product = twoPartProduct();
        ComponentAmount stored =
            printed(QStringLiteral("B"), 2, std::vector<QString>{QStringLiteral("black")});
        stored.name = QStringLiteral("底座");
        // The spaces around the stock code are there to show that it is kept exactly as stored,
        // not trimmed on the way through the rows.
        stored.stockCode = QStringLiteral(" S-1 ");
        draft.plates = {plate(1, {stored, printed(QStringLiteral("A"), 1)})};
        const std::vector<std::vector<ComponentDraft>> rows = draft.rows();
        QCOMPARE(rows.front().size(), size_t(2));
        // Confirmed has to be true here, since A has a colour and would be refused otherwise.
        const std::vector<ProductPlate> finished = draft.finished(rows, true);
        const std::vector<ComponentAmount>& outputs = finished.front().output;
        QCOMPARE(outputs[0].code, QStringLiteral("A"));
        QCOMPARE(outputs[0].colorIDs, std::optional<std::vector<QString>>(std::vector<QString>{"red"}));
        // A set but empty list, which is not the same as no list at all.
        QCOMPARE(outputs[1].colorIDs, std::optional<std::vector<QString>>(std::vector<QString>{}));
        QCOMPARE(outputs[1].name, std::optional<QString>(QStringLiteral("底座")));
        QCOMPARE(outputs[1].stockCode, std::optional<QString>(QStringLiteral(" S-1 ")));
        QCOMPARE(finished.front().nozzle, draft.plates.front().nozzle);
        // A plate without outputs opens with one empty row.
        draft.plates = {plate(3, {})};
        // The one row is blank, so the form has something to fill in; left that way it would be
        // refused, as in the case of the empty plate above.
        QCOMPARE(draft.rows().front().size(), size_t(1));
        QCOMPARE(draft.rows().front().front().code, QString());
    }
};

// No widgets are used, so a QCoreApplication without a display is enough. Its event loop is still
// needed for the waiting helpers.
QTEST_GUILESS_MAIN(SliceLinksTest)
#include "tst_slicelinks.moc"
