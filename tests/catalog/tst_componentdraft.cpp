/*
 * Checks how typed component drafts become amounts ready for storing, and how stored amounts
 * become drafts again. The conversion takes a whole list and either returns the lines sorted by
 * code or throws one message for the list, so a single bad line refuses everything. Number parsing
 * is also tested by itself, because it accepts a far wider range than a line may hold.
 */
#include "catalog/componentdraft.h"
#include "support/testsupport.h"

#include <QtTest>

namespace {

// The same text is expected for a bad quantity, a bad or repeated code and an empty list.
const QString refused = QStringLiteral("请为每项选择不同的组件编号，并填写 1–10,000 的整数数量。");

// Sets the two fields a line needs; the others keep their defaults, which the tests on optional
// fields build on.
ComponentDraft draft(const QString& code, const QString& quantity) {
    ComponentDraft made;
    made.code = code;
    made.quantity = quantity;
    return made;
}

} // namespace

// Bill-of-materials drafts turned into checked component amounts.
class ComponentDraftTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void quantity_data() {
        QTest::addColumn<QString>("typed");
        // Zero can mark a refusal because it lies below the smallest valid quantity, 1.
        QTest::addColumn<qint64>("read"); // 0: the list is refused
        QTest::newRow("spaces around") << " 12 " << qint64(12);
        QTest::newRow("plus sign") << "+5" << qint64(5);
        QTest::newRow("upper bound") << "10000" << qint64(10000);
        QTest::newRow("above the bound") << "10001" << qint64(0);
        QTest::newRow("fraction") << "12.0" << qint64(0);
        QTest::newRow("inner space") << "1 2" << qint64(0);
        QTest::newRow("negative") << "-3" << qint64(0);
        QTest::newRow("zero") << "0" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("full-width digits") << "１２" << qint64(0);
        // This is 2^32 + 1. Cut to 32 bits it would become 1 and pass the range check, so overflow
        // has to be caught while parsing.
        QTest::newRow("wraps to 1 in 32 bits") << "4294967297" << qint64(0);
        QTest::newRow("wraps to 1 in 64 bits") << "18446744073709551617" << qint64(0);
        // This is 2^63, one above the largest qint64.
        QTest::newRow("one past the 64-bit range") << "9223372036854775808" << qint64(0);
    }

    void quantity() {
        QFETCH(QString, typed);
        QFETCH(qint64, read);
        std::vector<ComponentAmount> lines;
        // The helper gives back the message of the thrown error, or an empty string if nothing was
        // thrown.
        const QString message = TestSupport::failure([&] {
            lines = ComponentDraft::amounts({draft(QStringLiteral("A"), typed)}, ComponentAmount::codes());
        });
        if (read == 0) {
            QCOMPARE(message, refused);
            return;
        }
        QCOMPARE(message, QString());
        QCOMPARE(lines.front().quantity, read);
    }

    // Parsing alone accepts negative and very large numbers; the limit of 1–10,000 is applied when
    // the amounts are made.
    void readsTheWholeSigned64BitRange() {
        QCOMPARE(ComponentDraft::readQuantity(QStringLiteral("9223372036854775807")),
                 std::optional<qint64>(std::numeric_limits<qint64>::max()));
        QCOMPARE(ComponentDraft::readQuantity(QStringLiteral("-9223372036854775808")),
                 std::optional<qint64>(std::numeric_limits<qint64>::min()));
        QCOMPARE(ComponentDraft::readQuantity(QStringLiteral("-9223372036854775809")), std::nullopt);
        QCOMPARE(ComponentDraft::readQuantity(QStringLiteral("+")), std::nullopt);
        // One leading sign is allowed, not two.
        QCOMPARE(ComponentDraft::readQuantity(QStringLiteral("+-1")), std::nullopt);
    }

    void listRules_data() {
        QTest::addColumn<std::vector<ComponentDraft>>("drafts");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QString>("result"); // codes in order, or the message
        QTest::newRow("sorted by code")
            << std::vector<ComponentDraft>{draft("C", "1"), draft("A", "2"), draft("B", "3")}
            << ComponentAmount::codes() << "ABC";
        QTest::newRow("duplicate codes") << std::vector<ComponentDraft>{draft("A", "1"), draft("A", "2")}
                                         << ComponentAmount::codes() << refused;
        QTest::newRow("empty list") << std::vector<ComponentDraft>{} << ComponentAmount::codes() << refused;
        QTest::newRow("no code chosen")
            << std::vector<ComponentDraft>{draft("", "1")} << ComponentAmount::codes() << refused;
        // C is a known code, as the first row shows, but the caller's list leaves it out, and that
        // list decides.
        QTest::newRow("code not allowed")
            << std::vector<ComponentDraft>{draft("C", "1")} << QStringList{"A", "B"} << refused;
        // Codes are compared as they stand, whereas a quantity may have spaces around it.
        QTest::newRow("code with a space")
            << std::vector<ComponentDraft>{draft("A ", "1")} << ComponentAmount::codes() << refused;
    }

    void listRules() {
        QFETCH(std::vector<ComponentDraft>, drafts);
        QFETCH(QStringList, allowed);
        QFETCH(QString, result);
        QString codes;
        const QString message = TestSupport::failure([&] {
            for (const ComponentAmount& line : ComponentDraft::amounts(drafts, allowed))
                codes += line.code;
        });
        // One column serves both outcomes: the joined codes if nothing was thrown, otherwise the
        // message.
        QCOMPARE(message.isEmpty() ? codes : message, result);
    }

    void optionalFieldsStayAbsent() {
        ComponentDraft plain = draft("A", "1");
        plain.name = QStringLiteral("   ");
        // The stock code keeps its outer spaces, while the name is trimmed and becomes absent if
        // nothing is left.
        plain.stockCode = QStringLiteral(" M3-螺丝 ");
        ComponentDraft boughtWithColours = draft("B", "2");
        // An external component drops its colours: red is set here, yet the resulting line has
        // none.
        boughtWithColours.external = true;
        boughtWithColours.colorIDs = {QStringLiteral("red")};
        boughtWithColours.name = QStringLiteral(" 磁铁 ");
        ComponentDraft coloured = draft("C", "3");
        coloured.colorIDs = {QStringLiteral("red"), QStringLiteral("black")};
        // The codes A, B and C are already in order, so sorting leaves each line at the index of
        // its draft.
        const std::vector<ComponentAmount> lines =
            ComponentDraft::amounts({plain, boughtWithColours, coloured}, ComponentAmount::codes());
        QCOMPARE(lines[0].name, std::nullopt);
        QCOMPARE(lines[0].stockCode, std::optional<QString>(QStringLiteral(" M3-螺丝 ")));
        // A false flag is stored as absent, not as false, and an empty colour list is treated the
        // same way.
        QCOMPARE(lines[0].external, std::nullopt);
        QCOMPARE(lines[0].colorIDs, std::nullopt);
        QCOMPARE(lines[1].external, std::optional<bool>(true));
        QCOMPARE(lines[1].colorIDs, std::nullopt);
        QCOMPARE(lines[1].name, std::optional<QString>(QStringLiteral("磁铁")));
        QCOMPARE(lines[2].colorIDs,
                 (std::optional<std::vector<QString>>({QStringLiteral("red"), QStringLiteral("black")})));
    }

    void draftsFromStoredLinesGetFreshIdentities() {
        ComponentAmount stored{QStringLiteral("B"),         4,
                               QStringLiteral("底座"),      true,
                               std::vector<QString>{"red"}, QStringLiteral("S-1")};
        const ComponentDraft first(stored);
        const ComponentDraft second(stored);
        // The identity belongs to the draft and not to the stored line, so two drafts of one line
        // can be told apart.
        QVERIFY(first.id != second.id);
        QCOMPARE(first.quantity, QStringLiteral("4"));
        QCOMPARE(first.name, QStringLiteral("底座"));
        QCOMPARE(first.stockCode, QStringLiteral("S-1"));
        QVERIFY(first.external);
        // Loading keeps the colours even though the line is external; they are dropped when drafts
        // are turned into amounts.
        QCOMPARE(first.colorIDs, std::vector<QString>{"red"});
    }
};

// Nothing here uses widgets, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(ComponentDraftTest)
#include "tst_componentdraft.moc"
