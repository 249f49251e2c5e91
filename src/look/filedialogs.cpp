#include "look/filedialogs.h"

#include "data/usertext.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QImageReader>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>

namespace {

// The columns of QFileSystemModel.
enum Column { NameColumn, SizeColumn, TypeColumn, ModifiedColumn };

// The system's description of a file type when it has one in Chinese, else
// one made of the file's extension and `noun`: the type database names some
// types ("3MF document") in English only, and Qt a file of no known type
// "File".
QString chineseTypeName(const QString& description, const QString& suffix, const QString& noun) {
    for (const QChar c : description) {
        if (c.script() == QChar::Script_Han)
            return description;
    }
    return suffix.isEmpty() ? noun : suffix.toUpper() + QLatin1Char(' ') + noun;
}

// Qt's dialog refuses a name longer than the file system takes without a
// word: it greys out its save button, and Return does nothing. Here the
// button stays, and pressing it tells the operator why the name cannot be
// used, in the program's own words, with the panel still open to shorten it.
class FileDialog : public QFileDialog {
public:
    FileDialog(QWidget* parent, const QString& title)
        : QFileDialog(parent, title) {}

    // Keeps the save button on for a long name: Qt greys it out as the name
    // changes, just before this runs.
    void keepSaveButtonForLongNames() {
        if (auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            connect(field, &QLineEdit::textChanged, this, &FileDialog::enableForLongName);
    }

    void accept() override {
        if (savesUnderLongName()) {
            tellNameTooLong();
            return;
        }
        QFileDialog::accept();
    }

protected:
    void showEvent(QShowEvent* event) override {
        // Qt makes the buttons anew when the accept mode changes; by now
        // the caller has set it.
        if (QPushButton* save = saveButton())
            save->installEventFilter(this);
        QFileDialog::showEvent(event);
    }

    // Qt looks at the name again when the folder or the filter changes.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange && watched == saveButton())
            enableForLongName();
        return QFileDialog::eventFilter(watched, event);
    }

private:
    QPushButton* saveButton() const {
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        return acceptMode() == AcceptSave && buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
    }

    void enableForLongName() {
        QPushButton* save = saveButton();
        if (save && !save->isEnabled() && savesUnderLongName())
            save->setEnabled(true);
    }

    // The name the panel would hand back, default suffix included.
    bool savesUnderLongName() const {
        if (acceptMode() != AcceptSave || fileMode() != AnyFile)
            return false;
        const QStringList files = selectedFiles();
        return !files.isEmpty() && UserText::tooLongForFileName(QFileInfo(files.first()).fileName());
    }

    void tellNameTooLong() {
        if (m_alert)
            return;
        auto* alert = new QMessageBox(this);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->setIcon(QMessageBox::Warning);
        alert->setWindowTitle(QStringLiteral("操作未完成"));
        alert->setTextFormat(Qt::PlainText);
        alert->setText(UserText::fileNameTooLong());
        QPushButton* known = alert->addButton(QStringLiteral("知道了"), QMessageBox::AcceptRole);
        alert->setDefaultButton(known);
        alert->setEscapeButton(known);
        QPointer<QLineEdit> field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        connect(alert, &QMessageBox::finished, this, [field] {
            if (field)
                field->setFocus(Qt::OtherFocusReason);
        });
        m_alert = alert;
        alert->open();
    }

    QPointer<QMessageBox> m_alert;
};

} // namespace

FileListProxy::FileListProxy(QObject* parent)
    : QIdentityProxyModel(parent) {}

void FileListProxy::setLocale(const QLocale& locale) {
    m_locale = locale;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

QString FileListProxy::sizeText(qint64 bytes, const QLocale& locale) {
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    if (bytes < 1024)
        return locale.toString(bytes) + QStringLiteral(" 字节");
    double value = double(bytes);
    int unit = -1;
    while (value >= 1024 && unit + 1 < int(std::size(units))) {
        value /= 1024;
        ++unit;
    }
    return locale.toString(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QVariant FileListProxy::data(const QModelIndex& index, int role) const {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files || !index.isValid())
        return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const QLocale locale = m_locale.value_or(QLocale());
    switch (index.column()) {
    case SizeColumn:
        // A folder has no size of its own; Qt leaves the cell empty.
        if (!files->isDir(source))
            return sizeText(files->size(source), locale);
        break;
    case TypeColumn:
        if (files->isDir(source))
            return QStringLiteral("文件夹");
        return chineseTypeName(QIdentityProxyModel::data(index, role).toString(),
                               files->fileInfo(source).suffix(), QStringLiteral("文件"));
    case ModifiedColumn: {
        const QDateTime modified = files->lastModified(source);
        if (modified.isValid())
            return locale.toString(modified, QLocale::ShortFormat);
        break;
    }
    default:
        break;
    }
    return QIdentityProxyModel::data(index, role);
}

QVariant FileListProxy::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        switch (section) {
        case NameColumn:
            return QStringLiteral("名称");
        case SizeColumn:
            return QStringLiteral("大小");
        case TypeColumn:
            return QStringLiteral("类型");
        case ModifiedColumn:
            return QStringLiteral("修改日期");
        default:
            break;
        }
    }
    return QIdentityProxyModel::headerData(section, orientation, role);
}

QFileDialog* FileDialogs::create(QWidget* parent, const QString& title) {
    auto* dialog = new FileDialog(parent, title);
    // The desktop's own dialog would ignore the proxy below.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->keepSaveButtonForLongNames();
    dialog->setProxyModel(new FileListProxy(dialog));
    // Qt sizes the detail columns for its English texts; the dates and
    // type descriptions written here are wider. A column the operator made
    // wider stays so.
    if (auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = details->header();
        const QFontMetrics metrics(details->font());
        const int padding =
            2 * details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details) + 16;
        const QString date =
            QLocale().toString(QDateTime(QDate(2088, 12, 28), QTime(20, 58)), QLocale::ShortFormat);
        header->resizeSection(
            TypeColumn, std::max(header->sectionSize(TypeColumn),
                                 metrics.horizontalAdvance(QStringLiteral("纯文本文档文档")) + padding));
        header->resizeSection(ModifiedColumn, std::max(header->sectionSize(ModifiedColumn),
                                                       metrics.horizontalAdvance(date) + padding));
    }
    // Room for the detail columns beside the places, within the smallest
    // window of the program.
    dialog->resize(dialog->sizeHint().expandedTo(QSize(780, 460)));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setSupportedSchemes({QStringLiteral("file")});
    return dialog;
}

QString FileDialogs::typeFilter(const QString& suffix, const QString& noun) {
    const QString pattern = QStringLiteral("*.") + suffix;
    const QMimeType type =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + suffix, QMimeDatabase::MatchExtension);
    const bool known = !type.isDefault() && type.globPatterns().contains(pattern);
    return chineseTypeName(known ? type.comment() : QString(), suffix, noun) + QStringLiteral(" (") +
           pattern + QLatin1Char(')');
}

QStringList FileDialogs::pictureFilters() {
    const QMimeDatabase database;
    QStringList every;
    QStringList each;
    for (const QByteArray& name : QImageReader::supportedMimeTypes()) {
        const QMimeType type = database.mimeTypeForName(QString::fromLatin1(name));
        if (!type.isValid() || type.globPatterns().isEmpty())
            continue;
        each.append(chineseTypeName(type.comment(), type.preferredSuffix(), QStringLiteral("图像")) +
                    QStringLiteral(" (") + type.globPatterns().join(QLatin1Char(' ')) + QLatin1Char(')'));
        for (const QString& pattern : type.globPatterns())
            if (!every.contains(pattern))
                every.append(pattern);
    }
    if (every.isEmpty())
        return {};
    return QStringList{QStringLiteral("全部图片 (%1)").arg(every.join(QLatin1Char(' ')))} + each;
}

#include "moc_filedialogs.cpp"
