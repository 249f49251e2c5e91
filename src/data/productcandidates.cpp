#include "data/product.h"

#include "data/slicecatalog.h"

#include <QHash>

std::vector<ProductionCandidate> Product::candidates(const SliceCatalog& library) const {
    // Entry identifiers are unique in a library; should one repeat, the first
    // entry names the candidates.
    QHash<QUuid, QString> names;
    for (const SavedSlice& entry : library.entries)
        if (!names.contains(entry.id))
            names.insert(entry.id, entry.name());
    std::vector<ProductionCandidate> out;
    for (const ProductSlice& link : slices) {
        const auto name = names.constFind(link.id);
        if (name == names.constEnd())
            continue;
        for (const ProductPlate& plate : link.plates)
            out.push_back(ProductionCandidate{SlicePlateKey{link.id, plate.number}, *name, plate});
    }
    return out;
}
