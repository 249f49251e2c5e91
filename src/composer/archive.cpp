#include "composer/archive.h"

#include "composer/diskfault.h"
#include "composer/platerror.h"
#include "composer/regularfile.h"
#include "composer/systemerror.h"
#include "composer/utf8.h"
#include "composer/workfolder.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString systemUnzip = QStringLiteral("/usr/bin/unzip");

std::mutex standInsMutex;
QString unzipStandIn;
Archive::ReadFault readFault;

int readFaultAt(int descriptor) {
    const std::lock_guard lock(standInsMutex);
    return readFault ? readFault(descriptor) : 0;
}

Archive::ResolveFault resolveFault;

int resolveFaultAt(const QString& path) {
    const std::lock_guard lock(standInsMutex);
    return resolveFault ? resolveFault(path) : 0;
}

// The failure of a tool that could not be started at all.
struct NotStarted {
    QString text;
};

// unzip's own answer for an archive without entries: exit status 1 with this
// line. It is a valid archive, not a failure.
const QByteArray emptyArchiveAnswer = QByteArrayLiteral("Empty zipfile.\n");

void grow(QByteArray& buffer, qsizetype needed) {
    if (buffer.capacity() < needed)
        buffer.reserve(std::max({needed, buffer.capacity() * 2, qsizetype(64 * 1024)}));
}

std::atomic<quint64> startedTools{0};

bool isWildcard(QChar c) {
    return c == QLatin1Char('[') || c == QLatin1Char('*') || c == QLatin1Char('?');
}

} // namespace

QString Archive::regularFilePath(const QString& path, const QString& missing, const QString& notRegular,
                                 const QString& unresolved) {
    // Looks on the way to a file to read: passing unless the system said
    // it is not there, or that the entry itself is not the file.
    const auto failure = [&](int error) {
        if (SystemError::isGone(error))
            return PlateError(missing).causedBy(error);
        if (unresolved.isEmpty())
            return SystemError::reasonOnly(error, SystemError::Side::Reading);
        return SystemError::said(unresolved, error, SystemError::Side::Reading);
    };
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (const int error = DiskFault::at(DiskFault::Call::Look, absolute))
        throw failure(error);
    if (const int error = resolveFaultAt(absolute))
        throw failure(error);
    const QByteArray native = QFile::encodeName(absolute);
    char resolved[PATH_MAX];
    if (!::realpath(native.constData(), resolved))
        throw failure(errno);
    struct stat info;
    if (::lstat(resolved, &info) != 0)
        throw failure(errno);
    if (!S_ISREG(info.st_mode))
        throw PlateError(notRegular);
    return QFile::decodeName(resolved);
}

QString Archive::literalArchivePath(const QString& path) {
    // Only the last component is matched against the folder's entries, and
    // only when it holds a wildcard; a backslash alone does not count as one.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    const QString last = path.mid(slash + 1);
    if (std::none_of(last.cbegin(), last.cend(), isWildcard))
        return path;
    // A backslash before "[" would not escape it in this position, so the
    // wildcards become one-character classes instead.
    QString escaped;
    escaped.reserve(last.size() * 3);
    for (QChar c : last) {
        if (isWildcard(c))
            escaped += QLatin1Char('[') + c + QLatin1Char(']');
        else if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else
            escaped += c;
    }
    return folder + escaped;
}

QString Archive::literalEntryName(const QString& name) {
    QString escaped;
    escaped.reserve(name.size() + 8);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // A leading "-" would be taken for an option such as -x or -d.
        if (isWildcard(c) || c == QLatin1Char('\\') || (i == 0 && c == QLatin1Char('-')))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

QString Archive::toolFailure(const QString& tool, int status) {
    const QString name = tool.mid(tool.lastIndexOf(QLatin1Char('/')) + 1);
    return QStringLiteral("读取或打包 3MF 失败（") + name + QLatin1Char(' ') + QString::number(status) +
           QStringLiteral("）。");
}

namespace {

// execute()'s work, but a tool that cannot be started throws NotStarted.
Archive::Outcome launch(const QString& tool, const QStringList& arguments, const QString& directory,
                        const Archive::OutputSink& onOutput, bool keepOutput, qint64 fileSizeLimit,
                        const WorkFolder* folder, const QProcessEnvironment* environment) {
    QProcess process;
    process.setProgram(tool);
    process.setArguments(arguments);
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);

    // These variables carry default options for zip and unzip; a user's
    // setting must not change what an archive lists or reads.
    if (environment) {
        process.setProcessEnvironment(*environment);
    } else {
        QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"ZIPOPT", "UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT"})
            inherited.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(inherited);
    }

    // Without a terminal and with nothing to read, a tool that would ask a
    // question (a password for an encrypted entry) fails at once instead.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const int inside = folder ? folder->descriptor() : -1;
    process.setChildProcessModifier([fileSizeLimit, inside] {
        ::setsid();
        // A tool stopped at its size limit dies of SIGXFSZ, which would
        // otherwise leave a core file behind.
        const struct rlimit noCore { 0, 0 };
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (inside >= 0 && ::fchdir(inside) != 0)
            ::_exit(127);
        if (fileSizeLimit >= 0) {
            const struct rlimit cap { rlim_t(fileSizeLimit), rlim_t(fileSizeLimit) };
            ::setrlimit(RLIMIT_FSIZE, &cap);
        }
        // A larger pipe lets the tool write on while this side reads; the
        // default 64 KiB makes both sides take turns.
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    });

    process.start(QIODevice::ReadOnly);
    // Not started (no process left, or no tool): nothing was read at all.
    if (!process.waitForStarted(-1))
        throw NotStarted{process.errorString()};
    startedTools.fetch_add(1, std::memory_order_relaxed);
    // A sink that throws ends the read: the tool is stopped and reaped here,
    // not left running for the process object to kill as it goes.
    struct Stopper {
        QProcess& process;
        ~Stopper() {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(-1);
            }
        }
    } stopper{process};

    Archive::Outcome outcome;
    QByteArray& output = outcome.output;
    QByteArray piece;
    // Drain the pipe while the tool runs so a large entry cannot stall it,
    // handing each new piece on while the tool is still producing the next.
    for (;;) {
        const qint64 available = process.bytesAvailable();
        if (available <= 0) {
            if (!process.waitForReadyRead(-1))
                break;
            continue;
        }
        if (!keepOutput) {
            // Only the sink sees the bytes: one small buffer serves every piece.
            piece.resize(available);
            const qint64 got = process.read(piece.data(), available);
            if (got > 0)
                onOutput(QByteArrayView(piece).first(got));
            continue;
        }
        const qsizetype start = output.size();
        grow(output, start + available);
        output.resize(start + available);
        const qint64 got = process.read(output.data() + start, available);
        output.resize(start + std::max<qint64>(got, 0));
        if (onOutput && got > 0)
            onOutput(QByteArrayView(output).sliced(start, got));
    }
    process.waitForFinished(-1);
    if (process.bytesAvailable() > 0) {
        const QByteArray rest = process.readAll();
        if (keepOutput)
            output += rest;
        if (onOutput)
            onOutput(rest);
    }
    if (process.error() == QProcess::FailedToStart)
        throw NotStarted{process.errorString()};
    outcome.crashed = process.exitStatus() == QProcess::CrashExit;
    outcome.status = process.exitCode();
    if (folder)
        folder->notify("ran");
    return outcome;
}

} // namespace

Archive::Outcome Archive::execute(const QString& tool, const QStringList& arguments, const QString& directory,
                                  const OutputSink& onOutput, bool keepOutput, qint64 fileSizeLimit,
                                  const WorkFolder* folder, const QProcessEnvironment* environment) {
    try {
        return launch(tool, arguments, directory, onOutput, keepOutput, fileSizeLimit, folder, environment);
    } catch (const NotStarted& failure) {
        throw PlateError::passing(failure.text);
    }
}

Archive::Run Archive::unzip(const QStringList& arguments, const OutputSink& onOutput, bool keepOutput) const {
    Run run;
    try {
        run.outcome = launch(unzipTool(), arguments, QString(), onOutput, keepOutput, -1, m_folder, nullptr);
    } catch (const NotStarted&) {
        run.started = false;
    }
    return run;
}

QString Archive::fileName() const {
    return QFileInfo(m_url.toLocalFile()).fileName();
}

int Archive::readThrough() const {
    const RegularFile file = m_folder ? m_folder->openRegular(m_path.mid(2)) : RegularFile::open(m_path);
    if (!file.isRegular())
        return file.isOtherKind() ? 0 : file.error();
    // In small pieces, far more reads than unzip made, to the end the file
    // reports: a disk that failed one of unzip's reads, wherever it lay,
    // fails one of these as well. Bounded by what the file held when
    // opened, so one that grows while it is read is still read once, not
    // for ever. Only a failed tool pays for it.
    const qint64 size = file.info().st_size;
    QByteArray buffer(1 << 10, Qt::Uninitialized);
    qint64 done = 0;
    while (done <= size) {
        if (const int error = readFaultAt(file.descriptor()))
            return error;
        const ssize_t got = ::read(file.descriptor(), buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        done += got;
    }
    return 0;
}

PlateError Archive::failure(const Run& run, const QStringList& arguments, const QString& entry) const {
    const QString what = QStringLiteral("无法读取切片 ") + fileName();
    const auto judge = [&](const Run& ended) -> std::optional<PlateError> {
        if (ended.started && ended.outcome.succeeded())
            return std::nullopt;
        if (!ended.started)
            return PlateError::passing(what +
                                       QStringLiteral("：无法启动读取它的 unzip（系统资源可能不足）。"));
        const Outcome& outcome = ended.outcome;
        // Stopped by a signal, unzip told nothing of the file: the system ran
        // short of memory, or someone ended it.
        if (outcome.crashed)
            return PlateError::passing(
                QStringLiteral("%1：读取它的 unzip 被中止（信号 %2）。").arg(what).arg(outcome.status));
        // Statuses 4 to 7: unzip had no memory for its work, but for 5 also
        // when it cannot ask for a password, which an encrypted entry needs:
        // that is refused for what the file holds, as any tool that ends so.
        if (outcome.status == 5 && m_encrypted.contains(entry))
            return PlateError(toolFailure(QStringLiteral("unzip"), outcome.status));
        if (outcome.status >= 4 && outcome.status <= 7)
            return SystemError::failure(what, ENOMEM, SystemError::Side::Reading);
        // Only these say something of the archive: its form (1 to 3, 9, 51),
        // an entry not found (11), or one it cannot decode (81, 82). Any
        // other end (a full disk, an interruption, a tool that could not
        // load) is the moment's.
        static const QSet<int> aboutTheArchive{1, 2, 3, 9, 11, 51, 81, 82};
        if (!aboutTheArchive.contains(outcome.status))
            return PlateError::passing(
                QStringLiteral("%1：读取它的 unzip 异常结束（状态 %2）。").arg(what).arg(outcome.status));
        return std::nullopt;
    };
    if (std::optional<PlateError> error = judge(run))
        return *error;
    // Any other status, 9 above all, is the same for a damaged file and one
    // whose reading failed. Only a file read whole here, that unzip then
    // refuses again, is refused for what it holds.
    if (const int error = readThrough())
        return SystemError::failure(what, error, SystemError::Side::Reading);
    const Run again = unzip(
        arguments, [](QByteArrayView) {}, false);
    if (std::optional<PlateError> error = judge(again))
        return *error;
    if (again.outcome.succeeded())
        return PlateError::passing(
            QStringLiteral("%1：读取时 unzip 报告出错（状态 %2），再读一次却无误，请稍后再试。")
                .arg(what)
                .arg(run.outcome.status));
    return PlateError(toolFailure(QStringLiteral("unzip"), again.outcome.status));
}

QString Archive::unzipTool() {
    const std::lock_guard lock(standInsMutex);
    return unzipStandIn.isEmpty() ? systemUnzip : unzipStandIn;
}

void Archive::setUnzipTool(const QString& path) {
    const std::lock_guard lock(standInsMutex);
    unzipStandIn = path;
}

void Archive::setReadFault(ReadFault fault) {
    const std::lock_guard lock(standInsMutex);
    readFault = std::move(fault);
}

void Archive::setResolveFault(ResolveFault fault) {
    const std::lock_guard lock(standInsMutex);
    resolveFault = std::move(fault);
}

QByteArray Archive::run(const QString& tool, const QStringList& arguments, const QString& directory) {
    Outcome outcome = execute(tool, arguments, directory);
    if (!outcome.succeeded())
        throw PlateError(toolFailure(tool, outcome.status));
    return std::move(outcome.output);
}

QByteArray Archive::run(const QString& tool, const QStringList& arguments, const WorkFolder& folder,
                        const QProcessEnvironment* environment) {
    Outcome outcome = execute(tool, arguments, QString(), {}, true, -1, &folder, environment);
    if (!outcome.succeeded())
        throw PlateError(toolFailure(tool, outcome.status));
    return std::move(outcome.output);
}

quint64 Archive::toolsStarted() {
    return startedTools.load(std::memory_order_relaxed);
}

Archive::Archive(const QUrl& url)
    : m_url(url)
    , m_path(regularFilePath(url.toLocalFile(), QStringLiteral("找不到 3MF 文件。"),
                             QStringLiteral("所选的 3MF 不是普通文件。"))) {
    list();
}

Archive::Archive(const WorkFolder& folder, const QString& name)
    : m_url(QUrl::fromLocalFile(folder.path() + QLatin1Char('/') + name))
    // "./" keeps a name from reading as an option.
    , m_path(QStringLiteral("./") + name)
    , m_folder(&folder) {
    // unzip would read "x.zip" for a missing "x".
    if (!folder.openRegular(name).isRegular())
        throw PlateError(QStringLiteral("找不到 3MF 文件。"));
    list();
}

void Archive::list() {
    std::optional<qsizetype> declared;
    if (listWithSizes(declared))
        return;
    // A listing whose form could not be confirmed line by line: the names
    // alone, as unzip prints them one per line.
    const QStringList arguments{QStringLiteral("-Z"), QStringLiteral("-1"), literalArchivePath(m_path)};
    const Run run = unzip(arguments);
    const Outcome& listing = run.outcome;
    if (run.started && !listing.crashed && listing.status == 1 && listing.output == emptyArchiveAnswer)
        return;
    if (!run.started || !listing.succeeded())
        throw failure(run, arguments);
    if (!Utf8::isValid(listing.output))
        throw PlateError(QStringLiteral("无法读取 3MF 文件目录。"));

    // Names are taken unchanged: a blank or a carriage return is part of one.
    // An empty line is a name that did not come through, not a name.
    qsizetype pieces = 0;
    qsizetype start = 0;
    while (start < listing.output.size()) {
        qsizetype end = listing.output.indexOf('\n', start);
        if (end < 0)
            end = listing.output.size();
        if (end > start) {
            ++pieces;
            m_names.insert(QString::fromUtf8(listing.output.constData() + start, end - start));
        }
        start = end + 1;
    }
    // Fewer names than the directory holds: a part of the listing never
    // came out of unzip, which ends well whether its writes took or not.
    // A name that holds a line feed only adds lines.
    if (!declared || pieces < *declared)
        throw PlateError::passing(
            QStringLiteral("无法读取切片 %1：unzip 列出的文件目录没有完整传回本程序。").arg(fileName()));
    if (m_names.size() < pieces)
        throw PlateError(QStringLiteral("3MF 中有重复文件条目。"));
}

QByteArray Archive::data(const QString& name, const OutputSink& onOutput) const {
    if (!m_names.contains(name))
        throw PlateError(QStringLiteral("3MF 缺少 ") + name + QStringLiteral("。"));
    if (std::optional<QByteArray> kept = held(name)) {
        if (onOutput)
            onOutput(*kept);
        return std::move(*kept);
    }
    const QStringList arguments{QStringLiteral("-p"), literalArchivePath(m_path), literalEntryName(name)};
    Run run = unzip(arguments, onOutput);
    if (!run.started || !run.outcome.succeeded())
        throw failure(run, arguments, name);
    confirmLength(name, run.outcome.output.size());
    return std::move(run.outcome.output);
}

QByteArray Archive::data(const QString& name, qint64 limit, const QString& tooLarge) const {
    qint64 seen = 0;
    // Throwing from the sink ends the read; the process is killed with it.
    return data(name, [&seen, limit, &tooLarge](QByteArrayView piece) {
        seen += piece.size();
        if (seen > limit)
            throw PlateError(tooLarge);
    });
}

std::optional<QByteArray> Archive::dataWithin(const QString& name, qint64 limit) const {
    if (!m_names.contains(name))
        return std::nullopt;
    if (std::optional<QByteArray> kept = held(name); kept && kept->size() <= limit)
        return kept;
    struct Passed {};
    qint64 seen = 0;
    try {
        const QStringList arguments{QStringLiteral("-p"), literalArchivePath(m_path), literalEntryName(name)};
        Run run = unzip(arguments, [&seen, limit](QByteArrayView piece) {
            seen += piece.size();
            if (seen > limit)
                throw Passed();
        });
        if (!run.started || !run.outcome.succeeded()) {
            // A tool that ran short of memory, was stopped or read nothing
            // whole tells nothing of the entry, which may well be sound.
            PlateError error = failure(run, arguments, name);
            if (error.isPassing())
                throw error;
            return std::nullopt;
        }
        confirmLength(name, run.outcome.output.size());
        return std::move(run.outcome.output);
    } catch (const Passed&) {
        return std::nullopt;
    }
}

namespace {

// One line of zipinfo's long listing with decimal times:
// "-rw-r--r--  3.0 unx     5000 tx       22 defN 20261216.180339 name".
// The name is everything after the one blank that follows the time.
std::vector<std::pair<QString, qint64>> parseLongListing(const QByteArray& output) {
    static const QRegularExpression line(
        QStringLiteral("^\\S+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+\\S+\\s+\\d+\\s+\\S+\\s+\\d{8}\\.\\d{6} (.*)$"));
    std::vector<std::pair<QString, qint64>> entries;
    for (const QByteArray& bytes : output.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(bytes));
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const qint64 size = match.captured(1).toLongLong(&ok);
        if (ok)
            entries.emplace_back(match.captured(2), size);
    }
    return entries;
}

} // namespace

std::vector<std::pair<QString, qint64>> Archive::declaredSizes(const QString& path,
                                                               const WorkFolder* folder) {
    const Outcome listing =
        execute(unzipTool(), {QStringLiteral("-Z"), QStringLiteral("-l"), QStringLiteral("-T"), path}, {}, {},
                true, -1, folder);
    if (!listing.crashed && listing.status == 1 && listing.output.contains(emptyArchiveAnswer))
        return {};
    if (!listing.succeeded())
        throw PlateError(toolFailure(unzipTool(), listing.status));
    return parseLongListing(listing.output);
}

std::optional<qint64> Archive::listedSize(const QString& name) const {
    if (m_entries.empty() || !m_names.contains(name))
        return std::nullopt;
    return m_sizes.value(name);
}

std::optional<qint64> Archive::declaredSize(const QString& name) const {
    if (!m_names.contains(name))
        return std::nullopt;
    if (!m_entries.empty())
        return m_sizes.value(name);
    const Run run = unzip({QStringLiteral("-Z"), QStringLiteral("-l"), QStringLiteral("-T"),
                           literalArchivePath(m_path), literalEntryName(name)});
    const Outcome& listing = run.outcome;
    if (!run.started || !listing.succeeded())
        return std::nullopt;
    for (const auto& [listed, size] : parseLongListing(listing.output)) {
        if (listed == name)
            return size;
    }
    return std::nullopt;
}

// The folder one hold() call had unzip write, with the bound of its files.
// It goes when the last archive holding entries in it does.
struct Archive::Extraction {
    mutable WorkFolder folder;
    const WorkFolder::Removal removal{&folder};
    qint64 limit = 0;
};

std::shared_ptr<const Archive::Extraction> Archive::readApart(const QStringList& names, qint64 limit) const {
    // The tool reads the archive by its path from inside the folder it
    // writes to; one inside a work folder is read entry by entry instead.
    if (m_folder || names.isEmpty())
        return nullptr;
    // A folder in the shared temporary folder can be renamed aside and
    // replaced while unzip runs: it is entered, read and removed only
    // through the descriptor held since it was made.
    auto extraction = std::make_shared<Extraction>();
    extraction->limit = limit;
    try {
        extraction->folder = WorkFolder::makeTemporary(QStringLiteral("zarvo-entries-"));
    } catch (const PlateError&) {
        return nullptr;
    }
    QStringList arguments{QStringLiteral("-qq"), QStringLiteral("-o"), literalArchivePath(m_path)};
    for (const QString& name : names)
        arguments << literalEntryName(name);
    // No file may grow past the bound, whatever the directory declares: unzip
    // is stopped there. Only a clean end vouches for every file it wrote.
    try {
        if (execute(unzipTool(), arguments, {}, {}, true, limit + 1, &extraction->folder).succeeded())
            return extraction;
    } catch (const PlateError&) {
    }
    return nullptr;
}

void Archive::confirmLength(const QString& name, qint64 received) const {
    const auto declared = m_sizes.constFind(name);
    if (declared == m_sizes.constEnd() || received >= declared.value())
        return;
    const QString lost =
        QStringLiteral("无法读取切片 %1：unzip 读出的内容没有完整传回本程序。").arg(fileName());
    // Written to a file, a failed write ends unzip with a status: the entry
    // comes out once more that way where it can, within what the directory
    // declares, else once more through the pipe.
    std::optional<qint64> again;
    if (!m_folder && WorkFolder::isPlainPath(name)) {
        const std::shared_ptr<const Extraction> extraction = readApart({name}, declared.value());
        const std::optional<QByteArray> bytes =
            extraction ? extraction->folder.read(name, declared.value()) : std::nullopt;
        if (!bytes)
            throw PlateError::passing(lost);
        again = bytes->size();
    } else {
        const QStringList arguments{QStringLiteral("-p"), literalArchivePath(m_path), literalEntryName(name)};
        qint64 counted = 0;
        const Run run = unzip(
            arguments, [&counted](QByteArrayView piece) { counted += piece.size(); }, false);
        if (!run.started || !run.outcome.succeeded())
            throw failure(run, arguments, name);
        again = counted;
    }
    // The same length twice is what the entry holds, whatever the directory
    // declares for it.
    if (*again != received)
        throw PlateError::passing(lost);
}

void Archive::hold(const QStringList& names, qint64 limit) {
    QStringList wanted;
    QSet<QString> seen;
    for (const QString& name : names) {
        // Only a plain relative name stays inside the folder: "../x" or "/x"
        // would name a file elsewhere, whatever unzip made of the entry.
        if (m_names.contains(name) && WorkFolder::isPlainPath(name) && !seen.contains(name)) {
            seen.insert(name);
            wanted << name;
        }
    }
    if (const std::shared_ptr<const Extraction> extraction = readApart(wanted, limit)) {
        for (const QString& name : std::as_const(wanted))
            m_held.insert(name, extraction);
    }
}

std::optional<QByteArray> Archive::held(const QString& name) const {
    if (const auto found = m_held.constFind(name); found != m_held.constEnd())
        return found.value()->folder.read(name, found.value()->limit);
    return std::nullopt;
}

void Archive::stream(const QString& name, const OutputSink& onOutput) const {
    if (!m_names.contains(name))
        throw PlateError(QStringLiteral("3MF 缺少 ") + name + QStringLiteral("。"));
    if (const std::optional<QByteArray> kept = held(name)) {
        onOutput(*kept);
        return;
    }
    qint64 received = 0;
    const QStringList arguments{QStringLiteral("-p"), literalArchivePath(m_path), literalEntryName(name)};
    const Run run = unzip(
        arguments,
        [&received, &onOutput](QByteArrayView piece) {
            received += piece.size();
            onOutput(piece);
        },
        false);
    if (!run.started || !run.outcome.succeeded())
        throw failure(run, arguments, name);
    confirmLength(name, received);
}

bool Archive::listWithSizes(std::optional<qsizetype>& declared) {
    // zipinfo's long form: a header naming the archive (whose path may hold
    // anything), "Zip file size: N bytes, number of entries: M", M entry
    // lines and a trailer "M files, ..." (or "Empty zipfile."). The entries
    // are taken from the end, counted against both header and trailer, so a
    // form that does not check out falls back to the names-only listing.
    const QStringList arguments{QStringLiteral("-Z"), QStringLiteral("-l"), QStringLiteral("-T"),
                                literalArchivePath(m_path)};
    const Run run = unzip(arguments);
    const Outcome& listing = run.outcome;
    if (!run.started || !listing.succeeded()) {
        if (run.started && !listing.crashed && listing.status == 1 &&
            listing.output.endsWith(emptyArchiveAnswer))
            return false; // let the names-only listing judge the empty archive
        throw failure(run, arguments);
    }
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    while (start < listing.output.size()) {
        qsizetype end = listing.output.indexOf('\n', start);
        if (end < 0)
            end = listing.output.size();
        if (end > start)
            lines << QByteArrayView(listing.output).sliced(start, end - start);
        start = end + 1;
    }
    static const QRegularExpression trailerForm(QStringLiteral("^(\\d+) files?, \\d+ bytes uncompressed, "));
    static const QRegularExpression headerForm(
        QStringLiteral("^Zip file size: \\d+ bytes, number of entries: (\\d+)$"));
    // What the names-only listing must come up to. The archive's path on
    // the line before may hold line feeds, so the header is looked for.
    for (const QByteArrayView line : std::as_const(lines)) {
        const QRegularExpressionMatch match = headerForm.match(QString::fromLatin1(line));
        if (match.hasMatch()) {
            declared = match.captured(1).toLongLong();
            break;
        }
    }
    if (lines.size() < 2)
        return false;
    qsizetype count = 0;
    const QByteArrayView trailer = lines.last();
    if (trailer == QByteArrayView(emptyArchiveAnswer).chopped(1)) {
        count = 0;
    } else {
        const QRegularExpressionMatch match = trailerForm.match(QString::fromLatin1(trailer));
        if (!match.hasMatch())
            return false;
        count = match.captured(1).toLongLong();
    }
    if (count > lines.size() - 2)
        return false;
    const qsizetype first = lines.size() - 1 - count;
    const QRegularExpressionMatch header = headerForm.match(QString::fromLatin1(lines.at(first - 1)));
    if (!header.hasMatch() || header.captured(1).toLongLong() != count)
        return false;

    // An entry line whose name did not come through ends after the time:
    // the names-only listing then names the entries.
    static const QRegularExpression entryForm(
        QStringLiteral("^\\S+\\s+\\S+\\s+\\S+\\s+(\\d+)\\s+(\\S+)\\s+\\d+\\s+\\S+\\s+\\d{8}\\.\\d{6} (.+)$"),
        QRegularExpression::DotMatchesEverythingOption);
    std::vector<std::pair<QString, qint64>> entries;
    entries.reserve(size_t(count));
    QSet<QString> encrypted;
    bool readable = true;
    for (qsizetype i = first; i < first + count; ++i) {
        const QByteArrayView line = lines.at(i);
        if (!Utf8::isValid(line)) {
            readable = false;
            continue;
        }
        const QRegularExpressionMatch match = entryForm.match(QString::fromUtf8(line));
        if (!match.hasMatch())
            return false;
        bool ok = false;
        const qint64 size = match.captured(1).toLongLong(&ok);
        if (!ok)
            return false;
        // The text or binary mark is a capital letter for an encrypted entry.
        if (match.capturedView(2).front().isUpper())
            encrypted.insert(match.captured(3));
        entries.emplace_back(match.captured(3), size);
    }
    if (!readable)
        throw PlateError(QStringLiteral("无法读取 3MF 文件目录。"));
    for (const auto& [name, size] : entries) {
        m_names.insert(name);
        m_sizes.insert(name, size);
    }
    if (m_names.size() < qsizetype(entries.size()))
        throw PlateError(QStringLiteral("3MF 中有重复文件条目。"));
    m_entries = std::move(entries);
    m_encrypted = std::move(encrypted);
    return true;
}
