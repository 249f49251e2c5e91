#pragma once

#include "data/product.h"
#include "data/slicecatalog.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

// The second card of the detail pane, "产品切片": the product's linked slices
// with their plate outputs, and the buttons that add links.
class ProductSlicesCard : public QWidget {
    Q_OBJECT
public:
    ProductSlicesCard(const Product& product, const SliceCatalog& library, bool working, bool saving,
                      QWidget* parent = nullptr);

    QWidget* libraryButton() const { return m_libraryButton; }

Q_SIGNALS:
    void chooseFromLibrary();
    void uploadRequested();
    void editRequested(const QUuid& slice);
    void removeRequested(const ProductSlice& link);

private:
    QWidget* m_libraryButton;
};

// The popover of library slices that can be linked to a product: a small
// window without frame hanging from its button that closes when another
// window takes over, Escape or a choice. It is a dialog rather than a popup
// window, which assistive technology would not list among the program's
// windows.
class LibraryPicker : public QDialog {
    Q_OBJECT
public:
    LibraryPicker(const SliceCatalog& library, const Product& product, QWidget* parent = nullptr);

    QLineEdit* search() const { return m_search; }

    // Shows the popover below `anchor`, or above it when it does not fit
    // below and the anchor's window has more room above; the list scrolls
    // within the room.
    void showAt(QWidget* anchor);

Q_SIGNALS:
    void chosen(const QUuid& slice);

protected:
    bool event(QEvent* event) override;

private:
    void refresh();
    void place();

    SliceCatalog m_library;
    Product m_product;
    QPointer<QWidget> m_anchor;
    QLineEdit* m_search;
    QScrollArea* m_scroll;
    QVBoxLayout* m_list;
    QWidget* m_empty;
};
