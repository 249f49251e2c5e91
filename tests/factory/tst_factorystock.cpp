/*
 * Tests the two steps by which typed stock and price texts reach a ProductionBook. The read
 * functions turn texts into an entry, or nothing if a text is unacceptable; the save functions
 * then write an entry into the book. The steps are tested apart: the input tests touch no book,
 * and the saving tests build their entries directly. Saving stock must respect what open plans
 * have reserved, and a refusal must leave the book as it was.
 */
#include "data/productionbook.h"
#include "factory/factorystock.h"
#include "support/testsupport.h"

#include <QtTest>

namespace {

// Compared in full with the message of the refusal, so a change of wording there must be made here
// too.
const QString refused = QStringLiteral("数量小于已预留的库存。");

// A book with `stock` units of "A-01", of which an open plan holds `held`.
ProductionBook bookWith(std::optional<qint64> stock, qint64 held) {
    // With no `stock` the map itself stays absent, which is a different state from an empty map.
    // The plan counts as open because finishedUnits is not set.
    ProductionBook book;
    if (stock)
        book.stock = CountMap{{QStringLiteral("A-01"), *stock}};
    ProductionPlan plan;
    plan.printer = QStringLiteral("A1");
    plan.reserved = CountMap{{QStringLiteral("A-01"), held}};
    book.plans = {plan};
    return book;
}

} // namespace

class FactoryStockTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // `read` tells whether an entry comes back. The key is trimmed but the balance and price are
    // not; an empty price is fine and means no price.
    void stockInput_data() {
        QTest::addColumn<QString>("sku");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("read");
        QTest::newRow("key trimmed") << " A-01 "
                                     << "5"
                                     << "" << true;
        QTest::newRow("line break around key") << "\nA-01\t"
                                               << "5"
                                               << "" << true;
        QTest::newRow("blank key") << "  "
                                   << "5"
                                   << "" << false;
        QTest::newRow("balance with leading space") << "A-01"
                                                    << " 5"
                                                    << "" << false;
        QTest::newRow("zero") << "A-01"
                              << "0"
                              << "" << true;
        // The upper limit is inclusive: 100000000 is read and one more is refused.
        QTest::newRow("largest") << "A-01"
                                 << "100000000"
                                 << "" << true;
        QTest::newRow("too large") << "A-01"
                                   << "100000001"
                                   << "" << false;
        QTest::newRow("negative") << "A-01"
                                  << "-1"
                                  << "" << false;
        QTest::newRow("price zero") << "A-01"
                                    << "1"
                                    << "0" << true;
        // Infinity and NaN are refused here although FactoryText::cNumber reads both as numbers.
        QTest::newRow("price infinite") << "A-01"
                                        << "1"
                                        << "inf" << false;
        QTest::newRow("price not a number") << "A-01"
                                            << "1"
                                            << "nan" << false;
        QTest::newRow("price negative") << "A-01"
                                        << "1"
                                        << "-0.5" << false;
        QTest::newRow("price with leading space") << "A-01"
                                                  << "1"
                                                  << " 2" << false;
    }
    void stockInput() {
        QFETCH(QString, sku);
        QFETCH(QString, balance);
        QFETCH(QString, price);
        QFETCH(bool, read);
        const auto entry = FactoryStock::readStock(sku, balance, price);
        QCOMPARE(entry.has_value(), read);
        // Checked only for accepted rows, since there is no entry to look into otherwise. Every
        // accepted row has A-01 as its trimmed key.
        if (read)
            QCOMPARE(entry->key, QStringLiteral("A-01"));
    }

    // Unlike the price of a stock entry, a filament price is required, so an empty text is
    // refused.
    void filamentInput_data() {
        QTest::addColumn<QString>("material");
        QTest::addColumn<QString>("kg");
        QTest::addColumn<bool>("read");
        QTest::newRow("typed key") << " PETG 00FF00 "
                                   << "80" << true;
        QTest::newRow("blank key") << " "
                                   << "80" << false;
        QTest::newRow("empty price") << "PLA FF0000"
                                     << "" << false;
        QTest::newRow("infinite price") << "PLA FF0000"
                                        << "inf" << false;
        QTest::newRow("negative price") << "PLA FF0000"
                                        << "-1" << false;
    }
    void filamentInput() {
        QFETCH(QString, material);
        QFETCH(QString, kg);
        QFETCH(bool, read);
        const auto entry = FactoryStock::readFilamentPrice(material, kg);
        QCOMPARE(entry.has_value(), read);
        // Only the ends are trimmed; the space between material and colour belongs to the key.
        if (read)
            QCOMPARE(entry->key, material.trimmed());
    }

    // Only the share of the current stock that open plans hold binds.
    void reservedStock_data() {
        QTest::addColumn<qint64>("stock");
        QTest::addColumn<qint64>("held");
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<bool>("accepted");
        // The lowest quantity allowed is the smaller of stock and held. Here that is min(10, 6) =
        // 6, so 5 is refused and 6 passes.
        QTest::newRow("below held") << qint64(10) << qint64(6) << qint64(5) << false;
        QTest::newRow("exactly held") << qint64(10) << qint64(6) << qint64(6) << true;
        // More is held than exists, so the limit is min(4, 6) = 4. Saving the unchanged 4 must
        // work, or such a book could not even have its price edited; 3 is refused.
        QTest::newRow("held above stock") << qint64(4) << qint64(6) << qint64(4) << true;
        QTest::newRow("below stock held above it") << qint64(4) << qint64(6) << qint64(3) << false;
    }
    void reservedStock() {
        QFETCH(qint64, stock);
        QFETCH(qint64, held);
        QFETCH(qint64, quantity);
        QFETCH(bool, accepted);
        ProductionBook book = bookWith(stock, held);
        // A full copy, because a refused save must change neither stock nor prices.
        const ProductionBook before = book;
        // Gives the message of a refused save, or an empty string when the save goes through.
        const QString message = TestSupport::failure([&] {
            FactoryStock::saveStock(book, {QStringLiteral("A-01"), quantity, 2.5});
        });
        if (!accepted) {
            QCOMPARE(message, refused);
            QCOMPARE(book, before);
            return;
        }
        QCOMPARE(message, QString());
        QCOMPARE(book.stock->at(QStringLiteral("A-01")), quantity);
        // The part price is stored under the prefixed key, the quantity under the bare one.
        QCOMPARE(book.prices->at(QStringLiteral("配件/A-01")), 2.5);
    }

    // What is available is stock less what open plans hold: 6 - 6 = 0 at the lowest quantity
    // allowed.
    void reservedShareLeavesNothingAvailable() {
        ProductionBook book = bookWith(10, 6);
        FactoryStock::saveStock(book, {QStringLiteral("A-01"), 6, std::nullopt});
        QCOMPARE(book.available(QStringLiteral("A-01")), qint64(0));
    }

    // The plan still lists 6 reserved units, but a finished plan no longer binds the stock, so it
    // can go down to 0.
    void finishedPlansHoldNothing() {
        ProductionBook book = bookWith(10, 6);
        book.plans.front().finishedUnits = 1;
        FactoryStock::saveStock(book, {QStringLiteral("A-01"), 0, std::nullopt});
        QCOMPARE(book.stock->at(QStringLiteral("A-01")), qint64(0));
    }

    // Saving without a price erases an earlier one instead of keeping it. Just the entry under the
    // part's own prefixed key goes; the filament price in the same map stays.
    void emptyPriceRemovesThePartPrice() {
        ProductionBook book;
        book.prices = PriceMap{{QStringLiteral("配件/A-01"), 3}, {QStringLiteral("PLA FF0000"), 90}};
        FactoryStock::saveStock(book, {QStringLiteral("A-01"), 2, std::nullopt});
        QCOMPARE(*book.prices, (PriceMap{{QStringLiteral("PLA FF0000"), 90}}));
        QCOMPARE(*book.stock, (CountMap{{QStringLiteral("A-01"), 2}}));
    }

    // A new book has neither map. Saving stock creates the price map even when there is no price
    // to put in it, and it is then present but empty.
    void mapsAreCreatedWhenAbsent() {
        ProductionBook book;
        FactoryStock::saveStock(book, {QStringLiteral("A-01"), 2, std::nullopt});
        QVERIFY(book.prices);
        QVERIFY(book.prices->empty());
        // Filament prices use the material text itself as key, with no prefix.
        FactoryStock::saveFilamentPrice(book, {QStringLiteral("PETG 00FF00"), 80});
        QCOMPARE(book.prices->at(QStringLiteral("PETG 00FF00")), 80.0);
    }
};

QTEST_GUILESS_MAIN(FactoryStockTest)
#include "tst_factorystock.moc"
