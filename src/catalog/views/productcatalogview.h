#pragma once

#include "catalog/sliceoutputdraft.h"
#include "data/filamentpalette.h"
#include "data/product.h"
#include "data/slicecatalog.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class ProductCatalog;
class ProductSliceLinks;
class ProductSlicesCard;
class SliceCatalogStore;
class ProductionModel;
class ProductListModel;
class ProductOverview;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QListView;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class PrimaryButton;
class QuietButton;

// The product catalogue page: the account's products with search and
// readiness filter, the shown product's overview, and every sheet, alert and
// confirmation of the catalogue. Its sheets end with it.
class ProductCatalogView : public QWidget {
    Q_OBJECT
public:
    using FileChooser = std::function<void(QWidget* parent, std::function<void(const QString&)> chosen)>;

    // `store` is the account's slice library; none takes the user's own.
    ProductCatalogView(ProductionModel& production, QString user, std::function<void(const QUuid&)> onPlan,
                       QWidget* parent = nullptr, SliceCatalogStore* store = nullptr);
    ~ProductCatalogView() override;

    ProductCatalog& catalog() const { return *m_catalog; }
    ProductOverview* overview() const { return m_overview; }
    ProductSlicesCard* slicesCard() const { return m_slicesCard; }
    ProductSliceLinks& links() const { return *m_links; }

    // The product editor on a new or an existing product.
    void openEditor(const Product& product);
    void openPalette();
    void openPhotoPreview(const Product& product);
    void confirmDelete(const Product& product);
    // The slice links section's actions for a product.
    void chooseLibrarySlice(const Product& product);
    void openSlice(const Product& product);
    void inspect(const SliceOutputDraft::Source& source, const Product& product);
    void confirmUnlink(const ProductSlice& link, const Product& product);

    // Replaces the product editor's file dialog (tests).
    void setPhotoChooser(FileChooser chooser) { m_photoChooser = std::move(chooser); }
    // Replaces the dialog that picks a sliced 3MF file (tests).
    void setSliceChooser(FileChooser chooser) { m_sliceChooser = std::move(chooser); }

    // The sheet or message box shown now, if any.
    QDialog* currentSheet() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void showOverview(const Product& product);
    void retire(QWidget* card);
    void chainDetail();
    void present(QDialog* sheet);
    void closeSheets();
    void showAlert(const QString& message);
    void removeProduct(const QUuid& id);
    void openSliceEditor(const SliceOutputDraft& draft);

    ProductCatalog* m_catalog;
    ProductListModel* m_list;
    std::function<void(const QUuid&)> m_onPlan;

    QuietButton* m_paletteButton;
    PrimaryButton* m_newButton;
    QWidget* m_errorLine;
    QLabel* m_errorText;
    QComboBox* m_readiness;
    QLineEdit* m_search;
    QLabel* m_count;
    QListView* m_listView;
    QStackedWidget* m_detail;
    QScrollArea* m_scroll;
    QVBoxLayout* m_detailColumn;
    ProductOverview* m_overview = nullptr;
    QLabel* m_emptyTitle;
    QLabel* m_emptyHint;
    QLabel* m_emptyError;
    QuietButton* m_emptyRetry;

    // What the overview was built from, so that it is rebuilt only on change.
    std::optional<Product> m_shownProduct;
    QString m_shownStatus;
    FilamentPalette m_shownPalette;

    QList<QPointer<QDialog>> m_sheets;
    QPointer<QDialog> m_picker;
    FileChooser m_photoChooser;
    FileChooser m_sliceChooser;
    ProductSliceLinks* m_links;
    ProductSlicesCard* m_slicesCard = nullptr;
    SliceCatalog m_shownLibrary;
    std::pair<bool, bool> m_shownBusy{false, false}; // reading a slice, saving the book
};
