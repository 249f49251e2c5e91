#include "data/slicelibrary.h"

#include "composer/converter.h"
#include "composer/durable.h"
#include "composer/platerror.h"
#include "composer/regularfile.h"
#include "composer/systemerror.h"
#include "data/filehelpers.h"
#include "data/packagedestination.h"
#include "data/usertext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString unknownEntry = QStringLiteral("切片库中找不到这份切片。");

bool sameCategory(const std::optional<QUuid>& a, const std::optional<QUuid>& b) {
    return a == b;
}

} // namespace

SliceLibrary::SliceLibrary(QString root)
    : m_root(std::move(root)) {}

QString SliceLibrary::index() const {
    return m_root + QStringLiteral("/index.json");
}

QString SliceLibrary::storedFolder(const QUuid& id) const {
    return m_root + QStringLiteral("/Files/") + Json::uuidText(id);
}

SliceCatalog SliceLibrary::read() {
    if (m_catalog)
        return *m_catalog;
    // Without a catalogue read from the disk nothing tells an entry's own
    // folder, still marked when its import ended, from one left in hand, and
    // an index written now would not tell them later either. What the
    // library holds stays as it is, outside the catalogue: nothing is
    // written until a change, which first takes the marks off (see save()).
    // Only a library that is not there is an empty one: one that cannot be
    // looked at for the moment (a permission, a failing disk) fails the
    // read, so nothing is written in its place and nothing is taken for
    // gone.
    const QString unread = QStringLiteral("无法读取切片库 %1").arg(m_root);
    const QString unreadIndex = QStringLiteral("无法读取切片库目录 %1").arg(index());
    if (const FileHelpers::Presence indexFile = FileHelpers::look(index()); !indexFile.there()) {
        if (indexFile.unknown())
            throw SystemError::failure(unreadIndex, indexFile.error, SystemError::Side::Reading);
        QStringList found;
        try {
            found = FileHelpers::listFolder(m_root + QStringLiteral("/Files"));
        } catch (const PlateError& error) {
            if (!SystemError::isGone(error.systemError()))
                SystemError::raiseInStep(error, unread);
        }
        if (found.isEmpty())
            return copyBundledFiles(SliceCatalog(), false);
        m_unlisted = found;
        m_catalog = SliceCatalog();
        return *m_catalog;
    }
    QByteArray bytes;
    try {
        bytes = FileHelpers::readAll(index());
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, unreadIndex);
    }
    const SliceCatalog catalog = copyBundledFiles(Json::decodeDocument<SliceCatalog>(bytes), true);
    tidyFiles(catalog);
    return catalog;
}

void SliceLibrary::tidyFiles(const SliceCatalog& catalog) {
    const QString files = m_root + QStringLiteral("/Files");
    QStringList names;
    try {
        names = FileHelpers::listFolder(files);
    } catch (const PlateError&) {
        return;
    }
    QSet<QString> named;
    for (const SavedSlice& entry : catalog.entries)
        named.insert(Json::uuidText(entry.id));
    for (const QString& name : std::as_const(names)) {
        const QString markerFile = files + QLatin1Char('/') + name + QLatin1Char('/') + marker;
        // Only what an import left in hand goes: work left behind that no
        // entry names. An entry's own folder, or anything else, is never
        // touched beyond its marker.
        if (named.contains(name)) {
            QFile::remove(markerFile);
            continue;
        }
        if (std::optional<WorkFolder> left = AccountFiles::openLeftover(files, name))
            left->remove(marker);
    }
}

SliceCatalog SliceLibrary::copyBundledFiles(SliceCatalog catalog, bool fromIndex) {
    const bool flagged = std::any_of(catalog.entries.begin(), catalog.entries.end(),
                                     [](const SavedSlice& e) { return e.bundled; });
    if (!flagged) {
        // An index read is never written over by a read; only a library
        // the system said has none gets its first.
        if (fromIndex)
            m_catalog = catalog;
        else
            save(catalog);
        return catalog;
    }
    for (SavedSlice& entry : catalog.entries) {
        if (!entry.bundled)
            continue;
        const QString file = storedFolder(entry.id) + QLatin1Char('/') + entry.filename;
        // A stored copy that cannot be looked at for the moment is no
        // missing one: the read fails, passing, and the flag stays.
        const QString unreadCopy = QStringLiteral("无法读取预置切片 %1").arg(file);
        const PlateError missing(QStringLiteral("找不到预置切片 %1。").arg(entry.filename));
        if (!FileHelpers::isThere(file, unreadCopy))
            throw missing;
        QString digest;
        try {
            digest = fingerprint(file);
        } catch (const PlateError& error) {
            if (SystemError::isGone(error.systemError()))
                throw missing;
            SystemError::raiseInStep(error, unreadCopy);
        }
        if (digest != entry.fingerprint)
            throw PlateError(QStringLiteral("预置切片备份校验失败。"));
        entry.bundled = false;
    }
    save(catalog);
    return catalog;
}

void SliceLibrary::save(const SliceCatalog& catalog) {
    try {
        // Default permissions: the process's umask decides, as for every
        // folder of the library.
        FileHelpers::makeFolders(m_root, 0777);
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, QStringLiteral("无法创建切片库文件夹 %1").arg(m_root));
    }
    if (m_unlisted) {
        // The first index after none was found: the folders it does not
        // name were there before it and are kept, so none may stay marked
        // as work in hand for a later reading to take away.
        const QString files = m_root + QStringLiteral("/Files");
        for (const QString& name : std::as_const(*m_unlisted)) {
            // Only a marker the system says is not there is gone: one that
            // could not be looked at would mark the folder for a removal.
            const std::optional<WorkFolder> folder = WorkFolder::open(files, name);
            if (folder && ::unlinkat(folder->descriptor(), QFile::encodeName(marker).constData(), 0) != 0 &&
                !SystemError::isGone(errno))
                throw SystemError::failure(QStringLiteral("无法更新切片库 %1").arg(m_root), errno);
        }
    }
    try {
        FileHelpers::writeAtomically(index(), catalog.encoded());
    } catch (const Durable::Unconfirmed&) {
        // The index stands on the disk, only unconfirmed: what is held is
        // what the disk holds.
        m_catalog = catalog;
        m_unlisted.reset();
        throw;
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, QStringLiteral("无法保存切片库目录 %1").arg(index()));
    }
    m_catalog = catalog;
    m_unlisted.reset();
}

void SliceLibrary::commit(const SliceCatalog& catalog) {
    if (m_catalog && *m_catalog == catalog)
        return;
    save(catalog);
}

std::pair<SliceCatalog, QUuid> SliceLibrary::saveCategory(const std::optional<QUuid>& id,
                                                          const QString& name) {
    SliceCatalog catalog = read();
    QUuid result;
    if (id) {
        catalog.renameCategory(*id, name);
        result = *id;
    } else {
        result = catalog.addCategory(name);
    }
    commit(catalog);
    return {catalog, result};
}

SliceCatalog SliceLibrary::removeCategory(const QUuid& id) {
    SliceCatalog catalog = read();
    std::erase_if(catalog.categories, [&](const SliceCategory& c) { return c.id == id; });
    for (SavedSlice& entry : catalog.entries) {
        if (entry.categoryID == id) {
            entry.categoryID.reset();
            entry.pinned.reset();
        }
    }
    commit(catalog);
    return catalog;
}

SliceCatalog SliceLibrary::move(const QUuid& id, const std::optional<QUuid>& category) {
    SliceCatalog catalog = read();
    SavedSlice* entry = catalog.entry(id);
    if (!entry || (category && !catalog.category(*category)))
        throw PlateError(QStringLiteral("找不到这份切片或目标分类。"));
    // A pin belongs to the group the entry was pinned in.
    if (!sameCategory(entry->categoryID, category))
        entry->pinned.reset();
    entry->categoryID = category;
    commit(catalog);
    return catalog;
}

SliceCatalog SliceLibrary::rename(const QUuid& id, const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || UserText::characterCount(trimmed) > 120 ||
        UserText::hasControlOrFormat(trimmed) || trimmed.contains(QLatin1Char('/')) ||
        trimmed.contains(QLatin1Char(':')))
        throw PlateError(QStringLiteral("切片名称需要 1–120 个字符，且不能含路径符号。"));
    SliceCatalog catalog = read();
    SavedSlice* entry = catalog.entry(id);
    if (!entry)
        throw PlateError(unknownEntry);
    entry->customName = trimmed;
    commit(catalog);
    return catalog;
}

SliceCatalog SliceLibrary::togglePin(const QUuid& id) {
    SliceCatalog catalog = read();
    SavedSlice* entry = catalog.entry(id);
    if (!entry)
        throw PlateError(unknownEntry);
    if (entry->isPinned()) {
        entry->pinned = false;
    } else {
        const auto pinnedInGroup =
            std::count_if(catalog.entries.begin(), catalog.entries.end(), [&](const SavedSlice& e) {
                return sameCategory(e.categoryID, entry->categoryID) && e.isPinned();
            });
        if (pinnedInGroup >= 3)
            throw PlateError(QStringLiteral("每个分类最多置顶 3 份切片，请先取消其中一份。"));
        entry->pinned = true;
    }
    commit(catalog);
    return catalog;
}

SliceCatalog SliceLibrary::reorder(const QUuid& id, int offset, bool categoryOnly) {
    SliceCatalog catalog = read();
    if (offset != 1 && offset != -1)
        return catalog;
    const SavedSlice* moving = catalog.entry(id);
    if (!moving)
        return catalog;
    // Pinned entries move among pinned ones, the others among the others.
    std::vector<size_t> peers;
    size_t place = 0;
    for (size_t i = 0; i < catalog.entries.size(); ++i) {
        const SavedSlice& e = catalog.entries[i];
        if (e.isPinned() != moving->isPinned())
            continue;
        if (categoryOnly && !sameCategory(e.categoryID, moving->categoryID))
            continue;
        if (&e == moving)
            place = peers.size();
        peers.push_back(i);
    }
    const qint64 target = qint64(place) + offset;
    if (target < 0 || target >= qint64(peers.size()))
        return catalog;
    std::swap(catalog.entries[peers[place]], catalog.entries[peers[size_t(target)]]);
    commit(catalog);
    return catalog;
}

std::vector<Plate> SliceLibrary::loadPlates(const QUuid& id) {
    const SliceCatalog catalog = read();
    const SavedSlice* entry = catalog.entry(id);
    if (!entry)
        throw PlateError(unknownEntry);
    const QString file = storedFolder(id) + QLatin1Char('/') + entry->filename;
    // A file that is gone, or is no file at all, is refused; one that could
    // not be reached now (a permission, an I/O error) says so and is no
    // word on the file, not even from the cache.
    if (const RegularFile stored = RegularFile::open(file); !stored.isRegular()) {
        if (!stored.isOtherKind() && SystemError::isPassing(stored.error(), SystemError::Side::Reading))
            throw SystemError::failure(QStringLiteral("无法读取切片 ") + entry->filename, stored.error(),
                                       SystemError::Side::Reading);
        throw PlateError(QStringLiteral("找不到切片库中的源文件。"));
    }
    auto cached = m_plateCache.constFind(id);
    std::vector<Plate> plates;
    // Once loaded, an entry is no longer waiting for the queue.
    m_freshIDs.remove(id);
    if (cached != m_plateCache.constEnd()) {
        plates = *cached;
    } else if (auto aside = m_imported.find(id); aside != m_imported.end()) {
        plates = std::move(aside.value());
        m_imported.erase(aside);
        m_importedBytes -= platesFootprint(plates);
        cache(plates, id);
    } else {
        plates = readPlates(file, false, unreadEntry(entry->filename));
        cache(plates, id);
    }
    // The cache keeps plates without display names, so a rename shows at once.
    for (Plate& plate : plates)
        plate.displayName = entry->customName;
    return plates;
}

qint64 SliceLibrary::platesFootprint(const std::vector<Plate>& plates) {
    qint64 bytes = 0;
    for (const Plate& plate : plates) {
        bytes += qint64(sizeof(Plate)) + plate.nozzle.size() * 2;
        if (plate.preview)
            bytes += plate.preview->size();
        for (const Filament& filament : plate.filaments) {
            for (const auto& [key, value] : filament.attributes)
                bytes += 64 + (key.size() + value.size()) * 2;
        }
    }
    return bytes;
}

void SliceLibrary::cache(std::vector<Plate> plates, const QUuid& id) {
    uncache(id);
    const qint64 bytes = platesFootprint(plates);
    if (bytes > plateCacheBytes)
        return;
    while (!m_plateCache.isEmpty() &&
           (m_plateCache.size() >= plateCacheLimit || m_plateCacheBytes + bytes > plateCacheBytes)) {
        const auto evicted = m_plateCache.begin();
        const qint64 evictedBytes = platesFootprint(evicted.value());
        m_plateCacheBytes -= evictedBytes;
        // The queue takes the entries an import made right after it: those
        // wait aside until then instead of being read again, as many as the
        // bounds allow; any others are read from their files when asked for.
        if (m_freshIDs.contains(evicted.key()) && m_importedBytes + evictedBytes <= importedAsideBytes) {
            m_imported.insert(evicted.key(), std::move(evicted.value()));
            m_importedBytes += evictedBytes;
        }
        m_plateCache.erase(evicted);
    }
    m_plateCacheBytes += bytes;
    m_plateCache.insert(id, std::move(plates));
}

void SliceLibrary::uncache(const QUuid& id) {
    if (const auto cached = m_plateCache.find(id); cached != m_plateCache.end()) {
        m_plateCacheBytes -= platesFootprint(cached.value());
        m_plateCache.erase(cached);
    }
}

void SliceLibrary::transfer(const QUrl& url, const AccountFiles& account, bool importing,
                            const WorkPackage::Steps& steps) {
    if (!url.isLocalFile() || url.toLocalFile().isEmpty())
        throw PlateError(QStringLiteral("请选择本机上的迁移包位置。"));
    const QString path = QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath());
    if (!importing) {
        // Makes sure the index exists and flagged entries are confirmed.
        read();
        if (m_unlisted)
            save(*m_catalog);
        WorkPackage::exportFolder(account.current(), path, &account, steps.exported);
        return;
    }
    // Whatever a restore ends with, the disk may hold the package's data (an
    // exchange that could not be confirmed nor taken back): the next call
    // reads the library from the disk, never from what was held before.
    const auto reread = qScopeGuard([this] { invalidate(); });
    const QFileInfo info(path);
    const bool setAside = info.path() == QDir::cleanPath(QFileInfo(account.home()).absoluteFilePath()) &&
                          info.fileName().startsWith(QStringLiteral("恢复前-")) && !info.isSymLink() &&
                          info.isDir();
    if (setAside) {
        // A set-aside folder goes through a package of its own, so it passes
        // every check a package does. The package is work, never data: its
        // folder is marked, so that an interrupted run leaves nothing the
        // next opening would take for a set-aside copy.
        WorkFolder temporary;
        const QString package = QStringLiteral("previous.zarvo");
        // The package is made in a work folder of the account, which names
        // nothing the operator knows, and is no export: a failure says the
        // set-aside copy and the account folder.
        const QString preparing =
            QStringLiteral("无法把「恢复前」副本 %1 在账号目录 %2 中打包").arg(path, account.home());
        try {
            temporary = WorkPackage::temporary(account.home());
        } catch (const PlateError& error) {
            SystemError::raiseInStep(error, preparing);
        }
        const WorkFolder::Removal removal(&temporary, marker);
        try {
            temporary.write(marker, QByteArray());
            WorkPackage::exportFolder(path, temporary, package, steps.exported);
        } catch (const PlateError& error) {
            // What failed is said as the copy's and the account folder's,
            // never as an export's or a stick's.
            if (const int cause = error.systemError()) {
                throw SystemError::said(SystemError::failure(preparing, cause).message() +
                                            QStringLiteral("当前资料没有改动。"),
                                        cause);
            }
            if (!error.message().contains(temporary.path()))
                SystemError::raiseInStep(error, preparing);
            throw PlateError(preparing +
                             QStringLiteral("（磁盘可能已满、已损坏或无法读写），当前资料没有改动。"));
        }
        WorkPackage::restore(temporary, package, account, WorkPackage::freeSpace, steps.restored);
    } else {
        WorkPackage::restore(path, account, WorkPackage::freeSpace, steps.restored);
    }
}

void SliceLibrary::invalidate() {
    m_catalog.reset();
    m_unlisted.reset();
    m_plateCache.clear();
    m_plateCacheBytes = 0;
    dropAside();
}

void SliceLibrary::dropAside() {
    m_imported.clear();
    m_importedBytes = 0;
    m_freshIDs.clear();
}

QString SliceLibrary::fingerprint(const QString& path) {
    return FileHelpers::sha256OfFile(path);
}

std::vector<Plate> SliceLibrary::readPlates(const QString& path, bool verifyToolpaths, const QString& what) {
    try {
        return Converter::load(QUrl::fromLocalFile(path), verifyToolpaths);
    } catch (const PlateError& error) {
        SystemError::raiseInStep(error, what);
    }
}

QString SliceLibrary::unreadEntry(const QString& filename) const {
    return QStringLiteral("无法读取切片库 %1 中的切片 %2").arg(m_root, filename);
}
