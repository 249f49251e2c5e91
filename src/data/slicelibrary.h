#pragma once

#include "composer/plate.h"
#include "data/accountfiles.h"
#include "data/slicecatalog.h"
#include "data/workpackage.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// One account's slice library on disk, worked on synchronously:
//
//   <root>/index.json            the SliceCatalog document
//   <root>/Files/<ENTRY UUID>/   one folder per entry, holding the stored 3MF
//
// Every operation reads the catalogue (cache first), changes a copy, writes
// the whole document and returns the new catalogue. The cache is replaced
// only after a write succeeded, and an operation that changes nothing writes
// nothing. Not thread-safe: SliceCatalogStore runs one call at a time.
class SliceLibrary {
public:
    // Plates are read with the zip tools, so at most this many entries keep
    // their plates in memory, together no larger than about
    // plateCacheBytes: one file whose thumbnails fill the composer's budget
    // for one file, or hundreds of real ones. Whoever asks for a file's
    // plates again and again asks for them together (the queue's restore
    // does); beside the queue's own pictures, a larger cache would only
    // hold on to files read before.
    static constexpr int plateCacheLimit = 48;
    static constexpr qint64 plateCacheBytes = 80LL << 20;

    explicit SliceLibrary(QString root);

    const QString& root() const { return m_root; }
    QString index() const;
    QString storedFolder(const QUuid& id) const;

    SliceCatalog read();
    // An absent id makes a new category. Returns the catalogue and the id.
    std::pair<SliceCatalog, QUuid> saveCategory(const std::optional<QUuid>& id, const QString& name);
    SliceCatalog removeCategory(const QUuid& id);
    SliceCatalog move(const QUuid& id, const std::optional<QUuid>& category);
    SliceCatalog rename(const QUuid& id, const QString& name);
    SliceCatalog togglePin(const QUuid& id);
    SliceCatalog reorder(const QUuid& id, int offset, bool categoryOnly);
    std::vector<Plate> loadPlates(const QUuid& id);

    // Takes 3MF files (or, with groupByFolder, folders whose names become
    // categories) into the library. Problems with single files never throw;
    // they come back as rejected lines. Throws only when the library cannot
    // be read at the start or saved at the end.
    CatalogImport importFiles(const QList<QUrl>& urls, bool groupByFolder,
                              const std::optional<QUuid>& category,
                              const std::optional<QString>& expectedFingerprint);

    struct Inspection {
        QString fingerprint;
        std::vector<Plate> plates;
    };
    // Digest and plates of one file, without taking it into the library.
    Inspection inspectProductSlice(const QUrl& url);

    // Exports the account's live data into the package `url`, or (importing)
    // restores a package, or a set-aside "恢复前-" folder of this account,
    // into it. Every restore, whatever its outcome, drops both caches: the
    // disk may hold the package's data even after a failure. `steps` is for
    // tests.
    void transfer(const QUrl& url, const AccountFiles& account, bool importing,
                  const WorkPackage::Steps& steps = {});

    // Drops the cached catalogue and every cached plate list.
    void invalidate();

    const std::optional<SliceCatalog>& catalog() const { return m_catalog; }
    const QHash<QUuid, std::vector<Plate>>& plateCache() const { return m_plateCache; }
    // Plates of the latest import's new entries that the cache let go of,
    // kept for the queue's loads right after an import.
    const QHash<QUuid, std::vector<Plate>>& importedAside() const { return m_imported; }

    // About how many bytes of plates may wait aside for the queue beyond the
    // cache: a large import of real slices, pictures and all, fits.
    static constexpr qint64 importedAsideBytes = 64LL << 20;

    // About how many bytes of plates, pictures above all, the files an import
    // has read but not yet decided hold together, beside the cache: room for
    // one file whose thumbnails fill a file's budget, and for thousands of
    // real ones.
    static constexpr qint64 importInFlightBytes = 64LL << 20;

    // Called with the number of files decided so far, after each decision
    // of an import (tests end the process there).
    void setImportObserver(std::function<void(qsizetype decided)> observer) {
        m_importObserver = std::move(observer);
    }

private:
    // The mark of an entry folder an import still has in hand.
    static inline const QString marker = QLatin1String(AccountFiles::unfinishedMarker);
    // About what a list of plates holds in memory: the pictures, and the
    // texts of the filaments, with the records themselves.
    static qint64 platesFootprint(const std::vector<Plate>& plates);

    struct ImportJob;
    struct ImportClaims;
    struct ImportBudget;
    void prepareImport(ImportJob& job, const QHash<QString, QUuid>& knownBefore,
                       const std::optional<QString>& expectedFingerprint, ImportClaims& claims,
                       ImportBudget& budget) const;
    void loadImported(ImportJob& job) const;
    void cache(std::vector<Plate> plates, const QUuid& id);
    void uncache(const QUuid& id);
    // Lets go of the plates set aside for the queue.
    void dropAside();
    // Removes the entry folders an interrupted import left behind.
    void tidyFiles(const SliceCatalog& catalog);
    // Confirms the entries still flagged as bundled, and caches the result;
    // `fromIndex`: it was read from the index, else the library has none.
    SliceCatalog copyBundledFiles(SliceCatalog catalog, bool fromIndex);
    void save(const SliceCatalog& catalog);
    // Saves unless `catalog` equals what is cached (and so on disk).
    void commit(const SliceCatalog& catalog);
    QList<QUrl> archives(const QUrl& folder) const;
    static QString fingerprint(const QString& path);
    static SavedSlice record(const QString& stored, const QUuid& id, const std::optional<QUuid>& category,
                             bool bundled, const QString& hash, const std::vector<Plate>& plates);
    // A failure to reach the file at all (a folder on its path that could
    // not be read) is said in the step `what`.
    static std::vector<Plate> readPlates(const QString& path, bool verifyToolpaths, const QString& what);
    // The step of reading the stored copy `filename` of an entry.
    QString unreadEntry(const QString& filename) const;

    QString m_root;
    std::optional<SliceCatalog> m_catalog;
    // What "Files" held when no index was found: the catalogue above then
    // stands in for one, and is no word on these folders.
    std::optional<QStringList> m_unlisted;
    QHash<QUuid, std::vector<Plate>> m_plateCache;
    qint64 m_plateCacheBytes = 0;
    // The latest import's new entries not loaded since, and the plates of
    // those among them that the cache above has let go of since.
    QSet<QUuid> m_freshIDs;
    QHash<QUuid, std::vector<Plate>> m_imported;
    qint64 m_importedBytes = 0;
    std::function<void(qsizetype)> m_importObserver;
};
