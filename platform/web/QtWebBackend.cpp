#include "platform/web/QtWebBackend.h"

#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>

#include "platform/web/QtSchemeHandler.h"
#include "platform/web/QtWebView.h"

void QtWebBackend::registerSecureScheme(const QByteArray& scheme)
{
    QWebEngineUrlScheme entry(scheme);
    entry.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    entry.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(entry);
}

void QtWebBackend::installSchemeHandler(const QByteArray& scheme, std::function<WebSchemeReply(const QUrl&)> handler)
{
    // On the profile every view uses, which lives as long as the engine.
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();
    if (!profile->urlSchemeHandler(scheme))
        profile->installUrlSchemeHandler(scheme, new QtSchemeHandler(std::move(handler), profile));
}

WebView* QtWebBackend::makeView(const WebViewSettings& settings, WebViewClient* client, QWidget* parent)
{
    return new QtWebView(settings, client, parent);
}

extern "C" Q_DECL_EXPORT WebBackend* quillby_web_backend()
{
    // Made once, never freed: views and handlers live until the process ends.
    static auto* backend = new QtWebBackend;
    return backend;
}
