/*
 * Leaves -1 behind when a descriptor is moved or closed, so its number is not closed twice, and
 * repeats partial writes until the buffer is out.
 */
#include "composer/descriptor.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (fd >= 0)
            ::close(fd);
        fd = std::exchange(other.fd, -1);
    }
    return *this;
}

Descriptor::~Descriptor() {
    if (fd >= 0)
        ::close(fd);
}

bool Descriptor::close() {
    // fd becomes -1 before the call, so even after a failed close the destructor skips it.
    return ::close(std::exchange(fd, -1)) == 0;
}

bool writeAll(int fd, QByteArrayView bytes) {
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        // Each call asks for at most 1 GiB, so 2.5 GiB takes at least three.
        const ssize_t done = ::write(fd, data, size_t(std::min<qsizetype>(left, qsizetype(1) << 30)));
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return false;
        if (done == 0) {
            errno = ENOSPC;
            return false;
        }
        data += done;
        left -= done;
    }
    return true;
}
