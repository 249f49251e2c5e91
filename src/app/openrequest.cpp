#include "app/openrequest.h"

#include "account/appsession.h"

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

} // namespace OpenRequest
