#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class PlateError;
class QProcessEnvironment;
class WorkFolder;

// Read access to a zip archive (a 3MF file) through the system's unzip tool.
// An Archive holds no process: it is the snapshot of the entry names taken
// when it was opened, and every read runs the tool again, but for entries
// hold() took out beforehand into a private folder of their own. It is a
// value, safe to use from several threads at once once it holds what it
// should.
//
// Output is never cut apart between entries: a read to memory asks unzip for
// one entry, and several entries in one call go to files of their own. unzip
// writes several entries to its output back to back, and only the
// directory's sizes would tell where one ends; a hand-made directory can
// shift them, and even the CRC-32 it lists, while unzip checks every entry
// against its local header and finds nothing wrong.
class Archive {
public:
    // Receives each piece of a tool's output as soon as it has been read.
    using OutputSink = std::function<void(QByteArrayView)>;

    // Lists the archive's entries; throws PlateError.
    explicit Archive(const QUrl& url);
    // The archive `name` inside `folder`, which must outlive it: every tool
    // that reads it works inside the folder and names it relatively, so
    // what is read is the file the program made there, whatever happened to
    // the folder's path. Throws PlateError.
    Archive(const WorkFolder& folder, const QString& name);

    const QUrl& url() const { return m_url; }
    const QSet<QString>& names() const { return m_names; }
    bool contains(const QString& name) const { return m_names.contains(name); }

    // The uncompressed bytes of one listed entry; throws PlateError.
    // `onOutput` sees the bytes piece by piece while unzip still runs, so a
    // digest can be computed alongside the decompression.
    QByteArray data(const QString& name, const OutputSink& onOutput = {}) const;
    // Like data(), but refuses with `tooLarge` as soon as the entry passes
    // `limit` bytes, however small its size in the listing: unzip is stopped
    // there and nothing more is held.
    QByteArray data(const QString& name, qint64 limit, const QString& tooLarge) const;
    // The bytes of an entry the reader can go without: hold()'s when it kept
    // them within `limit`, else unzip's own. None when the entry is not
    // listed, passes `limit` bytes, or unzip finds it damaged: the entry's
    // own faults. A tool that cannot run or runs short of memory still
    // throws, as the entry may well be whole.
    std::optional<QByteArray> dataWithin(const QString& name, qint64 limit) const;
    // The uncompressed size the archive's directory declares for one listed
    // entry; none when the listing does not show it. A declared size may lie:
    // reads that must stay bounded count the bytes as well.
    std::optional<qint64> declaredSize(const QString& name) const;
    // The same as far as the listing showed it, without running a tool.
    std::optional<qint64> listedSize(const QString& name) const;

    // Takes those of `names` the archive lists out with one unzip call that
    // writes each to a file of its own in a private work folder, so their
    // bounds are unzip's and not the directory's. The folder stays, for as
    // long as a copy of the archive does, and each entry that came out whole,
    // no larger than `limit`, is read from there when it is asked for:
    // data(), stream() and held() then give its bytes without running unzip
    // again, with the same bounds, and only what is asked for is ever in
    // memory. An entry left out (larger, not a plain relative name, or the
    // call failed) is for data() to read or refuse as usual; an archive
    // inside a work folder keeps none. Call it before the archive is shared
    // between threads.
    void hold(const QStringList& names, qint64 limit);
    // The bytes hold() kept for `name`; none when it kept none.
    std::optional<QByteArray> held(const QString& name) const;

    // Every entry of the archive at `path` (a path unzip reads literally, see
    // literalArchivePath; with `folder`, relative to it, the tool working in
    // there) with its declared uncompressed size, in directory order; a name
    // may occur more than once. Throws PlateError.
    static std::vector<std::pair<QString, qint64>> declaredSizes(const QString& path,
                                                                 const WorkFolder* folder = nullptr);

    // Like data(), but the bytes only pass through `onOutput` and are not kept.
    void stream(const QString& name, const OutputSink& onOutput) const;

    // Runs one tool (absolute path, arguments passed one by one, optional
    // working directory) and returns everything it wrote to its standard
    // output. A tool that cannot be started throws the platform's error text;
    // any end but exit status 0 throws the tool-failure message.
    static QByteArray run(const QString& tool, const QStringList& arguments,
                          const QString& directory = QString());
    // Like run(), with the tool working inside `folder`, entered through its
    // descriptor: relative paths in the arguments name files there, however
    // the folder's path may have changed since it was made.
    // With `environment`, the tool gets exactly that one.
    static QByteArray run(const QString& tool, const QStringList& arguments, const WorkFolder& folder,
                          const QProcessEnvironment* environment = nullptr);

    // The path a tool may read for a file the operator chose: symbolic links
    // resolved, and then the entry itself must be a regular file. unzip would
    // read "x.zip" for a missing "x" and wait for ever on a FIFO, so a
    // missing path throws `missing` and any other kind of entry `notRegular`.
    // Links that cannot be resolved (a circle, a folder that may not be
    // entered) throw `unresolved`, or the reason alone (for the caller to
    // say in its step) when it is empty, marked passing as any failed read
    // is (a folder that may not be entered, an I/O error, an errno without
    // words of its own). Every failure carries its errno. The one rule by
    // which the program follows links to a file. A test's stand-in for a
    // failing disk (DiskFault) is asked first, as a look at `path`.
    static QString regularFilePath(const QString& path, const QString& missing, const QString& notRegular,
                                   const QString& unresolved = QString());

    // unzip matches the archive's last path component and entry names as
    // wildcard patterns; these give the texts that match exactly one name.
    static QString literalArchivePath(const QString& path);
    static QString literalEntryName(const QString& name);

    struct Outcome {
        QByteArray output;
        int status = 0; // exit status, or the signal number after a crash
        bool crashed = false;
        bool succeeded() const { return !crashed && status == 0; }
    };
    // The runner behind run(): reports the end instead of judging it.
    // `fileSizeLimit`, when not negative, is the largest file the tool may
    // write. With `folder`, the tool works inside it (see run()) instead of
    // `directory`; with `environment`, it gets exactly that one.
    static Outcome execute(const QString& tool, const QStringList& arguments,
                           const QString& directory = QString(), const OutputSink& onOutput = {},
                           bool keepOutput = true, qint64 fileSizeLimit = -1,
                           const WorkFolder* folder = nullptr,
                           const QProcessEnvironment* environment = nullptr);

    // "读取或打包 3MF 失败（<tool> <status>）。"
    static QString toolFailure(const QString& tool, int status);

    // How many tools the process has started so far.
    static quint64 toolsStarted();

    // Stand-ins for tests, empty in the program. The tool run in place of
    // the system's unzip wherever an archive is listed or read; an empty
    // path brings the system's back.
    static void setUnzipTool(const QString& path);
    // The unzip run wherever an archive is listed or read: the system's, or
    // the stand-in's.
    static QString unzipTool();
    // Stands in for a disk that fails under the reading that confirms a
    // failed tool's verdict (see readThrough): sees each read with its
    // descriptor and returns the errno to fail it with, or 0.
    using ReadFault = std::function<int(int descriptor)>;
    static void setReadFault(ReadFault fault);
    // Stands in for a disk that fails while regularFilePath() resolves a
    // path (a readlink of one of its folders): sees the path and returns the
    // errno to fail the resolution with, or 0.
    using ResolveFault = std::function<int(const QString& path)>;
    static void setResolveFault(ResolveFault fault);

private:
    void list();
    // One run of unzip on this archive, working where its reads work.
    // A tool that could not be started ends as `started` false.
    struct Run {
        Outcome outcome;
        bool started = true;
    };
    Run unzip(const QStringList& arguments, const OutputSink& onOutput = {}, bool keepOutput = true) const;
    // What a run of unzip with `arguments` that did not end well tells of
    // the archive, as the error to throw: passing unless the file was read
    // whole (see readThrough) and unzip, run once more, refused it again;
    // `entry` is the entry it was asked for.
    PlateError failure(const Run& run, const QStringList& arguments, const QString& entry = QString()) const;
    // Reads the archive's file to its end, keeping nothing, and returns the
    // errno of a read that failed, or 0 once every byte the file held when
    // opened came in.
    int readThrough() const;
    // unzip takes no notice when a write of its output to the program
    // fails: it ends as if all went well. An entry that came out shorter
    // than the directory declares comes out once more, into a file where
    // it can (a failed write to a file ends unzip with a status); only the
    // same length again is what the entry holds, else a passing failure is
    // thrown.
    void confirmLength(const QString& name, qint64 received) const;
    // The file's own name, as the operator knows it.
    QString fileName() const;
    struct Extraction;
    // hold()'s one unzip call: the folder it wrote, none when it failed.
    std::shared_ptr<const Extraction> readApart(const QStringList& names, qint64 limit) const;
    // Whether the long listing checked out. When it did not, `declared` is
    // the entry count its header gave, when the header came through.
    bool listWithSizes(std::optional<qsizetype>& declared);

    QUrl m_url;
    QString m_path;
    // Set for an archive inside a work folder; m_path is then relative to it.
    const WorkFolder* m_folder = nullptr;
    QSet<QString> m_names;
    // Entries in directory order with their declared sizes; empty when the
    // listing could not be read with sizes.
    std::vector<std::pair<QString, qint64>> m_entries;
    QHash<QString, qint64> m_sizes;
    // Entries the long listing marks as encrypted.
    QSet<QString> m_encrypted;
    QHash<QString, std::shared_ptr<const Extraction>> m_held;
};
