#include "data/accountfiles.h"

#include "composer/platerror.h"
#include "data/filehelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

AccountFiles::AccountFiles(QString user, QString base)
    : base(std::move(base))
    , user(std::move(user)) {}

QString AccountFiles::keyFor(const QString& user) {
    // QString::toLower applies the Unicode default mapping, not the locale's.
    const QByteArray bytes = user.toLower().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString AccountFiles::key() const {
    return keyFor(user);
}

QString AccountFiles::home() const {
    return base + QStringLiteral("/Accounts/") + key();
}

QString AccountFiles::current() const {
    return home() + QStringLiteral("/Current");
}

QString AccountFiles::library() const {
    return current() + QStringLiteral("/Library");
}

QString AccountFiles::lockFile() const {
    return home() + QStringLiteral("/.open");
}

QString AccountFiles::defaultBase() {
    static const QString root = [] {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // Without a reported data folder fall back to the XDG default, so the
        // data never lands in the working directory.
        if (folder.isEmpty())
            folder = QDir::homePath() + QStringLiteral("/.local/share");
        return QDir::cleanPath(folder) + QStringLiteral("/Zarvo");
    }();
    return root;
}

QString AccountFiles::digest(const QString& path) {
    return FileHelpers::sha256OfFile(path);
}

AccountLease::AccountLease(const QString& lockFile) {
    const QByteArray native = QFile::encodeName(lockFile);
    // Close-on-exec: a program started later (to open an export) must never
    // inherit the descriptor and with it the lock.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw PlateError(QStringLiteral("无法打开账号数据目录。"));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        throw PlateError(QStringLiteral("这个账号的数据正在另一份工作台中使用，请先关闭另一窗口。"));
    }
    m_handle = fd;
}

AccountLease::~AccountLease() {
    if (m_handle >= 0)
        ::close(m_handle);
}
