/*
 * Both ways in end in one constructor, which settles the outcome once: a held descriptor, a saved
 * errno, or the other-kind flag with the descriptor closed.
 */
#include "composer/regularfile.h"

#include "composer/diskfault.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

RegularFile::RegularFile(int descriptor)
    : m_descriptor(descriptor) {
    if (m_descriptor < 0) {
        m_error = errno;
        return;
    }
    const bool looked = ::fstat(m_descriptor, &m_info) == 0;
    if (!looked)
        m_error = errno;
    if (looked && S_ISREG(m_info.st_mode))
        return;
    // Set only when fstat succeeded, so a failed fstat shows as an error and not as another kind;
    // both cases close the descriptor here.
    m_otherKind = looked;
    ::close(std::exchange(m_descriptor, -1));
}

RegularFile RegularFile::open(const QString& path, bool followLinks) {
    if (const int error = DiskFault::at(DiskFault::Call::Open, path)) {
        // The constructor reads errno when given -1, so the simulated fault has to be stored there
        // first.
        errno = error;
        return RegularFile(-1);
    }
    return RegularFile(::open(QFile::encodeName(path).constData(),
                              O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW)));
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_error(other.m_error)
    , m_otherKind(other.m_otherKind)
    , m_info(other.m_info) {}

RegularFile::~RegularFile() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

int RegularFile::release() {
    return std::exchange(m_descriptor, -1);
}
