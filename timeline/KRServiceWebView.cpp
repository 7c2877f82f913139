#include "timeline/KRServiceWebView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineLoadingInfo>

#include "timeline/KRServicePage.h"

KRServiceWebView::KRServiceWebView(QWidget* parent) : QWebEngineView(parent), m_page(new KRServicePage(this))
{
    setPage(m_page);
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        if (auto* d = delegate())
            d->webViewDidStartLoading(this);
    });
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
            return;
        if (auto* d = delegate())
            d->webViewDidFinishLoading(this, KRPageLoad::fromLoadingInfo(info));
    });
    connect(m_page, &QWebEnginePage::scrollPositionChanged, this, [this] {
        if (auto* d = delegate())
            d->webViewDidScroll(this);
    });
    connect(m_page, &QWebEnginePage::linkHovered, this, [this](const QString& url) {
        if (auto* d = delegate())
            d->webViewDidHoverLink(this, url);
    });
}

KRServicePageDelegate* KRServiceWebView::delegate() const
{
    return m_delegateObject ? m_delegate : nullptr;
}

bool KRServiceWebView::shouldNavigate(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    if (auto* d = delegate())
        return d->webViewShouldNavigate(this, url, type, isMainFrame);
    // Alone, a page still never follows a clicked link.
    return type != QWebEnginePage::NavigationTypeLinkClicked && isLoadableInPage(url);
}

bool KRServiceWebView::isLoadableInPage(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("about")
           || scheme == QLatin1String("data") || scheme == QLatin1String("blob");
}

bool KRServiceWebView::isTrimmedFromContextMenu(QWebEnginePage::WebAction action)
{
    switch (action) {
    case QWebEnginePage::OpenLinkInNewWindow:
    case QWebEnginePage::OpenLinkInNewTab:
    case QWebEnginePage::OpenLinkInNewBackgroundTab:
    case QWebEnginePage::DownloadLinkToDisk:
    case QWebEnginePage::DownloadImageToDisk:
    case QWebEnginePage::DownloadMediaToDisk:
    case QWebEnginePage::ViewSource:
    case QWebEnginePage::SavePage:
    case QWebEnginePage::InspectElement:
        return true;
    default:
        return false;
    }
}

void KRServiceWebView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    for (int i = 0; i < QWebEnginePage::WebActionCount; ++i) {
        const auto action = QWebEnginePage::WebAction(i);
        if (isTrimmedFromContextMenu(action))
            menu->removeAction(pageAction(action));
    }
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->popup(event->globalPos());
}

void KRServiceWebView::leaveEvent(QEvent* event)
{
    QWebEngineView::leaveEvent(event);
    if (auto* d = delegate())
        d->webViewMouseExited(this);
}
