#pragma once

#include "catalog/producteditormodel.h"
#include "look/kit.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class ComponentRows;
class FilamentColorSheet;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The product editor sheet (610 × 625): name, details, photo, material,
// cost, colours, bill of materials and assembly notes. While a save runs it
// cannot be dismissed.
class ProductEditor : public BusySheet {
    Q_OBJECT
public:
    // Asks the operator for one picture file and calls back with its path
    // (never when the operator cancels).
    using PhotoChooser = std::function<void(QWidget* parent, std::function<void(const QString&)> chosen)>;

    ProductEditor(const Product& product, const FilamentPalette& palette, ProductEditorModel::Save save,
                  QWidget* parent = nullptr);

    ProductEditorModel& model() { return *m_model; }
    void setPhotoChooser(PhotoChooser chooser) { m_chooser = std::move(chooser); }
    // The colour sheet open over the editor, if any.
    FilamentColorSheet* colorSheet() const { return m_colorSheet; }

    void choosePhoto();
    void openColors(const ProductEditorModel::ColorTarget& target);

public Q_SLOTS:

protected:
private:
    void refresh();
    void refreshPhoto();
    void refreshColours();

    ProductEditorModel* m_model;
    PhotoChooser m_chooser;
    QHBoxLayout* m_photoRow;
    QWidget* m_picture = nullptr;
    QPushButton* m_choosePhoto;
    QPushButton* m_removePhoto;
    QVBoxLayout* m_colourSlot;
    QWidget* m_chips = nullptr;
    ComponentRows* m_rows;
    QLabel* m_error;
    QPushButton* m_cancel;
    QPushButton* m_save;
    QPointer<FilamentColorSheet> m_colorSheet;
    std::optional<ProductEditorModel::ColorTarget> m_colorTarget;
    std::optional<QByteArray> m_shownPhoto;
    FilamentPalette m_shownPalette;
    std::optional<std::vector<QString>> m_shownColours;
};
