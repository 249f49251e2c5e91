#pragma once

#include "catalog/sliceoutputdraft.h"
#include "data/slicecatalog.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUuid>

#include <vector>

class ProductionModel;
class SliceCatalogStore;

// Linking library slices and new 3MF files to products: reading a slice's
// plates for the output editor, storing a link with its outputs, and
// removing one. Main thread only.
class ProductSliceLinks : public QObject {
    Q_OBJECT
public:
    ProductSliceLinks(ProductionModel& production, QString user, SliceCatalogStore& store,
                      QObject* parent = nullptr);

    // The library slices the popover offers: not yet linked to the product,
    // and, with a search (as typed), those whose name contains it, letter
    // case and accents aside.
    static std::vector<SavedSlice> candidates(const SliceCatalog& library, const Product& product,
                                              const QString& search);

    // A slice is being read.
    bool working() const { return m_working; }

    // Reads the slice's plates and prepares the output editor's draft, with
    // the outputs of the product's existing link to the same library entry.
    QFuture<SliceOutputDraft> inspect(const SliceOutputDraft::Source& source, const Product& product);
    // Imports a new file first (refused when it changed since it was read),
    // then links the slice with the plates to the draft's product as the
    // book holds it now.
    QFuture<void> saveSlice(const SliceOutputDraft& draft, const std::vector<ProductPlate>& plates);
    // Removes the product's links to the slice, unless a plan of the product
    // prints from it; a product that is gone keeps the book as it is.
    QFuture<void> unlink(const QUuid& slice, const QUuid& product);

Q_SIGNALS:
    void workingChanged();

private:
    SliceOutputDraft draftFor(const SliceOutputDraft::Source& source, const QString& fingerprint,
                              const std::vector<Plate>& plates, const Product& product) const;
    QFuture<void> link(const QUuid& slice, const QUuid& product, const std::vector<ProductPlate>& plates);
    void setWorking(bool working);

    ProductionModel& m_production;
    QString m_user;
    SliceCatalogStore& m_store;
    bool m_working = false;
};
