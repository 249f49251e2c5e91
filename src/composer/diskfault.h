#pragma once

#include <QString>

#include <functional>

// Stands in for a disk that fails under the looks at, opens and reads of
// files named by their path: sees each call with the path it is about and
// returns the errno to fail it with, or 0 to let it be made. Empty in the
// program. Asked by the file helpers (FileHelpers::setFault sets it), by
// RegularFile::open and by the look Archive::regularFilePath makes.
namespace DiskFault {

enum class Call { Look, Open, Read };
using Fault = std::function<int(Call call, const QString& path)>;

void set(Fault fault);
// The errno the stand-in fails `call` on `path` with, or 0.
int at(Call call, const QString& path);

} // namespace DiskFault
