#include "shell/service/KRSigninRequest.h"

#include <QUrl>

#include "platform/UrlOpener.h"
#include "shell/helpers/ServiceURLs.h"

namespace {

bool g_requested = false;

} // namespace

QString KRSigninRequest::signinURL()
{
    return ServiceBaseURL() + QStringLiteral("/account/mac");
}

void KRSigninRequest::openSigninPage()
{
    g_requested = true;
    UrlOpener::current().openUrl(QUrl(signinURL()));
}

bool KRSigninRequest::wasRequested()
{
    return g_requested;
}

void KRSigninRequest::reset()
{
    g_requested = false;
}
