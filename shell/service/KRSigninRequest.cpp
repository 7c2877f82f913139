/*
 * Remembers in one process-wide flag that a sign-in was asked for, and opens the service's sign-in
 * page, with an alert that offers the address when that fails.
 */
#include "shell/service/KRSigninRequest.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include "platform/Alerts.h"
#include "platform/UrlOpener.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/ServiceURLs.h"

namespace {

// Kept in memory only, so a new run starts without a request.
bool g_requested = false;

} // namespace

QString KRSigninRequest::signinURL()
{
    return ServiceBaseURL() + QStringLiteral("/account/mac");
}

void KRSigninRequest::openSigninPage()
{
    // Set before the browser is tried and left set if that fails, so a sign-in completed elsewhere
    // with the copied address still counts as requested.
    g_requested = true;
    const QString address = signinURL();
    UrlOpener::current().openUrl(QUrl(address), [address](bool opened) {
        if (opened)
            return;
        // Without a browser the user can still sign in elsewhere with the address.
        kr_showTwoButtonAlert(QStringLiteral("Could Not Open a Browser"),
                              QStringLiteral("To sign in, open this address in a web browser:\n\n%1").arg(address),
                              QStringLiteral("Copy Address"), QStringLiteral("OK"), [address](int response) {
                                  if (response == Alerts::kFirstButton)
                                      QGuiApplication::clipboard()->setText(address);
                              });
    });
}

bool KRSigninRequest::wasRequested()
{
    return g_requested;
}

void KRSigninRequest::reset()
{
    g_requested = false;
}
