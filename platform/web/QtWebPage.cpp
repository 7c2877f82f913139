#include "platform/web/QtWebPage.h"

#include <QWebEngineProfile>
#include <QWebEngineSettings>

QtWebPage::QtWebPage(const WebViewSettings& settings, QObject* parent)
    : QWebEnginePage(QWebEngineProfile::defaultProfile(), parent)
{
    QWebEngineSettings* s = this->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, settings.javaScript);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, settings.plugins);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, settings.localContentCanAccessFileUrls);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, settings.localContentCanAccessRemoteUrls);
    // Addresses of other schemes ("quillby:", "mailto:"...) then reach
    // acceptNavigationRequest whoever starts them, instead of going to the desktop
    // on a click and nowhere otherwise; it never lets the engine hand them on.
    if (settings.unknownSchemesToNavigation)
        s->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    if (!settings.pageIcons) {
        s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
        s->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
    }
}

WebNavigationType QtWebPage::navigationType(NavigationType type)
{
    switch (type) {
    case NavigationTypeLinkClicked:
        return WebNavigationType::LinkClicked;
    case NavigationTypeTyped:
        return WebNavigationType::Typed;
    case NavigationTypeFormSubmitted:
        return WebNavigationType::FormSubmitted;
    case NavigationTypeBackForward:
        return WebNavigationType::BackForward;
    case NavigationTypeReload:
        return WebNavigationType::Reload;
    case NavigationTypeRedirect:
        return WebNavigationType::Redirect;
    case NavigationTypeOther:
        break;
    }
    return WebNavigationType::Other;
}

bool QtWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    return m_client ? m_client->webViewShouldNavigate(url, navigationType(type), isMainFrame) : false;
}

QWebEnginePage* QtWebPage::createWindow(WebWindowType)
{
    // No view is offered for new windows: such a request opens nothing.
    return nullptr;
}

void QtWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&)
{
    // Pages' scripts are their own business; their messages would only fill the
    // program's output.
}
