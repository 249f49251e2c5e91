#pragma once

#include <QTemporaryDir>

// Every test works inside its own temporary folder; nothing touches the
// real user's data.
namespace TestSupport {
inline QString makeTempRoot(QTemporaryDir& dir) {
    return dir.path();
}
} // namespace TestSupport
