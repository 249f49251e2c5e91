/*
 * Finds the web service's base address, tests it and derives the Origin text from it. configured()
 * passes its text through normalised() but leaves the verdict to isUsable(), which a caller has to
 * ask separately.
 */
#include "account/serviceaddress.h"

#include <QHostAddress>
#include <QSettings>

namespace ServiceAddress {

QUrl normalised(QUrl base) {
    // A path of /api becomes /api/ and an empty one becomes /. Without the slash, resolving a
    // relative path against the base would replace "api" instead of adding to it.
    if (!base.path().endsWith(QLatin1Char('/')))
        base.setPath(base.path() + QLatin1Char('/'));
    return base;
}

QUrl configured() {
    QString text = qEnvironmentVariable(environmentVariable);
    if (text.isEmpty())
        text = QSettings()
                   .value(QString::fromLatin1(settingsKey), QString::fromLatin1(defaultAddress))
                   .toString();
    return normalised(QUrl(text.trimmed(), QUrl::StrictMode));
}

static bool isLoopback(const QString& host) {
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only numeric addresses parse and no name is looked up, so any other host name leaves this
    // null and is refused.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isUsable(const QUrl& base) {
    if (!base.isValid() || base.isRelative() || base.host().isEmpty() || !base.userInfo().isEmpty() ||
        base.hasQuery() || base.hasFragment())
        return false;
    const QString scheme = base.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopback(base.host());
}

QString originText(const QUrl& base) {
    return base.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

} // namespace ServiceAddress
