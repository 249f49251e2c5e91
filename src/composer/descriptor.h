#pragma once

#include <QByteArrayView>

#include <utility>

// A file descriptor closed on every way out, unless handed back or closed
// on purpose (whose failure a writer must hear).
struct Descriptor {
    int fd = -1;

    Descriptor() = default;
    explicit Descriptor(int opened)
        : fd(opened) {}
    Descriptor(Descriptor&& other) noexcept
        : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();

    bool valid() const { return fd >= 0; }
    int release() { return std::exchange(fd, -1); }
    // Closes it now; false with errno set when the close failed (a write
    // may only then be refused).
    bool close();
};

// Writes the whole of `bytes`, however many calls it takes; false with errno
// set when a write fails. A write that takes nothing makes no progress: the
// disk is full (ENOSPC).
bool writeAll(int fd, QByteArrayView bytes);
