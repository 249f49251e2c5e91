/*
 * Tests in two steps a sentence built around outside names. withNames() checks the filled-in text
 * and the start and length recorded for a name in it; fitted() passes such a result to
 * ElidedLabel::fitted() and takes the shortened line apart to see what is left of either name.
 * Widths are measured in the application's font, so the rows give room in pixels beyond the words
 * instead of expected strings.
 */
#include "data/usertext.h"
#include "look/elidedlabel.h"
#include "support/longnames.h"

#include <QApplication>
#include <QtTest>

namespace {
// fitted() relies on this exact wording: it measures the pattern without its markers and cuts the
// names out by counting characters, so a change here must be carried over there.
const QString move = QStringLiteral("已将「%1」移到「%2」");
} // namespace

// A sentence of the program's words around outside names, shortened to a
// line: the names give way, fairly, and the words always show.
class NamedTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void withNames_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("text");
        QTest::newRow("two names") << move << QStringList{"扳手", "工具"} << "已将「扳手」移到「工具」";
        // The %2 inside the first name has to stay as text; chained QString::arg() calls would put
        // 工具 there too.
        QTest::newRow("a name holding a marker")
            << move << QStringList{"%2", "工具"} << "已将「%2」移到「工具」";
        QTest::newRow("a marker without a name") << "%1 / %3" << QStringList{"a"} << "a / %3";
    }

    void withNames() {
        QFETCH(QString, pattern);
        QFETCH(QStringList, names);
        QFETCH(QString, text);
        const UserText::NamedText named = UserText::withNames(pattern, names);
        QCOMPARE(named.text, text);
        QCOMPARE(named.names.size(), std::min<qsizetype>(names.size(), 2));
        for (qsizetype i = 0; i < named.names.size(); ++i)
            QCOMPARE(named.text.mid(named.names[i].first, named.names[i].second), names[i]);
    }

    void fitted_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("room"); // beyond the sentence's own words
        QTest::addColumn<QList<bool>>("whole");
        const QFontMetrics metrics(QApplication::font());
        const QString longLatin = LongNames::latin(QStringLiteral("Slice"), 200);
        const QString longChinese = LongNames::name(QStringLiteral("分类"), 60);
        const int tool = metrics.horizontalAdvance(QStringLiteral("工具"));
        QTest::newRow("room for both")
            << QStringList{"扳手", "工具"} << 2 * tool + 4 << QList<bool>{true, true};
        QTest::newRow("a long name gives way to a short one")
            << QStringList{longLatin, "工具"} << 300 << QList<bool>{false, true};
        QTest::newRow("two long names share the room")
            << QStringList{longLatin, longChinese} << 300 << QList<bool>{false, false};
        // The line gets 50 pixels less than the words alone need, so it may overrun, but both
        // names must still show an ellipsis.
        QTest::newRow("no room at all")
            << QStringList{longLatin, longChinese} << -50 << QList<bool>{false, false};
    }

    void fitted() {
        QFETCH(QStringList, names);
        QFETCH(int, room);
        QFETCH(QList<bool>, whole);
        const QFontMetrics metrics(QApplication::font());
        const QString words = QStringLiteral("已将「」移到「」");
        const int width = metrics.horizontalAdvance(words) + room;
        const QString shown =
            ElidedLabel::fitted(metrics, UserText::withNames(move, names), Qt::ElideMiddle, width);
        if (room >= 0)
            QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(shown));
        // The words, in order, around what is left of each name.
        QVERIFY2(shown.startsWith(QStringLiteral("已将「")) && shown.endsWith(QStringLiteral("」")),
                 qPrintable(shown));
        const qsizetype verb = shown.indexOf(QStringLiteral("」移到「"));
        QVERIFY2(verb > 0, qPrintable(shown));
        // 已将「 is three characters and 」移到「 is four. In 已将「扳手」移到「工具」 verb is 5, so the first name
        // is two characters from 3 and the second starts at 9, less the closing bracket.
        const QStringList kept{shown.mid(3, verb - 3), shown.mid(verb + 4).chopped(1)};
        for (int i = 0; i < 2; ++i) {
            if (whole[i])
                QCOMPARE(kept[i], names[i]);
            else
                QVERIFY2(kept[i].contains(QChar(0x2026)), qPrintable(kept[i]));
        }
        // Names cut alike take about alike room.
        if (!whole[0] && !whole[1] && room > 0) {
            // Text is cut by whole characters, so equal shares need not match to the pixel; two of
            // the font's widest characters are the slack.
            const int difference =
                std::abs(metrics.horizontalAdvance(kept[0]) - metrics.horizontalAdvance(kept[1]));
            QVERIFY2(difference <= 2 * metrics.maxWidth(), qPrintable(shown));
        }
    }
};

QTEST_MAIN(NamedTextTest)
#include "tst_namedtext.moc"
