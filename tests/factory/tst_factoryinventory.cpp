#include "deskfixture.h"

using namespace DeskFixture;

namespace {

const QString checkStock = QStringLiteral("请检查库存编号、数量和单价。");
const QString checkFilament = QStringLiteral("请检查耗材与价格。");

QString printedKey(const Ids& ids) {
    return ids.product.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("/A");
}

} // namespace

class FactoryInventoryTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void componentMenuFollowsTheProducts() {
        Desk f;
        const auto menu = f.desk.componentMenu();
        QCOMPARE(menu.size(), size_t(1));
        QCOMPARE(menu.front().title, QStringLiteral("台灯"));
        QCOMPARE(menu.front().parts,
                 (QStringList{QStringLiteral("组件 A · 灯罩"), QStringLiteral("组件 B")}));
        QCOMPARE(f.desk.filamentKeys(), QStringList{QStringLiteral("PLA FF0000")});
    }

    void choosingAComponentFillsTheLine() {
        Ids ids;
        ProductionBook initial = book(ids);
        initial.stock = CountMap{{QStringLiteral("LED-01"), 7}};
        initial.prices = PriceMap{{QStringLiteral("配件/LED-01"), 12}};
        Desk f(ids, initial, true);
        f.desk.chooseComponent(ids.product, 1);
        QCOMPARE(f.desk.sku(), QStringLiteral("LED-01"));
        QCOMPARE(f.desk.balance(), QStringLiteral("7"));
        QCOMPARE(f.desk.price(), QStringLiteral("12.0"));

        // No stock and no price: the digit 0 and an empty price.
        f.desk.chooseComponent(ids.product, 0);
        QCOMPARE(f.desk.sku(), printedKey(ids));
        QCOMPARE(f.desk.balance(), QStringLiteral("0"));
        QCOMPARE(f.desk.price(), QString());
    }

    void chosenPriceSurvivesASave() {
        Ids ids;
        ProductionBook initial = book(ids);
        initial.prices =
            PriceMap{{QStringLiteral("配件/LED-01"), 0.1 + 0.2}, {QStringLiteral("PLA FF0000"), 0.1 + 0.7}};
        Desk f(ids, initial, true);
        f.desk.chooseComponent(ids.product, 1);
        QCOMPARE(outcome(f.desk.saveStock()), QStringLiteral("ok"));
        QCOMPARE(f.stored().prices->at(QStringLiteral("配件/LED-01")), 0.1 + 0.2);
        f.desk.chooseFilament(QStringLiteral("PLA FF0000"));
        QCOMPARE(f.desk.material(), QStringLiteral("PLA FF0000"));
        QCOMPARE(outcome(f.desk.savePrice()), QStringLiteral("ok"));
        QCOMPARE(f.stored().prices->at(QStringLiteral("PLA FF0000")), 0.1 + 0.7);
    }

    void stockSaves_data() {
        QTest::addColumn<QString>("sku");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("message");
        QTest::newRow("key trimmed") << " A-01 "
                                     << "5"
                                     << ""
                                     << "ok";
        QTest::newRow("balance after a space") << "A-01"
                                               << " 5"
                                               << "" << checkStock;
        QTest::newRow("zero") << "A-01"
                              << "0"
                              << ""
                              << "ok";
        QTest::newRow("largest") << "A-01"
                                 << "100000000"
                                 << "1.5"
                                 << "ok";
        QTest::newRow("too large") << "A-01"
                                   << "100000001"
                                   << "" << checkStock;
        QTest::newRow("negative") << "A-01"
                                  << "-1"
                                  << "" << checkStock;
        QTest::newRow("infinite price") << "A-01"
                                        << "1"
                                        << "inf" << checkStock;
        QTest::newRow("price not a number") << "A-01"
                                            << "1"
                                            << "nan" << checkStock;
    }
    void stockSaves() {
        QFETCH(QString, sku);
        QFETCH(QString, balance);
        QFETCH(QString, price);
        QFETCH(QString, message);
        Desk f;
        f.desk.setSku(sku);
        f.desk.setBalance(balance);
        f.desk.setPrice(price);
        const ProductionBook before = f.stored();
        QCOMPARE(outcome(f.desk.saveStock()), message);
        QCOMPARE(f.desk.sku(), sku); // typed texts stay
        if (message != QStringLiteral("ok")) {
            QCOMPARE(f.desk.error(), std::optional<QString>(message));
            QCOMPARE(f.stored(), before);
            return;
        }
        QCOMPARE(f.stored().stock->at(QStringLiteral("A-01")), balance.toLongLong());
        QCOMPARE(f.desk.stockLines().contains(QStringLiteral("A-01　实有 ") + balance +
                                              QStringLiteral("　可用 ") + balance),
                 true);
    }

    void reservedStockBindsTheSave() {
        Ids ids;
        ProductionBook initial = book(ids);
        initial.stock = CountMap{{QStringLiteral("A-01"), 10}};
        initial.plans.front().reserved = CountMap{{QStringLiteral("A-01"), 6}};
        Desk f(ids, initial, true);
        f.desk.setSku(QStringLiteral("A-01"));
        f.desk.setBalance(QStringLiteral("5"));
        QCOMPARE(outcome(f.desk.saveStock()), QStringLiteral("数量小于已预留的库存。"));
        f.desk.setBalance(QStringLiteral("6"));
        QCOMPARE(outcome(f.desk.saveStock()), QStringLiteral("ok"));
        QCOMPARE(f.desk.stockLines(), QStringList{QStringLiteral("A-01　实有 6　可用 0")});
    }

    void emptyPriceRemovesItFromTheList() {
        Ids ids;
        ProductionBook initial = book(ids);
        initial.prices = PriceMap{{QStringLiteral("配件/A-01"), 3}};
        Desk f(ids, initial, true);
        QCOMPARE(f.desk.priceLines(), QStringList{QStringLiteral("配件/A-01　¥3.00")});
        f.desk.setSku(QStringLiteral("A-01"));
        f.desk.setBalance(QStringLiteral("1"));
        QCOMPARE(outcome(f.desk.saveStock()), QStringLiteral("ok"));
        QVERIFY(f.desk.priceLines().isEmpty());
    }

    void filamentSaves_data() {
        QTest::addColumn<QString>("material");
        QTest::addColumn<QString>("kg");
        QTest::addColumn<QString>("message");
        QTest::newRow("typed by hand") << "PETG 00FF00"
                                       << "80"
                                       << "ok";
        QTest::newRow("empty price") << "PETG 00FF00"
                                     << "" << checkFilament;
        QTest::newRow("blank key") << " "
                                   << "80" << checkFilament;
        QTest::newRow("infinite") << "PETG 00FF00"
                                  << "inf" << checkFilament;
    }
    void filamentSaves() {
        QFETCH(QString, material);
        QFETCH(QString, kg);
        QFETCH(QString, message);
        Desk f;
        f.desk.setMaterial(material);
        f.desk.setKg(kg);
        QCOMPARE(outcome(f.desk.savePrice()), message);
        if (message == QStringLiteral("ok"))
            QCOMPARE(f.desk.priceLines(), QStringList{QStringLiteral("PETG 00FF00　¥80.00")});
    }

    // Keys made from a product id sort among typed keys by code point.
    void listsInCodePointOrder() {
        Ids ids;
        ProductionBook initial = book(ids);
        const QString emoji = QString::fromUcs4(U"\U0001F4A1");
        const QString fullwidth = QStringLiteral("\uFF2C");
        initial.stock = CountMap{{emoji, 1}, {fullwidth, 2}, {QStringLiteral("z"), 3}, {printedKey(ids), 4}};
        Desk f(ids, initial, true);
        const QStringList lines = f.desk.stockLines();
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith(printedKey(ids)));
        QVERIFY(lines[1].startsWith(QStringLiteral("z")));
        QVERIFY(lines[2].startsWith(fullwidth));
        QVERIFY(lines[3].startsWith(emoji));
    }
};

QTEST_GUILESS_MAIN(FactoryInventoryTest)
#include "tst_factoryinventory.moc"
