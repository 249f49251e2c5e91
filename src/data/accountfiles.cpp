#include "data/accountfiles.h"

#include "composer/platerror.h"
#include "data/filehelpers.h"

#include "composer/json.h"
#include "data/productionbook.h"
#include "data/slicecatalog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

QString AccountFiles::setAsidePath() const {
    return home() + QStringLiteral("/恢复前-") + Json::uuidText(QUuid::createUuid());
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

namespace {

// The older single-user layout kept data directly under the data root.
void copyOlderData(const AccountFiles& files, const QString& staging, bool owner) {
    const QString production =
        files.base + QStringLiteral("/Production/") + files.key() + QStringLiteral(".json");
    const QString log = files.base + QStringLiteral("/Logs/") + files.key() + QStringLiteral(".json");
    const QString library = files.base + QStringLiteral("/Library");
    const QString stagedBook = staging + QStringLiteral("/products.json");

    if (FileHelpers::entryExists(production))
        FileHelpers::copyFile(production, stagedBook);
    if (FileHelpers::entryExists(log))
        FileHelpers::copyFile(log, staging + QStringLiteral("/history.json"));

    if (owner && FileHelpers::entryExists(library)) {
        FileHelpers::copyTree(library, staging + QStringLiteral("/Library"));
        return;
    }
    if (!FileHelpers::entryExists(stagedBook) ||
        !FileHelpers::entryExists(library + QStringLiteral("/index.json")))
        return;

    // Everyone else takes along only the slices their own products link.
    const auto book = Json::decodeDocument<ProductionBook>(FileHelpers::readAll(stagedBook));
    QSet<QUuid> linked;
    for (const Product& product : book.products) {
        for (const ProductSlice& slice : product.slices)
            linked.insert(slice.id);
    }
    SliceCatalog catalog =
        Json::decodeDocument<SliceCatalog>(FileHelpers::readAll(library + QStringLiteral("/index.json")));
    std::erase_if(catalog.entries, [&](const SavedSlice& entry) { return !linked.contains(entry.id); });
    QSet<QUuid> named;
    for (const SavedSlice& entry : catalog.entries) {
        if (entry.categoryID)
            named.insert(*entry.categoryID);
    }
    std::erase_if(catalog.categories,
                  [&](const SliceCategory& category) { return !named.contains(category.id); });

    const QString stagedLibrary = staging + QStringLiteral("/Library");
    FileHelpers::makeFolders(stagedLibrary + QStringLiteral("/Files"));
    for (const SavedSlice& entry : catalog.entries) {
        const QString folder = QStringLiteral("/Files/") + Json::uuidText(entry.id);
        FileHelpers::copyTree(library + folder, stagedLibrary + folder);
    }
    FileHelpers::writeAtomically(stagedLibrary + QStringLiteral("/index.json"), catalog.encoded());
}

bool isFolder(const QString& path) {
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A process ended while a restore or the copy of older data ran (a crash, a
// kill) leaves its work in the account folder. Such a folder still carries
// its marker; once a restore had exchanged it with "Current", it holds the
// previous live data without one, and takes the name the restore would have
// given it. The account's lease is held: nothing is under way.
void tidyInterrupted(const AccountFiles& files) {
    const QString marker = QLatin1Char('/') + QLatin1String(AccountFiles::unfinishedMarker);
    QStringList names;
    try {
        names = FileHelpers::listFolder(files.home());
    } catch (const PlateError&) {
        return;
    }
    for (const QString& name : names) {
        const QString path = files.home() + QLatin1Char('/') + name;
        if (name.size() != 36 || QUuid::fromString(name).isNull() || !isFolder(path))
            continue;
        const bool unfinished = FileHelpers::entryExists(path + marker);
        bool empty = false;
        try {
            empty = FileHelpers::listFolder(path).isEmpty();
        } catch (const PlateError&) {
            continue;
        }
        if (unfinished || empty)
            QDir(path).removeRecursively();
        else
            ::rename(QFile::encodeName(path).constData(),
                     QFile::encodeName(files.setAsidePath()).constData());
    }
    // The marker travelled into "Current" with the data it marked.
    ::unlink(QFile::encodeName(files.current() + marker).constData());
}

} // namespace

void AccountFiles::markUnfinished(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(unfinishedMarker));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::close(fd) != 0)
        throw PlateError(QString::fromLocal8Bit(std::strerror(errno)));
}

std::shared_ptr<AccountLease> AccountFiles::prepare(bool owner) const {
    FileHelpers::makeFolders(home(), 0700);
    auto lease = std::make_shared<AccountLease>(lockFile());
    tidyInterrupted(*this);
    if (FileHelpers::entryExists(current()))
        return lease;

    // Built beside "Current" so that the final rename stays on one file system
    // and a half-built copy is never taken for live data.
    const QString staging = home() + QLatin1Char('/') + Json::uuidText(QUuid::createUuid());
    if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0)
        throw PlateError(QString::fromLocal8Bit(std::strerror(errno)));
    try {
        markUnfinished(staging);
        copyOlderData(*this, staging, owner);
        if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(current()).constData()) != 0)
            throw PlateError(QString::fromLocal8Bit(std::strerror(errno)));
    } catch (...) {
        QDir(staging).removeRecursively();
        throw;
    }
    ::unlink(QFile::encodeName(current() + QLatin1Char('/') + QLatin1String(unfinishedMarker)).constData());
    return lease;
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
