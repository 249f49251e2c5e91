#include "data/filehelpers.h"

#include "composer/platerror.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileHelpers {

void writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PlateError(file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        throw PlateError(error);
    }
    if (!file.commit())
        throw PlateError(file.errorString());
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlateError(file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PlateError(file.errorString());
    return bytes;
}

QString sha256OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlateError(file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    constexpr qint64 piece = 1 << 20;
    QByteArray buffer(piece, Qt::Uninitialized);
    for (;;) {
        const qint64 got = file.read(buffer.data(), piece);
        if (got < 0)
            throw PlateError(file.errorString());
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), got));
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void makeFolders(const QString& path, unsigned mode) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(current);
        struct stat info;
        if (::stat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                throw PlateError(QStringLiteral("无法创建文件夹：%1 不是文件夹。").arg(current));
            continue;
        }
        if (::mkdir(native.constData(), mode) != 0 && errno != EEXIST)
            throw PlateError(QString::fromLocal8Bit(std::strerror(errno)));
    }
}

QStringList listFolder(const QString& path) {
    DIR* folder = ::opendir(QFile::encodeName(path).constData());
    if (!folder)
        throw PlateError(QString::fromLocal8Bit(std::strerror(errno)));
    QStringList names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry)
            break;
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    }
    const int error = errno;
    ::closedir(folder);
    if (error != 0)
        throw PlateError(QString::fromLocal8Bit(std::strerror(error)));
    return names;
}

bool isRegularFile(const QString& path) {
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool entryExists(const QString& path) {
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

void copyFile(const QString& source, const QString& destination) {
    QFile file(source);
    if (!file.copy(destination))
        throw PlateError(file.errorString());
}

void copyTree(const QString& source, const QString& destination) {
    const QByteArray native = QFile::encodeName(source);
    struct stat info;
    if (::lstat(native.constData(), &info) != 0)
        throw PlateError(QString::fromLocal8Bit(std::strerror(errno)));
    if (S_ISLNK(info.st_mode)) {
        QByteArray link(info.st_size > 0 ? info.st_size + 1 : PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), link.data(), link.size());
        if (length < 0)
            throw PlateError(QString::fromLocal8Bit(std::strerror(errno)));
        link.truncate(length);
        if (::symlink(link.constData(), QFile::encodeName(destination).constData()) != 0)
            throw PlateError(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        copyFile(source, destination);
        return;
    }
    if (::mkdir(QFile::encodeName(destination).constData(), 0700) != 0)
        throw PlateError(QString::fromLocal8Bit(std::strerror(errno)));
    for (const QString& name : listFolder(source))
        copyTree(source + QLatin1Char('/') + name, destination + QLatin1Char('/') + name);
}

} // namespace FileHelpers
