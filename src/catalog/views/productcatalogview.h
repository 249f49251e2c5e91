#pragma once

#include "data/filamentpalette.h"
#include "data/product.h"

#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class ProductCatalog;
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
    ProductCatalogView(ProductionModel& production, QString user, std::function<void(const QUuid&)> onPlan,
                       QWidget* parent = nullptr);
    ~ProductCatalogView() override;

    ProductCatalog& catalog() const { return *m_catalog; }
    ProductOverview* overview() const { return m_overview; }

    // The product editor on a new or an existing product.
    void openEditor(const Product& product);
    void openPalette();
    void openPhotoPreview(const Product& product);
    void confirmDelete(const Product& product);

    // Replaces the product editor's file dialog (tests).
    void setPhotoChooser(std::function<void(QWidget*, std::function<void(const QString&)>)> chooser) {
        m_photoChooser = std::move(chooser);
    }

    // The sheet or message box shown now, if any.
    QDialog* currentSheet() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void showOverview(const Product& product);
    void present(QDialog* sheet);
    void closeSheets();
    void showAlert(const QString& message);
    void removeProduct(const QUuid& id);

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

    // What the overview was built from, so that it is rebuilt only on change.
    std::optional<Product> m_shownProduct;
    QString m_shownStatus;
    FilamentPalette m_shownPalette;

    QList<QPointer<QDialog>> m_sheets;
    std::function<void(QWidget*, std::function<void(const QString&)>)> m_photoChooser;
};
