#pragma once

#include <QString>

#include <sys/stat.h>

// A file opened for reading only when it is a regular file. It is opened
// without waiting (a FIFO without a writer, a terminal or a device would
// hold the open, or never end a read) and judged by what the descriptor
// holds, so nothing that takes its name's place after a look decides what
// is read. The descriptor is closed with the object unless released.
class RegularFile {
public:
    // Opens `path`; with `followLinks` false a link is refused (ELOOP). A
    // test's stand-in for a failing disk (DiskFault) is asked first.
    static RegularFile open(const QString& path, bool followLinks = true);
    // Takes over `descriptor`, just opened for reading by whoever reached
    // the file (-1 with errno set when that open failed).
    static RegularFile adopt(int descriptor) { return RegularFile(descriptor); }

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&&) = delete;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // Opened, and a regular file.
    bool isRegular() const { return m_descriptor >= 0; }
    // Opened, but something else than a regular file (and closed again).
    bool isOtherKind() const { return m_otherKind; }
    // The errno of the open or fstat that failed; 0 otherwise.
    int error() const { return m_error; }

    int descriptor() const { return m_descriptor; }
    // Hands the descriptor to the caller, who closes it.
    int release();
    // What fstat told of the open file.
    const struct stat& info() const { return m_info; }

private:
    // Takes over `descriptor` (-1 with errno set when the open failed).
    explicit RegularFile(int descriptor);

    int m_descriptor = -1;
    int m_error = 0;
    bool m_otherKind = false;
    struct stat m_info {};
};
