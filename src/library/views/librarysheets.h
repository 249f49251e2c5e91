#pragma once

#include <QDialog>
#include <QUuid>

class QLabel;
class QLineEdit;
class QPushButton;
class SliceLibraryModel;

// The editor sheet for one opening (`draft.id`): a new category, a
// category's name or a slice's name. It edits the page's `draftName`; "取消"
// and Escape close it, "保存" and Return save through the page.
class LibraryEditorSheet : public QDialog {
    Q_OBJECT
public:
    LibraryEditorSheet(SliceLibraryModel& page, QWidget* parent = nullptr);

    // The opening this sheet belongs to.
    const QUuid& draftId() const { return m_draftId; }

    QLineEdit* nameField() const { return m_name; }
    QPushButton* saveButton() const { return m_save; }
    QLabel* errorLabel() const { return m_error; }

private:
    void refresh();

    SliceLibraryModel& m_page;
    QUuid m_draftId;
    QLineEdit* m_name;
    QLabel* m_error;
    QPushButton* m_save;
};

// The rejected files of the last import, one entry per file or folder.
class ImportDetailsSheet : public QDialog {
    Q_OBJECT
public:
    ImportDetailsSheet(const QStringList& failures, QWidget* parent = nullptr);

    QLabel* details() const { return m_details; }

private:
    QLabel* m_details;
};
