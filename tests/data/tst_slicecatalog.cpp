/*
 * Exercises SliceCatalog and SavedSlice: the rules for category names, the name derived for a
 * slice, the JSON form and the filename check. Edits go through addCategory and renameCategory,
 * which throw PlateError on refusal and must leave the catalogue as it was. Several JSON tests
 * start from entryJson(), a complete one-entry document, and damage it in one place, so a failure
 * to decode can be put down to that change. Round trips compare whole catalogues and also look at
 * the encoded text.
 */
#include "composer/platerror.h"
#include "data/slicecatalog.h"

#include <QtTest>

namespace {

const QString categoryLengthMessage = QStringLiteral("分类名称需要 1–60 个字符。");
const QString takenMessage = QStringLiteral("已有同名分类。");

// Names a key to leave out of the entry; a key the entry does not have changes nothing, which is
// how the intact document is made.
QByteArray entryJson(const QString& dropKey = {}) {
    QJsonObject entry{{"id", "0b0c3f4e-1111-4222-8333-944455556666"},
                      {"filename", "Box.gcode.3mf"},
                      {"bundled", false},
                      {"fingerprint", QString(64, QLatin1Char('a'))},
                      {"plateCount", 2},
                      {"seconds", 3600},
                      {"grams", 12.5},
                      {"material", "PLA"}};
    entry.remove(dropKey);
    // toJson() indents by default and puts a space after each colon. malformedDocuments_data()
    // relies on that when it replaces "plateCount": 2; with compact output the search would match
    // nothing and the document would stay valid.
    return QJsonDocument(QJsonObject{{"categories", QJsonArray()}, {"entries", QJsonArray{entry}}}).toJson();
}

} // namespace

class SliceCatalogTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addCategoryNameRule_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::addColumn<QString>("message");
        QTest::newRow("blanks trimmed") << " 板材 "
                                        << "板材"
                                        << "";
        QTest::newRow("60 chinese") << QString(60, QChar(0x7248)) << QString(60, QChar(0x7248)) << "";
        QTest::newRow("61 chinese") << QString(61, QChar(0x7248)) << "" << categoryLengthMessage;
        // Length is counted in user-perceived characters: this thumb with a skin tone is two code
        // points and four UTF-16 units, so 60 of them are 240 units and still pass.
        QTest::newRow("emoji sequences count once")
            << QString("👍🏽").repeated(60) << QString("👍🏽").repeated(60) << "";
        QTest::newRow("61 emoji sequences") << QString("🇨🇳").repeated(61) << "" << categoryLengthMessage;
        QTest::newRow("only blanks") << " \t "
                                     << "" << categoryLengthMessage;
        // Line breaks inside a name are refused with the length message, and the Unicode line
        // separator and next line below are treated the same way.
        QTest::newRow("inner line feed") << "a\nb"
                                         << "" << categoryLengthMessage;
        QTest::newRow("inner line separator") << QString("a") + QChar(0x2028) + "b"
                                              << "" << categoryLengthMessage;
        QTest::newRow("inner next line") << QString("a") + QChar(0x85) + "b"
                                         << "" << categoryLengthMessage;
        // Trimming comes before the check for line breaks, so a break at the end is removed
        // instead of refused.
        QTest::newRow("trailing line feed trimmed") << "ab\n"
                                                    << "ab"
                                                    << "";
        // Reserved names count as taken although the catalogue holds just Rack, and blanks are
        // trimmed before the comparison.
        QTest::newRow("reserved all") << " 全部切片"
                                      << "" << takenMessage;
        QTest::newRow("reserved unclassified") << "未分类"
                                               << "" << takenMessage;
        QTest::newRow("other case of existing") << "rack"
                                                << "" << takenMessage;
    }

    void addCategoryNameRule() {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QFETCH(QString, message);
        SliceCatalog catalog;
        catalog.addCategory("Rack");
        const SliceCatalog before = catalog;
        try {
            const QUuid id = catalog.addCategory(name);
            QVERIFY2(message.isEmpty(), "accepted");
            QCOMPARE(catalog.categories.size(), size_t(2));
            QCOMPARE(catalog.categories.back().id, id);
            QCOMPARE(catalog.categories.back().name, stored);
        } catch (const PlateError& error) {
            QCOMPARE(error.message(), message);
            QCOMPARE(catalog, before);
        }
    }

    void renameCategory() {
        SliceCatalog catalog;
        const QUuid rack = catalog.addCategory("Rack");
        const QUuid shelf = catalog.addCategory("Shelf");
        // A category may take its own name in other letters: the taken check, which ignores case,
        // must pass over the category being renamed. The trailing blank is trimmed.
        catalog.renameCategory(rack, "RACK ");
        QCOMPARE(catalog.categories.front().name, QString("RACK"));

        const SliceCatalog before = catalog;
        auto messageOf = [&](const QUuid& id, const QString& name) {
            try {
                catalog.renameCategory(id, name);
            } catch (const PlateError& error) {
                return error.message();
            }
            return QString();
        };
        QCOMPARE(messageOf(shelf, "rack"), takenMessage);
        QCOMPARE(messageOf(QUuid::createUuid(), "Fresh"), QString("分类不存在。"));
        // Both the id and the name are bad; the length message shows that the name is judged
        // before the category is looked up.
        QCOMPARE(messageOf(QUuid::createUuid(), ""), categoryLengthMessage);
        QCOMPARE(catalog, before);
    }

    void derivedName_data() {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<QString>("customName"); // "-" for absent
        QTest::addColumn<QString>("name");
        // The double extension goes as a unit, in any case; removing just .3MF would leave
        // Box.GCODE.
        QTest::newRow("gcode.3mf any case") << "Box.GCODE.3MF"
                                            << "-"
                                            << "Box";
        QTest::newRow("3mf") << "part.3mf"
                             << "-"
                             << "part";
        QTest::newRow("gcode") << "plate.gcode"
                               << "-"
                               << "plate";
        QTest::newRow("no dot") << "plate"
                                << "-"
                                << "plate";
        QTest::newRow("last extension only") << "a.b.3mf"
                                             << "-"
                                             << "a.b";
        QTest::newRow("only an extension") << ".3mf"
                                           << "-"
                                           << "";
        QTest::newRow("custom name") << "Box.gcode.3mf"
                                     << "盒子"
                                     << "盒子";
        // A custom name that is present wins even when empty; falling back to the filename would
        // give Box.
        QTest::newRow("empty custom name") << "Box.gcode.3mf"
                                           << ""
                                           << "";
    }

    void derivedName() {
        QFETCH(QString, filename);
        QFETCH(QString, customName);
        QFETCH(QString, name);
        SavedSlice entry;
        entry.filename = filename;
        // "-" marks an absent name because a plain QString column cannot hold std::nullopt, and
        // empty is itself a case.
        if (customName != "-")
            entry.customName = customName;
        QCOMPARE(entry.name(), name);
    }

    void requiredKeysMakeTheDocumentUnreadable_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("readable");
        for (const char* key :
             {"id", "filename", "bundled", "fingerprint", "plateCount", "seconds", "grams", "material"})
            QTest::newRow(key) << key << false;
        QTest::newRow("nothing dropped") << "" << true;
    }

    void requiredKeysMakeTheDocumentUnreadable() {
        QFETCH(QString, key);
        QFETCH(bool, readable);
        try {
            const SliceCatalog catalog = Json::decodeDocument<SliceCatalog>(entryJson(key));
            QVERIFY(readable);
            QCOMPARE(catalog.entries.size(), size_t(1));
        } catch (const PlateError& error) {
            QVERIFY2(!readable, qPrintable(error.message()));
        }
    }

    void malformedDocuments_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no entries") << QByteArray(R"({"categories":[]})");
        QTest::newRow("no categories") << QByteArray(R"({"entries":[]})");
        QTest::newRow("category without name")
            << QByteArray(R"({"categories":[{"id":"0B0C3F4E-1111-4222-8333-944455556666"}],"entries":[]})");
        QTest::newRow("null entries") << QByteArray(R"({"categories":[],"entries":null})");
        QTest::newRow("fractional plate count")
            << entryJson().replace("\"plateCount\": 2", "\"plateCount\": 2.5");
        // QByteArray::fromBase64 skips invalid characters by default, so "@@" would pass as empty
        // data unless the decoder checks for errors.
        QTest::newRow("bad base64 preview")
            << entryJson().replace("\"bundled\"", "\"preview\": \"@@\", \"bundled\"");
    }

    void malformedDocuments() {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(PlateError, Json::decodeDocument<SliceCatalog>(json));
    }

    void absentOptionalsRoundTripWithoutNulls() {
        const SliceCatalog catalog = Json::decodeDocument<SliceCatalog>(entryJson());
        const SavedSlice& entry = catalog.entries.front();
        QVERIFY(!entry.categoryID && !entry.preview && !entry.customName && !entry.pinned);

        const QByteArray encoded = catalog.encoded();
        QVERIFY(!encoded.contains('\n'));
        // Searching the raw text works because no value in the sample contains the word; an absent
        // optional must have no key at all.
        QVERIFY(!encoded.contains("null"));
        const QJsonObject object =
            QJsonDocument::fromJson(encoded).object()["entries"].toArray()[0].toObject();
        for (const char* key : {"categoryID", "preview", "customName", "pinned"})
            QVERIFY2(!object.contains(key), key);
        QCOMPARE(object["id"].toString(), QString("0B0C3F4E-1111-4222-8333-944455556666"));
        QCOMPARE(Json::decodeDocument<SliceCatalog>(encoded), catalog);
    }

    void presentOptionalsRoundTrip() {
        SliceCatalog catalog;
        const QUuid category = catalog.addCategory("架子");
        // The preview passes its length, 6, because its bytes include a zero that would end a
        // plain C string. The last two values, an empty customName and a false pinned, are present
        // and must not turn into absent ones.
        SavedSlice entry{QUuid::createUuid(),
                         category,
                         "齿轮.gcode.3mf",
                         true,
                         QString(64, 'f'),
                         3,
                         7200,
                         33.25,
                         "PETG / PLA",
                         QByteArray("\x89PNG\0\1", 6),
                         QString(),
                         false};
        // push_back copies, so the same variable can be changed into the second entry; two entries
        // also bring the separator between them into the encoded text.
        catalog.entries.push_back(entry);
        entry.id = QUuid::createUuid();
        // The name starts with U+FEFF, the byte order mark, which has to survive as an ordinary
        // character.
        entry.customName = QString(QChar(0xFEFF)) + "齿轮";
        catalog.entries.push_back(entry);
        // Encoded piece by piece, the text is the whole document's.
        QCOMPARE(catalog.encoded(), Json::encodeDocument(catalog, QJsonDocument::Compact));
        const SliceCatalog back = Json::decodeDocument<SliceCatalog>(catalog.encoded());
        QCOMPARE(back, catalog);
        QCOMPARE(back.entries.front().customName, std::optional<QString>(QString()));
        QCOMPARE(back.entries.front().pinned, std::optional<bool>(false));
    }

    void portableFilenames_data() {
        QTest::addColumn<QString>("filename");
        QTest::addColumn<bool>("portable");
        QTest::newRow("plain") << "a.gcode.3mf" << true;
        QTest::newRow("upper case extension") << "A.3MF" << true;
        QTest::newRow("chinese") << "齿轮.3mf" << true;
        // 251 letters plus the four characters of .3mf make 255, the longest accepted name; one
        // more letter gives 256 and is refused.
        QTest::newRow("255 bytes") << QString(251, 'x') + ".3mf" << true;
        QTest::newRow("256 bytes") << QString(252, 'x') + ".3mf" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("slash") << "a/b.3mf" << false;
        QTest::newRow("backslash") << "a\\b.3mf" << false;
        QTest::newRow("zip") << "x.zip" << false;
        QTest::newRow("control") << "a\x01.3mf" << false;
        // Joined from parts because a C string literal would stop at the zero and yield just "a".
        QTest::newRow("nul") << QString("a") + QChar(0) + ".3mf" << false;
    }

    void portableFilenames() {
        QFETCH(QString, filename);
        QFETCH(bool, portable);
        QCOMPARE(SavedSlice::isPortableFilename(filename), portable);
    }
};

QTEST_GUILESS_MAIN(SliceCatalogTest)
#include "tst_slicecatalog.moc"
