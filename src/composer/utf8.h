#pragma once

#include <QByteArrayView>

namespace Utf8 {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF). Runs over tens of megabytes of G-code, so it
// checks eight ASCII bytes at a time instead of decoding into a QString.
bool isValid(QByteArrayView bytes);

} // namespace Utf8
