#include "look/filedialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QImageReader>
#include <QMimeDatabase>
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
    auto* dialog = new QFileDialog(parent, title);
    // The desktop's own dialog would ignore the proxy below.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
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
