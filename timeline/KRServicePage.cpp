#include "timeline/KRServicePage.h"

#include <QWebEngineSettings>

#include "timeline/KRServiceWebView.h"

KRServicePage::KRServicePage(KRServiceWebView* view) : QWebEnginePage(view), m_view(view)
{
    // Addresses of other schemes ("quillby:", "mailto:"...) then reach
    // acceptNavigationRequest whoever starts them, instead of going to the desktop
    // on a click and nowhere otherwise; it never lets the engine hand them on.
    settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    // Nothing shows a page's icon; fetching one would only be a request to the
    // service without the program's agent or token.
    settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings()->setAttribute(QWebEngineSettings::TouchIconsEnabled, false);
}

bool KRServicePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    return m_view->shouldNavigate(url, type, isMainFrame);
}

QWebEnginePage* KRServicePage::createWindow(WebWindowType)
{
    // The window offers no view for new windows: such a request opens nothing.
    return nullptr;
}

void KRServicePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&)
{
    // The service's scripts are the service's business; their messages would only
    // fill the program's output.
}
