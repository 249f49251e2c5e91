#pragma once

#include "data/filamentpalette.h"
#include "data/product.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

class ProductionModel;

// What the product catalogue page shows, without widgets: the search, the
// readiness filter and the selection over the account's production model,
// and everything derived from them. Nothing is cached: each question is
// answered from the model's current book and library.
class ProductCatalog : public QObject {
    Q_OBJECT
public:
    static const QString all;         // "全部"
    static const QString ready;       // "可排产"
    static const QString missing;     // "缺切片"
    static const QString unconfirmed; // "组件待核对"

    // The readiness filter's options, in the order the picker offers them.
    static const QStringList& readinessOptions();

    ProductCatalog(ProductionModel& production, QString user, QObject* parent = nullptr);

    ProductionModel& production() const { return m_production; }
    const QString& user() const { return m_user; }

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    const QString& readiness() const { return m_readiness; }
    void setReadiness(const QString& readiness);
    const std::optional<QUuid>& selected() const { return m_selected; }
    void select(const QUuid& id);

    // The book's products that pass the search and the filter, in natural
    // name order; equal names keep their stored order.
    std::vector<Product> visibleProducts() const;
    // The selected product when it is listed, else the first listed one.
    std::optional<Product> product() const;
    // "可排产", "缺切片" or "组件待核对".
    QString status(const Product& product) const;
    // Material and cost per kilogram, e.g. "PLA · ¥45.00/kg".
    static QString materialSummary(const Product& product);
    // The book's palette, or the built-in one before the first save.
    FilamentPalette palette() const;

    // The heading's buttons: loaded and not writing.
    bool actionsEnabled() const;
    QString countText() const;
    QString emptyTitle() const;
    bool showsHint() const;
    // The book could not be read: where no product shows, its error stands
    // in the empty state's place (title and hint give way), with the way to
    // read it again; nothing there claims the account has no products.
    std::optional<QString> emptyError() const;
    // The load error line: the model's load error, unless the empty state
    // says it already.
    std::optional<QString> errorLine() const;

    // Loads the book and the library; never fails (see loadError).
    QFuture<void> load();
    // Fail with the message the alert shows; the book is unchanged then.
    QFuture<void> removeProduct(const QUuid& id);
    QFuture<void> savePalette(const FilamentPalette& palette);
    // Stores the product edited in the product editor together with the
    // editor's palette; then clears the search and shows the product.
    // `existing`: the editor was opened on a stored product, whose links are
    // taken from the book as it is now and which must still be there.
    QFuture<void> saveProduct(const Product& product, const FilamentPalette& palette, bool existing);

Q_SIGNALS:
    // Anything shown may have changed: the model's values or the page state.
    void changed();

private:
    ProductionModel& m_production;
    QString m_user;
    QString m_query;
    QString m_readiness = all;
    std::optional<QUuid> m_selected;
};
