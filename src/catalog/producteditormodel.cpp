/*
 * Holds the product being edited, with its rows and price as typed text, and turns them into a
 * checked product on submit. Photo conversion and saving both run asynchronously: `choosePhoto`
 * numbers each choice so that late results are ignored, and `submit` waits if a conversion is
 * still open. `photoSettled` joins the two paths by ending the conversion and resuming a waiting
 * submit. `m_working` covers both the waiting and the saving, and blocks further submits and photo
 * changes.
 */
#include "catalog/producteditormodel.h"
#include "data/serialexecutor.h"

#include "catalog/costtext.h"
#include "catalog/sheetsave.h"
#include "composer/platerror.h"
#include "data/productionstore.h"

QString ProductEditorModel::ColorTarget::identity() const {
    return component ? component->toString(QUuid::WithoutBraces) : QStringLiteral("product");
}

ProductEditorModel::ProductEditorModel(Product product, FilamentPalette palette, Save save, QObject* parent)
    : QObject(parent)
    , m_product(std::move(product))
    , m_palette(std::move(palette))
    , m_save(std::move(save))
    // Whatever the operator picked (a FIFO, a picture claiming enormous
    // size) is read and decoded away from the window.
    , m_converter(
          [](const QString& path) { return runOnPool([path] { return ProductionStore::photo(path); }); }) {
    for (const ComponentAmount& line : m_product.assembly)
        m_rows.emplace_back(line);
    // The editor starts with at least one row, blank if the product has no components.
    if (m_rows.empty())
        m_rows.emplace_back();
    if (m_product.costPerKilogram)
        m_price = CostText::write(*m_product.costPerKilogram);
}

// The simple setters store the text as typed and do not emit `changed`; trimming and checks wait
// for `checked`.
void ProductEditorModel::setName(const QString& name) {
    m_product.name = name;
}

void ProductEditorModel::setDetails(const QString& details) {
    m_product.details = details;
}

void ProductEditorModel::setMaterial(const QString& material) {
    m_product.material = material;
}

void ProductEditorModel::setPrice(const QString& price) {
    m_price = price;
}

void ProductEditorModel::setAssemblyNotes(const QString& notes) {
    m_product.assemblyNotes = notes;
}

void ProductEditorModel::rowsEdited() {
    Q_EMIT changed();
}

QFuture<void> ProductEditorModel::choosePhoto(const QString& path) {
    if (path.isEmpty() || m_working)
        return QtFuture::makeReadyFuture();
    // Each choice gets its own number. If picture 1 finishes after picture 2 was chosen, its
    // number 1 no longer equals 2 and its result is dropped.
    const quint64 choice = ++m_photoChoice;
    // Set before the continuation is attached: it runs at once when the
    // conversion has already ended.
    m_converting = true;
    return m_converter(path)
        .then(this,
              [this, choice](QFuture<QByteArray> converted) {
                  if (choice == m_photoChoice)
                      photoConverted(converted);
              })
        .onCanceled(this, [this, choice] {
            if (choice == m_photoChoice) {
                setError(QStringLiteral("无法读取这张产品图。"));
                photoSettled(true);
            }
        });
}

void ProductEditorModel::photoConverted(const QFuture<QByteArray>& converted) {
    try {
        // `result` rethrows the conversion's exception before the assignment, so the previous
        // photo and its caption survive a failure.
        m_product.photo = converted.result();
    } catch (const PlateError& failure) {
        setError(failure.message());
        photoSettled(true);
        return;
    } catch (...) {
        setError(QStringLiteral("无法读取这张产品图。"));
        photoSettled(true);
        return;
    }
    // The caption belonged to the replaced photo.
    m_product.photoCaption.reset();
    m_error.reset();
    photoSettled(false);
}

void ProductEditorModel::photoSettled(bool failed) {
    m_converting = false;
    // Reads and clears the waiting flag in one step, so a submit is resumed once only.
    if (!std::exchange(m_submitWaiting, false)) {
        Q_EMIT changed();
        return;
    }
    // Must be cleared before `submit`, which returns at once while it is set.
    m_working = false;
    // A photo that could not be read is never dropped silently: its message
    // stays and nothing is saved.
    if (failed)
        Q_EMIT changed();
    else
        submit();
}

void ProductEditorModel::removePhoto() {
    if (m_working)
        return;
    // Outdates a conversion still under way, so its late result cannot bring a photo back.
    ++m_photoChoice;
    m_converting = false;
    m_product.photo.reset();
    m_product.photoCaption.reset();
    Q_EMIT changed();
}

QStringList ProductEditorModel::colorSelection(const ColorTarget& target) const {
    std::vector<QString> ids;
    if (!target.component) {
        ids = m_product.colorIDs.value_or(std::vector<QString>());
    } else {
        // A row that has since been removed gives an empty list.
        for (const ComponentDraft& row : m_rows)
            if (row.id == *target.component) {
                ids = row.colorIDs;
                break;
            }
    }
    return QStringList(ids.begin(), ids.end());
}

void ProductEditorModel::applyColors(const ColorTarget& target, const FilamentPalette& palette,
                                     const QStringList& ids) {
    // The palette is taken over even when the target row no longer exists.
    m_palette = palette;
    const std::vector<QString> chosen(ids.begin(), ids.end());
    if (!target.component) {
        m_product.colorIDs = chosen;
    } else {
        for (ComponentDraft& row : m_rows)
            if (row.id == *target.component) {
                row.colorIDs = chosen;
                break;
            }
        Q_EMIT rowsChanged();
    }
    Q_EMIT changed();
}

// Works on a copy, so trimming and converted values never alter what the operator is typing. The
// first failing step ends the check, so one message shows at a time.
std::optional<Product> ProductEditorModel::checked() {
    Product copy = m_product;
    copy.name = copy.name.trimmed();
    try {
        copy.costPerKilogram = CostText::read(m_price);
        copy.assembly = ComponentDraft::amounts(m_rows, ComponentAmount::codes());
        copy.validate();
    } catch (const PlateError& failure) {
        setError(failure.message());
        return std::nullopt;
    }
    return copy;
}

void ProductEditorModel::submit() {
    if (m_working)
        return;
    const std::optional<Product> copy = checked();
    if (!copy)
        return;
    m_working = true;
    m_error.reset();
    // The input is checked before waiting, so faults show without delay. Photo choice and removal
    // are refused while `m_working` is set, so the awaited conversion stays the current one.
    if (m_converting) {
        // Checked again, with the photo, once it is ready.
        m_submitWaiting = true;
        Q_EMIT changed();
        return;
    }
    Q_EMIT changed();
    runSheetSave(
        this, [this, copy] { return m_save(*copy, m_palette); },
        [this](const QString& message) {
            m_working = false;
            setError(message);
        },
        [this] {
            // `m_working` is still set while `saved` is delivered, so a submit from a handler of
            // that signal does nothing.
            Q_EMIT saved();
            m_working = false;
            Q_EMIT changed();
        });
}

void ProductEditorModel::setError(std::optional<QString> error) {
    m_error = std::move(error);
    Q_EMIT changed();
}

#include "moc_producteditormodel.cpp"
