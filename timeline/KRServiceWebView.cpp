/*
 * Passes a web page's navigation requests, load events, scrolling and hovered links to a delegate.
 * Each callback asks delegate() at that moment, so the delegate may be set, replaced or destroyed
 * after construction; without one, events are dropped and shouldNavigate() falls back to a strict
 * rule of its own.
 */
#include "timeline/KRServiceWebView.h"

KRServiceWebView::KRServiceWebView(QWidget* parent) : WebPageView(parent, pageSettings())
{
    setNavigationPolicy([this](const QUrl& url, WebNavigationType type, bool isMainFrame) {
        return shouldNavigate(url, type, isMainFrame);
    });
    connect(this, &WebPageView::loadStarted, this, [this] {
        if (auto* d = delegate())
            d->webViewDidStartLoading(this);
    });
    connect(this, &WebPageView::loadingFinished, this, [this](const WebLoadInfo& info) {
        if (auto* d = delegate())
            d->webViewDidFinishLoading(this, KRPageLoad::fromLoadInfo(info));
    });
    connect(this, &WebPageView::scrollPositionChanged, this, [this] {
        if (auto* d = delegate())
            d->webViewDidScroll(this);
    });
    connect(this, &WebPageView::linkHovered, this, [this](const QString& url) {
        if (auto* d = delegate())
            d->webViewDidHoverLink(this, url);
    });
}

// Static because the constructor passes the result to the base class before this object is built.
WebViewSettings KRServiceWebView::pageSettings()
{
    WebViewSettings settings;
    settings.unknownSchemesToNavigation = true;
    settings.pageIcons = false;
    settings.trimmedContextMenu = true;
    return settings;
}

KRServicePageDelegate* KRServiceWebView::delegate() const
{
    // m_delegate is a plain pointer and cannot tell when its object dies; m_delegateObject becomes
    // null then and so guards it.
    return m_delegateObject ? m_delegate : nullptr;
}

bool KRServiceWebView::shouldNavigate(const QUrl& url, WebNavigationType type, bool isMainFrame)
{
    if (auto* d = delegate())
        return d->webViewShouldNavigate(this, url, type, isMainFrame);
    // Alone, a page still never follows a clicked link.
    return type != WebNavigationType::LinkClicked && isLoadableInPage(url);
}

bool KRServiceWebView::isLoadableInPage(const QUrl& url)
{
    // An address without a scheme, such as a relative one, matches nothing and is refused.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("about")
           || scheme == QLatin1String("data") || scheme == QLatin1String("blob");
}

void KRServiceWebView::leaveEvent(QEvent* event)
{
    WebPageView::leaveEvent(event);
    if (auto* d = delegate())
        d->webViewMouseExited(this);
}
