/*
 * Helpers that put tests into conditions that are hard to reach: a folder swapped under running
 * code, a failing unzip, a private temporary folder, enforced permissions for root, undeletable
 * files and a cap on file size. FailingUnzip, OwnTemporaryFolder and PermissionsHold change
 * process or thread state on construction and undo it on destruction, so their scope must enclose
 * the code under test. PeakMemory measures from its construction onwards, while pin() needs a
 * matching unpin().
 */
#include "support/testsupport.h"

#include "composer/archive.h"
#include "composer/workfolder.h"
#include "data/accountfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

// Afterwards `work` is either a fresh folder or a link to `elsewhere`. Filling comes before
// linking, so a linked folder shows up at `work` already complete. The result is the real folder,
// not the link.
QString swapFolder(const QString& work, const QString& aside, const QString& elsewhere,
                   const std::function<void(const QString& folder)>& fill) {
    if (!QDir().rename(work, aside))
        qFatal("cannot rename %s", qPrintable(work));
    const QString victim = elsewhere.isEmpty() ? work : elsewhere;
    QDir().mkpath(victim);
    fill(victim);
    if (!elsewhere.isEmpty() && !QFile::link(elsewhere, work))
        qFatal("cannot link %s", qPrintable(work));
    return victim;
}

void markUnfinished(const QString& folder) {
    const QFileInfo info(folder);
    const std::optional<WorkFolder> work = WorkFolder::open(info.path(), info.fileName());
    if (!work)
        qFatal("cannot open %s", qPrintable(folder));
    work->write(QLatin1String(AccountFiles::unfinishedMarker), QByteArray());
}

// The script sees just the first argument: with option `-p` and script `exit 3`, `unzip -p a.zip`
// ends with 3 while `unzip -l a.zip` reaches the real tool. A script that doesn't exit falls
// through to it too. Both strings enter the shell text unquoted.
FailingUnzip::FailingUnzip(const QString& option, const QString& script, int readError)
    : m_reads(std::make_shared<std::atomic<int>>(0)) {
    const QString tool = m_folder.filePath(QStringLiteral("unzip"));
    QFile file(tool);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the unzip stand-in");
    file.write(QStringLiteral("#!/bin/sh\nif [ \"$1\" = %1 ]; then %2\nfi\nexec /usr/bin/unzip \"$@\"\n")
                   .arg(option, script)
                   .toUtf8());
    // Closing flushes the script, and Linux refuses to execute a file still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    Archive::setUnzipTool(tool);
    // The callback shares ownership of the counter, so it doesn't depend on this object's
    // lifetime.
    Archive::setReadFault([readError, reads = m_reads](int) {
        ++*reads;
        return readError;
    });
}

// Resets to empty values rather than earlier ones, so an inner instance would also disarm an outer
// one.
FailingUnzip::~FailingUnzip() {
    Archive::setUnzipTool(QString());
    Archive::setReadFault({});
}

int FailingUnzip::reads() const {
    return m_reads->load();
}

OwnTemporaryFolder::OwnTemporaryFolder()
    : m_path(m_root.filePath(QStringLiteral("tmp"))) {
    // A variable set to nothing differs from an unset one; the destructor restores either case.
    if (qEnvironmentVariableIsSet("TMPDIR"))
        m_previous = qgetenv("TMPDIR");
    QDir().mkpath(m_path);
    qputenv("TMPDIR", QFile::encodeName(m_path));
}

OwnTemporaryFolder::~OwnTemporaryFolder() {
    if (m_previous)
        qputenv("TMPDIR", *m_previous);
    else
        qunsetenv("TMPDIR");
}

QStringList OwnTemporaryFolder::entries() const {
    // Hidden and System bring in dot files, sockets and broken links, which a plain listing would
    // omit.
    return QDir(m_path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

namespace {

// Turns root's overrides of file permissions on or off in this thread's
// effective capabilities; whether it could. They stay permitted, so they
// can come back.
bool setPermissionOverrides(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface spans two 32-bit words; both overrides sit in the first.
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    const __u32 overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    // Raises just what is still permitted, because capset rejects effective bits beyond that set.
    data[0].effective =
        on ? (data[0].effective | (data[0].permitted & overrides)) : (data[0].effective & ~overrides);
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

PermissionsHold::PermissionsHold() {
    if (::geteuid() == 0)
        m_dropped = setPermissionOverrides(false);
}

// Capabilities belong to a thread, so this must run on the thread that constructed the object.
PermissionsHold::~PermissionsHold() {
    if (m_dropped)
        setPermissionOverrides(true);
}

// Free heap pages go back to the system first; otherwise later allocations could reuse them
// without raising the peak.
PeakMemory::PeakMemory() {
    ::malloc_trim(0);
    // "5" resets the peak to what is resident now.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    m_start = peak();
}

qint64 PeakMemory::growth() const {
    return peak() - m_start;
}

qint64 PeakMemory::peak() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as `VmHWM: 12345 kB` loses its label, yields 12345 and becomes 12641280
        // bytes.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    }
    return 0;
}

namespace {

bool setImmutable(const QString& path, bool on) {
    // A link at the path makes the open fail instead of marking its target, and a FIFO can't block
    // it.
    const int file =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0)
        return false;
    int flags = 0;
    // Reads the flags first so that the file's other attributes survive.
    bool done = ::ioctl(file, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(file, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(file);
    return done;
}

QByteArray folderOf(const QString& path) {
    return QFile::encodeName(path.left(path.lastIndexOf(QLatin1Char('/'))));
}

} // namespace

// Root ignores folder modes, hence the immutable flag. For other users the folder loses write
// permission, which keeps its entries from being removed or renamed, siblings included, though the
// file's content stays writable.
bool pin(const QString& path) {
    if (::geteuid() == 0)
        return setImmutable(path, true);
    return ::chmod(folderOf(path).constData(), 0500) == 0;
}

void unpin(const QString& path) {
    if (::geteuid() == 0)
        setImmutable(path, false);
    else
        ::chmod(folderOf(path).constData(), 0700);
}

// Runs the call in a forked child, since the limit covers a whole process and a lowered hard limit
// can't be raised again without privilege. Changes the call makes in memory are lost with the
// child; just the text returns, through the pipe.
QString failureWithFileSizeLimit(qint64 limit, const std::function<void()>& call, const QString& onSuccess) {
    int channel[2];
    if (::pipe(channel) != 0)
        return QStringLiteral("no pipe");
    const pid_t child = ::fork();
    if (child < 0)
        return QStringLiteral("no child");
    if (child == 0) {
        ::close(channel[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, an oversized write fails with an error instead of killing the
        // child. Pipes are exempt from the limit, so the answer still gets through.
        const struct rlimit cap { rlim_t(limit), rlim_t(limit) };
        ::setrlimit(RLIMIT_FSIZE, &cap);
        QByteArray answer;
        try {
            answer = failure(call, onSuccess).toUtf8();
        } catch (...) {
            answer = "another exception";
        }
        const char* data = answer.constData();
        qsizetype left = answer.size();
        while (left > 0) {
            const ssize_t done = ::write(channel[1], data, size_t(left));
            if (done <= 0)
                break;
            data += done;
            left -= done;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray answer;
    char buffer[4096];
    // Drains the pipe before waiting: a child with an answer larger than the pipe's buffer would
    // otherwise block forever. The end arrives once the child's writing end closes too.
    for (;;) {
        const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
        if (got > 0)
            answer.append(buffer, got);
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("child ended badly");
    return QString::fromUtf8(answer);
}

// Resolves the kernel's link for the descriptor; the result is empty when it isn't open.
QString descriptorPath(int descriptor) {
    return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(descriptor)).symLinkTarget();
}

} // namespace TestSupport
