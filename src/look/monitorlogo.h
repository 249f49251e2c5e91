#pragma once

#include <QImage>

#include <optional>

// The maker's logo, shared by the title bar, the monitor page and the printer
// pictures. It is read from the program's resources the first time anyone
// asks and kept for the life of the process; absent when the resource is
// missing or unreadable, so every caller has its own fallback.
class MonitorLogo {
public:
    static const std::optional<QImage>& image();
};
