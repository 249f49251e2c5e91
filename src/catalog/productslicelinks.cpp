/*
 * Turns a chosen slice, either a library entry or a file, into an editable draft, and later stores
 * the edited plates as a link on the product. Reading goes through inspect, which gets the plates
 * from the store and hands them to draftFor. Saving goes through saveSlice, which imports a file
 * first and then joins the library path at link. Edits to the book run inside m_production.change,
 * where the product is looked up again by its id. The working flag covers reading only, not
 * saving.
 */
#include "catalog/productslicelinks.h"

#include "composer/plate.h"
#include "composer/platerror.h"
#include "data/productionmodel.h"
#include "data/slicecatalogstore.h"
#include "data/usertext.h"

#include <QFileInfo>

namespace {

// Wraps the message in a future that has already failed, so the caller of inspect meets a refused
// request the same way as a failed read.
template <typename T> QFuture<T> failed(const QString& message) {
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(PlateError(message)));
}

} // namespace

ProductSliceLinks::ProductSliceLinks(ProductionModel& production, QString user, SliceCatalogStore& store,
                                     QObject* parent)
    : QObject(parent)
    , m_production(production)
    , m_user(std::move(user))
    , m_store(store) {}

std::vector<SavedSlice> ProductSliceLinks::candidates(const SliceCatalog& library, const Product& product,
                                                      const QString& search) {
    // The search is folded once here and each name is folded the same way below, so both sides of
    // the comparison have the same form.
    const QString query = UserText::folded(search);
    std::vector<SavedSlice> offered;
    for (const SavedSlice& entry : library.entries) {
        const bool linked = std::any_of(product.slices.begin(), product.slices.end(),
                                        [&](const ProductSlice& link) { return link.id == entry.id; });
        if (linked)
            continue;
        if (!search.isEmpty() && !UserText::folded(entry.name()).contains(query))
            continue;
        offered.push_back(entry);
    }
    return offered;
}

void ProductSliceLinks::setWorking(bool working) {
    if (m_working == working)
        return;
    // The field changes before the signal goes out, so a slot that asks working() sees the new
    // value.
    m_working = working;
    Q_EMIT workingChanged();
}

QFuture<SliceOutputDraft> ProductSliceLinks::inspect(const SliceOutputDraft::Source& source,
                                                     const Product& product) {
    // This check comes before setWorking(true); a refusal therefore leaves the flag down and sends
    // no signal.
    if (product.printedCodes().isEmpty())
        return failed<SliceOutputDraft>(QStringLiteral("请先在产品的组装清单中添加打印件。"));
    setWorking(true);
    if (source.library) {
        // The continuation takes the future itself rather than its value, so it also runs when the
        // read failed. That lets it lower the flag before result() rethrows the error into the
        // returned future.
        return m_store.loadPlates(*source.library)
            .then(this, [this, source, product](QFuture<std::vector<Plate>> read) {
                setWorking(false);
                return draftFor(source, QString(), read.result(), product);
            });
    }
    return m_store.inspectProductSlice(source.file)
        .then(this, [this, source, product](QFuture<SliceLibrary::Inspection> read) {
            setWorking(false);
            const SliceLibrary::Inspection inspection = read.result();
            return draftFor(source, inspection.fingerprint, inspection.plates, product);
        });
}

SliceOutputDraft ProductSliceLinks::draftFor(const SliceOutputDraft::Source& source,
                                             const QString& fingerprint, const std::vector<Plate>& plates,
                                             const Product& product) const {
    SliceOutputDraft draft;
    draft.product = product;
    draft.palette = m_production.book().filamentPalette.value_or(FilamentPalette());
    // A file source is rebuilt with the fingerprint of this very read, because saveSlice later
    // hands that fingerprint to the import.
    draft.source = source.library ? source : SliceOutputDraft::Source::fromFile(source.file, fingerprint);

    const SavedSlice* entry = nullptr;
    for (const SavedSlice& saved : m_production.library().entries) {
        // A library source matches by id, a file by its fingerprint. A new file with the same
        // fingerprint as a library entry thus picks up that entry's name and, if the product links
        // it, the outputs too.
        const bool same = source.library ? saved.id == *source.library : saved.fingerprint == fingerprint;
        if (same) {
            entry = &saved;
            break;
        }
    }
    if (entry)
        draft.name = entry->name();
    else if (!plates.empty())
        draft.name = plates.front().filename();
    else
        draft.name =
            source.library ? QStringLiteral("产品切片") : QFileInfo(source.file.toLocalFile()).fileName();

    // Stays null when the slice is not in the library or not linked to this product; every plate
    // then starts without outputs.
    const ProductSlice* existing = nullptr;
    if (entry)
        for (const ProductSlice& link : product.slices)
            if (link.id == entry->id) {
                existing = &link;
                break;
            }
    for (const Plate& plate : plates) {
        std::vector<ComponentAmount> outputs;
        // Outputs carry over by plate number. If the link holds plates 1 and 2 and the read gives
        // 1 and 3, plate 1 keeps its outputs and plate 3 starts empty.
        if (existing)
            for (const ProductPlate& linked : existing->plates)
                if (linked.number == plate.number) {
                    outputs = linked.output;
                    break;
                }
        draft.plates.push_back(ProductPlate::fromPlate(plate, outputs));
        // The first preview of a number stays when a file repeats one.
        if (plate.preview && !draft.previews.count(plate.number))
            draft.previews[plate.number] = *plate.preview;
    }
    return draft;
}

QFuture<void> ProductSliceLinks::saveSlice(const SliceOutputDraft& draft,
                                           const std::vector<ProductPlate>& plates) {
    // Only the id is taken from the draft, since its product is a copy from when the editor opened
    // and may be older than the book.
    const QUuid product = draft.product.id;
    if (draft.source.library)
        return link(*draft.source.library, product, plates);
    return m_store.importFiles({draft.source.file}, false, std::nullopt, draft.source.fingerprint)
        .then(this,
              [this, product, plates](const CatalogImport& imported) {
                  // Without a matched id there is nothing to link. The throw fails the returned
                  // future with the first rejection, or with a general message if none was given.
                  if (imported.matchedIDs.isEmpty())
                      throw PlateError(imported.rejected.isEmpty() ? QStringLiteral("无法导入切片。")
                                                                   : imported.rejected.front());
                  m_production.updateLibrary(imported.catalog);
                  // This returns a future from within a continuation; unwrap() below flattens the
                  // two, so the caller's future finishes after the book change and carries a
                  // failure of either step.
                  return link(imported.matchedIDs.front(), product, plates);
              })
        .unwrap();
}

QFuture<void> ProductSliceLinks::link(const QUuid& slice, const QUuid& product,
                                      const std::vector<ProductPlate>& plates) {
    return m_production.change(m_user, [slice, product, plates](ProductionBook& book) {
        const auto current = std::find_if(book.products.begin(), book.products.end(),
                                          [&](const Product& item) { return item.id == product; });
        if (current == book.products.end())
            throw PlateError(QStringLiteral("这个产品已被移除。"));
        Product linked = *current;
        const ProductSlice made{slice, plates};
        const auto same = std::find_if(linked.slices.begin(), linked.slices.end(),
                                       [&](const ProductSlice& link) { return link.id == slice; });
        // Replacing in place keeps the order of the links and avoids a second link to the same
        // slice. With links A and B, saving B overwrites the second, while saving C appends a
        // third.
        if (same != linked.slices.end())
            *same = made;
        else
            linked.slices.push_back(made);
        book.put(linked);
    });
}

QFuture<void> ProductSliceLinks::unlink(const QUuid& slice, const QUuid& product) {
    return m_production.change(m_user, [slice, product](ProductionBook& book) {
        // The plans are checked before anything is edited, so a refusal leaves the book untouched.
        // Plans of other products that print from this slice do not block the removal.
        for (const ProductionPlan& plan : book.plans) {
            if (plan.product != product)
                continue;
            for (const ProductionRun& run : plan.runs)
                if (run.id.slice == slice)
                    throw PlateError(QStringLiteral("有排产正在使用这份切片，请先调整或删除相关排产。"));
        }
        const auto current = std::find_if(book.products.begin(), book.products.end(),
                                          [&](const Product& item) { return item.id == product; });
        if (current == book.products.end())
            return;
        Product unlinked = *current;
        std::erase_if(unlinked.slices, [&](const ProductSlice& link) { return link.id == slice; });
        book.put(unlinked);
    });
}

#include "moc_productslicelinks.cpp"
