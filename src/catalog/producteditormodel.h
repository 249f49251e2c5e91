#pragma once

#include "catalog/componentdraft.h"
#include "data/filamentpalette.h"
#include "data/product.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

// The product editor's input and rules, without widgets. It changes nothing
// outside itself until a submit hands the product and the palette to `save`.
class ProductEditorModel : public QObject {
    Q_OBJECT
public:
    using Save = std::function<QFuture<void>(Product, FilamentPalette)>;
    // Turns a chosen picture file into the photo's bytes, off the main thread.
    using PhotoConverter = std::function<QFuture<QByteArray>(const QString& path)>;

    // The colour list the colour sheet is open for: a bill-of-materials row,
    // or the product itself.
    struct ColorTarget {
        std::optional<QUuid> component;

        bool operator==(const ColorTarget&) const = default;
        // "product", or the row's identifier text.
        QString identity() const;
    };

    ProductEditorModel(Product product, FilamentPalette palette, Save save, QObject* parent = nullptr);

    const Product& product() const { return m_product; }
    const FilamentPalette& palette() const { return m_palette; }
    std::vector<ComponentDraft>& rows() { return m_rows; }
    const QString& price() const { return m_price; }
    bool working() const { return m_working; }
    const std::optional<QString>& error() const { return m_error; }

    void setName(const QString& name);
    void setDetails(const QString& details);
    void setMaterial(const QString& material);
    void setPrice(const QString& price);
    void setAssemblyNotes(const QString& notes);
    // The rows were edited in place.
    void rowsEdited();

    // Makes the picture file the product photo; a file that is no picture
    // leaves the photo and shows the reason. The file is read and converted
    // off the main thread; the returned future finishes once the outcome is
    // applied (`changed` follows). A later choice or a removal wins over an
    // earlier choice still under way. While a save runs or waits, the photo
    // stays as it is.
    QFuture<void> choosePhoto(const QString& path);
    // Replaces the conversion of ProductionStore::photo (tests hold it).
    void setPhotoConverter(PhotoConverter converter) { m_converter = std::move(converter); }
    void removePhoto();

    QStringList colorSelection(const ColorTarget& target) const;
    // The colour sheet's result; never fails.
    void applyColors(const ColorTarget& target, const FilamentPalette& palette, const QStringList& ids);

    // The product as it would be saved, or none with the error line set.
    std::optional<Product> checked();
    // Checks and starts the save; `saved` follows a success. While a chosen
    // photo still converts, the save waits for it (`working` meanwhile): it
    // goes on with the photo, or stops at the photo's failure.
    void submit();

Q_SIGNALS:
    void changed();
    // The rows were replaced (colours applied), not just typed into.
    void rowsChanged();
    void saved();

private:
    void setError(std::optional<QString> error);
    void photoConverted(const QFuture<QByteArray>& converted);
    void photoSettled(bool failed);

    Product m_product;
    FilamentPalette m_palette;
    Save m_save;
    PhotoConverter m_converter;
    std::vector<ComponentDraft> m_rows;
    QString m_price;
    bool m_working = false;
    std::optional<QString> m_error;
    quint64 m_photoChoice = 0;
    bool m_converting = false;
    // A submit arrived while the photo converted.
    bool m_submitWaiting = false;
};
