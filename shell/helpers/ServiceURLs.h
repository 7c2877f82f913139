#pragma once

#include <QString>

// The addresses of the Quillby service, without a trailing slash. Each is read once:
// from its environment variable when that holds an acceptable address (https, or
// plain http on a loopback host), else the built-in default.
//   ServiceBaseURL     QUILLBY_SERVICE_URL  https://quillby.example
//   ServiceCDNBaseURL  QUILLBY_CDN_URL      https://cdn.quillby.example
//   ServiceHelpURL     QUILLBY_HELP_URL     https://help.quillby.example
QString ServiceBaseURL();
QString ServiceCDNBaseURL();
QString ServiceHelpURL();

namespace ServiceURLs {

// Whether `url` may serve as a base address: https, or http on a loopback host.
bool isAcceptableBase(const QString& url);
// Points the addresses elsewhere (tests); an empty text returns to the configured one.
void overrideBaseURL(const QString& url);
void overrideCDNBaseURL(const QString& url);
void overrideHelpURL(const QString& url);

} // namespace ServiceURLs
