#pragma once

#include <QString>
#include <QUrl>

// The one road from an address the program was given (by the service, a feed,
// a page) to the default browser. Only web addresses travel it: "file:",
// "javascript:", "data:" and the desktop's other handlers would run or open
// something on this machine instead of showing a page.

// Whether `url` is an http or https address with a host.
bool qb_isBrowserAddress(const QUrl& url);
// Opens `url` in the default browser when it is a web address; anything else
// is refused. Whether the address was handed on.
bool qb_openInBrowser(const QUrl& url);
bool qb_openInBrowser(const QString& address);
