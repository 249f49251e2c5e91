/*
 * Pins down the rules for naming and adding filament colours. A palette is the built-in swatches
 * followed by the custom ones, with a map of title overrides keyed by swatch id laid over both.
 * The rename and add tables share one pattern: prepare a palette, keep a copy, make the call, then
 * compare the error text, where an empty text means success. After a refusal the palette must
 * equal the copy. Titles are compared as shown, so an override takes its title and frees the
 * swatch's own name.
 */
#include "composer/json.h"
#include "data/filamentpalette.h"
#include "support/testsupport.h"

#include <QtTest>

namespace {

using TestSupport::failure;

// These texts are compared letter for letter with the thrown message, so rewording them in the
// palette code breaks the tests here.
const QString duplicateMessage = QStringLiteral("色板里已有这个名称。");
const QString lengthMessage = QStringLiteral("颜色名称需要 1–40 个字符。");

} // namespace

class FilamentPaletteTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void builtIns() {
        const auto& defaults = FilamentPalette::defaults();
        QCOMPARE(defaults.size(), size_t(42));
        QCOMPARE(defaults.front(), (FilamentSwatch{"black", "黑色", "黑色", "181818"}));
        QCOMPARE(defaults[27], (FilamentSwatch{"lavender", "紫色", "薰衣草浅紫", "C4B1E6"}));
        QCOMPARE(defaults.back(), (FilamentSwatch{"copper", "金属色", "铜色", "B77960"}));
        QCOMPARE(FilamentPalette().swatches(), defaults);
        QStringList families;
        for (const FilamentSwatch& swatch : defaults) {
            // Counts runs rather than distinct names: a family whose swatches weren't adjacent
            // would be added twice and push the total past 14.
            if (families.isEmpty() || families.last() != swatch.family)
                families.append(swatch.family);
            QCOMPARE(swatch.hex, swatch.hex.toUpper());
        }
        QCOMPARE(families.size(), 14);
    }

    void renameRules_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored"); // the names entry afterwards; empty: no entry
        QTest::newRow("another swatch's title") << "black"
                                                << "炭黑" << duplicateMessage << "";
        // Blanks and the line feed at the ends are trimmed before the title is compared.
        QTest::newRow("another swatch's title with blanks") << "black"
                                                            << "  炭黑\n"
                                                            << duplicateMessage << "";
        QTest::newRow("another swatch's title, other case")
            << "black"
            << "Sky Blue" << duplicateMessage << ""; // "sky blue" is an added colour below
        // A swatch doesn't collide with itself, so changing just the case is allowed and stored as
        // an override.
        QTest::newRow("own title in other case") << "personal-x"
                                                 << "SKY BLUE" << QString() << "SKY BLUE";
        // The test palette starts with an override for red; choosing the swatch's own name removes
        // that entry instead of storing a copy of the name.
        QTest::newRow("back to the own name") << "red"
                                              << "红色" << QString() << "";
        QTest::newRow("new title") << "red"
                                   << " 大红 " << QString() << "大红";
        QTest::newRow("unknown swatch") << "nothing"
                                        << "随便"
                                        << "找不到这个色块。"
                                        << "";
        // The id is looked up before the title is judged, so the length message doesn't show.
        QTest::newRow("unknown swatch, bad title") << "nothing"
                                                   << ""
                                                   << "找不到这个色块。"
                                                   << "";
        QTest::newRow("empty") << "red"
                               << "  " << lengthMessage << "";
        // Only three characters long, yet refused with the length message because a line break
        // within the title isn't allowed.
        QTest::newRow("line break inside") << "red"
                                           << "大\n红" << lengthMessage << "";
        QTest::newRow("41 characters") << "red" << QString(41, QChar(u'红')) << lengthMessage << "";
        // Length is taken after trimming: 42 characters come in, 40 are kept.
        QTest::newRow("40 characters with blanks")
            << "red"
            << " " + QString(40, QChar(u'红')) + " " << QString() << QString(40, QChar(u'红'));
        // A family emoji is seven code points and eleven UTF-16 units, yet one
        // character to the reader.
        const QString family =
            QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91"
                              "\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6");
        QTest::newRow("39 + emoji sequence")
            << "red" << QString(39, QChar(u'红')) + family << QString() << QString(39, QChar(u'红')) + family;
        // The sequence counts as one character, so 39 + 1 = 40 passes above while 40 + 1 = 41 is
        // one too many.
        QTest::newRow("40 + emoji sequence")
            << "red" << QString(40, QChar(u'红')) + family << lengthMessage << "";
    }

    void renameRules() {
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, stored);
        FilamentPalette palette;
        palette.custom.push_back({"personal-x", "我的自定义", "Sky Blue", "8ECBF4"});
        palette.names["red"] = "旧红";
        const FilamentPalette before = palette;
        QCOMPARE(failure([&] { palette.rename(id, title); }), message);
        if (!message.isEmpty()) {
            QCOMPARE(palette, before);
            return;
        }
        if (stored.isEmpty()) {
            QVERIFY(!palette.names.contains(id));
        } else {
            QCOMPARE(palette.names.at(id), stored);
        }
        const FilamentSwatch swatch = *palette.swatch(id);
        QCOMPARE(palette.title(swatch), stored.isEmpty() ? swatch.name : stored);
    }

    void overriddenTitles() {
        FilamentPalette palette;
        // "charcoal" now shows another title, so its own name is free again.
        palette.rename("charcoal", "石墨");
        // The order matters: before charcoal is renamed, this same call fails with the duplicate
        // message, as the first rename row shows.
        palette.rename("black", "炭黑");
        QCOMPARE(palette.title(*palette.swatch("black")), QString("炭黑"));
        // "white" keeps its own name "白色": still taken.
        QCOMPARE(failure([&] { palette.rename("black", "白色"); }), duplicateMessage);
        // Titles for vanished identifiers stay and change nothing.
        palette.names["personal-gone"] = "幽灵";
        QCOMPARE(palette.swatches().size(), size_t(42));
        // The leftover title isn't shown by a swatch, so it doesn't count as taken. The prefix
        // compared is nine characters long.
        QCOMPARE(palette.add("幽灵", "123456").left(9), QString("personal-"));
    }

    void add_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("message");
        QTest::newRow("lower-case hex") << "晚霞"
                                        << "ff8a1f" << QString();
        QTest::newRow("five digits") << "晚霞"
                                     << "FF8A1"
                                     << "无法读取这个颜色。";
        QTest::newRow("seven digits") << "晚霞"
                                      << "FF8A1F0"
                                      << "无法读取这个颜色。";
        QTest::newRow("not hex") << "晚霞"
                                 << "GGGGGG"
                                 << "无法读取这个颜色。";
        // Six characters with the hash, so a check on length alone would let it through.
        QTest::newRow("hash") << "晚霞"
                              << "#FF8A1"
                              << "无法读取这个颜色。";
        // In a regular expression a closing dollar sign also matches before a final line feed, so
        // a pattern ending that way would accept this.
        QTest::newRow("trailing line feed") << "晚霞"
                                            << "FF8A1F\n"
                                            << "无法读取这个颜色。";
        // The title matches the custom Stand regardless of case, and it is checked before the hex
        // digits are.
        QTest::newRow("duplicate title beats bad hex") << "stand"
                                                       << "zz" << duplicateMessage;
        QTest::newRow("built-in title, other case") << "黑色"
                                                    << "000000" << duplicateMessage;
        QTest::newRow("empty title beats bad hex") << ""
                                                   << "zz" << lengthMessage;
    }

    void add() {
        QFETCH(QString, title);
        QFETCH(QString, hex);
        QFETCH(QString, message);
        FilamentPalette palette;
        palette.custom.push_back({"personal-1", "我的自定义", "Stand", "000000"});
        const FilamentPalette before = palette;
        QString id;
        QCOMPARE(failure([&] { id = palette.add(title, hex); }), message);
        if (!message.isEmpty()) {
            QCOMPARE(palette, before);
            return;
        }
        QCOMPARE(palette.custom.size(), size_t(2));
        const FilamentSwatch& added = palette.custom.back();
        QCOMPARE(added.id, id);
        QVERIFY(id.startsWith("personal-"));
        // Skips the nine characters of the prefix; what follows has to be a UUID in upper case.
        QVERIFY(Json::parseUuid(id.mid(9)));
        QCOMPARE(id.mid(9), id.mid(9).toUpper());
        QCOMPARE(added.family, QString("我的自定义"));
        QCOMPARE(added.name, title);
        QCOMPARE(added.hex, hex.toUpper());
        // Custom swatches come after the built-in ones, the newest last.
        QCOMPARE(palette.swatches().back(), added);
    }

    void json() {
        FilamentPalette palette;
        palette.rename("red", "大红");
        palette.add("晚霞", "ff8a1f");
        QCOMPARE(FilamentPalette::fromJson(palette.toJson()), palette);
        // Both keys are written even when there is nothing in them, because the reader needs them:
        // the next check refuses an object without custom.
        QCOMPARE(FilamentPalette().toJson().toObject().keys(), (QStringList{"custom", "names"}));
        QVERIFY_THROWS_EXCEPTION(PlateError,
                                 FilamentPalette::fromJson(QJsonObject{{"names", QJsonObject()}}));
        QVERIFY_THROWS_EXCEPTION(
            PlateError, FilamentSwatch::fromJson(QJsonObject{{"id", "a"}, {"family", "b"}, {"name", "c"}}));
    }
};

QTEST_GUILESS_MAIN(FilamentPaletteTest)
#include "tst_filamentpalette.moc"
