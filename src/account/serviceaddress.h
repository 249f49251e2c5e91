#pragma once

#include <QString>
#include <QUrl>

// Where the maker's web service lives. The address is a setting so that a
// trial install or the local stand-in can be used without a rebuild.
namespace ServiceAddress {

// Settings key and environment variable that name the base address; the
// environment wins so tests and local trials never touch the user's settings.
inline constexpr const char* settingsKey = "service/baseAddress";
inline constexpr const char* environmentVariable = "ZARVO_SERVICE_URL";
inline constexpr const char* defaultAddress = "https://print.mervikstudio.com/";

// The configured base address, normalised to end with "/". Not validated.
QUrl configured();

// A base address is usable when it is absolute https, or plain http to a
// loopback host only: a token must never travel unencrypted over a network.
bool isUsable(const QUrl& base);

// The text sent as "Origin": scheme, host and port without a path.
QString originText(const QUrl& base);

// `base` with a trailing "/" on its path.
QUrl normalised(QUrl base);

} // namespace ServiceAddress
