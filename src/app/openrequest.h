#pragma once

#include <QStringList>
#include <QUrl>

#include <optional>

class AppSession;

// A request of the desktop to open a file with the workbench: only a
// migration package (a local file whose extension is "zarvo" in any letter
// case) is taken, and it becomes the one pending package of the session.
namespace OpenRequest {

// The package the URL names, or none for any other URL.
std::optional<QUrl> package(const QUrl& url);

// Makes the URL the session's pending package when it names one; an earlier
// package nobody has taken yet is replaced. Returns whether it was taken.
bool apply(AppSession& account, const QUrl& url);

// The files a start names, from the process's own argument vector (the
// program's path first): every argument is a file name, decoded as the file
// system names it; a first "--" only ends options the program does not have.
QStringList fileArguments(int argc, const char* const* argv);

} // namespace OpenRequest
