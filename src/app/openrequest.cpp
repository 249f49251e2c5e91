/*
 * Filters what the desktop or the command line names: apply() runs a URL through package() and
 * hands an accepted one to the session, while fileArguments() decodes file names without looking
 * at their extension.
 */
#include "app/openrequest.h"

#include "account/appsession.h"

#include <QFile>
#include <QFileInfo>

namespace OpenRequest {

std::optional<QUrl> package(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    if (QFileInfo(url.toLocalFile()).suffix().toLower() != QStringLiteral("zarvo"))
        return std::nullopt;
    return url;
}

bool apply(AppSession& account, const QUrl& url) {
    const std::optional<QUrl> taken = package(url);
    if (!taken)
        return false;
    account.setRequestedPackage(*taken);
    return true;
}

QStringList fileArguments(int argc, const char* const* argv) {
    QStringList files;
    bool separatorSeen = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        // Only the first "--" is dropped: the arguments "--", "--" and "a" give the two names "--"
        // and "a".
        if (argument == "--" && !separatorSeen) {
            separatorSeen = true;
            continue;
        }
        files << QFile::decodeName(argument);
    }
    return files;
}

} // namespace OpenRequest
