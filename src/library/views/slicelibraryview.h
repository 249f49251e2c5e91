#pragma once

#include "data/slicecatalog.h"
#include "library/slicelibrarymodel.h"
#include "look/elidedlabel.h"
#include "look/printtimeline.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CategoryListModel;
class ImportDetailsSheet;
class LibraryEditorSheet;
class PrimaryButton;
class PrintTotal;
class ProductionHeading;
class QFileDialog;
class QLabel;
class QLineEdit;
class QListView;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QuietButton;
class SliceListModel;
class SliceRowDelegate;

// The slice library page: the account's imported slices in categories, with
// search, import, and the actions of each slice. The window's values come in
// through the setters; what the page asks of the window goes out as signals.
class SliceLibraryView : public QWidget {
    Q_OBJECT
public:
    explicit SliceLibraryView(const QString& user, QWidget* parent = nullptr);
    ~SliceLibraryView() override;

    SliceLibraryModel& model() { return *m_model; }

    void setQueueTiming(const PrintTimeline& timing);
    // That the queue's total leaves out its plates not read yet, shown
    // under it; none while every plate is read.
    void setQueueTotalsNote(const QString& note);
    QString queueTotalsNote() const;
    void setQueueCount(int count);
    void setQueuedCount(std::function<int(const QUuid&)> queuedCount);
    void notifyQueuedCountsChanged();
    void setAdding(const std::optional<QUuid>& slice);

    // Opens the panel that chooses files (or folders) to import; the import
    // starts when the operator confirms it.
    QFileDialog* openImport(bool folders);

    // Parts the tests look at.
    QListView* sliceList() const { return m_list; }
    SliceRowDelegate* rowDelegate() const { return m_rowDelegate; }
    QListView* categoryList() const { return m_categories; }
    QPushButton* rereadButton() const { return m_reread; }
    ElidedLabel* statusText() const { return m_statusText; }
    QProgressBar* statusIndicator() const { return m_statusIndicator; }
    QuietButton* detailsButton() const { return m_details; }
    QLabel* emptyText() const { return m_emptyText; }
    QuietButton* emptyImportButton() const { return m_emptyImport; }
    PrimaryButton* queueButton() const { return m_queue; }
    LibraryEditorSheet* editorSheet() const;
    ImportDetailsSheet* detailsSheet() const;
    QMessageBox* removalAlert() const;
    QLineEdit* searchField() const { return m_search; }

Q_SIGNALS:
    void addRequested(const SavedSlice& slice);
    void queueRequested();
    void renamed(const QUuid& slice, const QString& name);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildSidebar();
    QWidget* buildResults();
    QWidget* buildStatusLine();

    void refreshHeader();
    void refreshResults();
    void refreshWorking();
    void refreshStatus();
    void syncEditor();
    void syncDetails();
    void syncRemoval();
    void showSliceMenu(const QUuid& slice, const QPoint& globalPosition);
    void showCategoryMenu(const SliceCategory& category, const QPoint& globalPosition);
    const SavedSlice* sliceById(const QUuid& id) const;

    SliceLibraryModel* m_model;
    SliceListModel* m_rows;
    CategoryListModel* m_categoryRows;
    std::optional<QString> m_emptySymbol;

    ProductionHeading* m_heading = nullptr;
    QuietButton* m_importFolders = nullptr;
    QuietButton* m_importFiles = nullptr;
    PrintTotal* m_total = nullptr;
    QLabel* m_totalNote = nullptr;
    PrimaryButton* m_queue = nullptr;
    QListView* m_categories = nullptr;
    QWidget* m_newCategory = nullptr;
    QLabel* m_title = nullptr;
    QToolButton* m_editMenu = nullptr;
    QLineEdit* m_search = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_reading = nullptr;
    QWidget* m_rereadPage = nullptr;
    QPushButton* m_reread = nullptr;
    QWidget* m_empty = nullptr;
    QLabel* m_emptyIcon = nullptr;
    QLabel* m_emptyText = nullptr;
    QuietButton* m_emptyImport = nullptr;
    QListView* m_list = nullptr;
    SliceRowDelegate* m_rowDelegate = nullptr;
    QWidget* m_statusLine = nullptr;
    QProgressBar* m_statusIndicator = nullptr;
    ElidedLabel* m_statusText = nullptr;
    QuietButton* m_details = nullptr;

    QPointer<LibraryEditorSheet> m_editor;
    QPointer<ImportDetailsSheet> m_detailsSheet;
    QPointer<QMessageBox> m_removalAlert;
    QPointer<QFileDialog> m_panel;
};
