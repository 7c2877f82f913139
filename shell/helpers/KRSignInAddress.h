#pragma once

#include <QString>
#include <QUrl>

// The addresses that sign the service's pages in with the account's token. They
// hold a secret: never log or show them. Ask the session for the token of page(),
// so that it goes only where tokens may go.
namespace KRSignInAddress {

// What the signed-in Timeline address carries besides the token.
struct Parameters
{
    QString token;          // the account's token; sent percent-encoded
    double width = 0;       // the width in points the page is laid out for
    qlonglong textSize = 0; // the stored "TextSize"; 0 stands for the default
    bool darkMode = false;
};

// The sign-in page, without its query.
QString page();
// "/hybrid/signin?token=...&width=...": the Timeline, signed in.
QUrl timelineURL(const Parameters& parameters);
// "/hybrid/signin?token=...&fontsize=...&plainjs=1": signs the pages in again
// with a new text size. Empty when there is no token: then nothing is to be
// requested.
QUrl textSizeURL(const QString& token, qlonglong textSize);
// The font size the pages are asked for: 15 when the stored size is 0 or below.
qlonglong fontSizeForTextSize(qlonglong textSize);

} // namespace KRSignInAddress
