#pragma once

#include <QIdentityProxyModel>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

class QFileDialog;
class QWidget;

// Qt's file list as the rest of the window writes it: modification times and
// sizes in the program's locale (not the desktop's), "文件夹" for folders and
// the column titles in plain Chinese. Qt takes the times and sizes from the
// system locale, and its translations leave the folder type in English.
class FileListProxy : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit FileListProxy(QObject* parent = nullptr);

    // The locale the cells are written in; the default locale when unset.
    void setLocale(const QLocale& locale);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A file size the way the list shows it: "512 字节", "4.9 KB", "1.2 MB".
    static QString sizeText(qint64 bytes, const QLocale& locale = QLocale());

private:
    std::optional<QLocale> m_locale;
};

// Every open and save panel of the program starts here.
namespace FileDialogs {

// A window-modal file dialog titled `title` over `parent`, offering local
// files only. It is always Qt's own dialog: the same on every desktop, and
// the only one whose list the program can write in Chinese (FileListProxy).
// Saving under a name longer than a file name may be is refused aloud,
// with the panel kept open. The caller decides its modes, filters and
// lifetime.
QFileDialog* create(QWidget* parent, const QString& title = QString());

// The name filter of the files ending in ".`suffix`", described as the
// picture filters are: the system's name of the type where it has one in
// Chinese, else the extension and `noun` ("3MF 文件 (*.3mf)").
QString typeFilter(const QString& suffix, const QString& noun = QStringLiteral("文件"));

// The name filters of every picture type the program reads: first one that
// covers them all, then one per type.
QStringList pictureFilters();

} // namespace FileDialogs
