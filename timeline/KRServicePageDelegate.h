#pragma once

#include <QString>
#include <QUrl>

#include "platform/WebBackend.h"
#include "timeline/KRPageLoad.h"

class KRServiceWebView;

// What a window that shows service pages answers for each of them: whether a
// navigation may go ahead, and what follows a load or a hovered link.
class KRServicePageDelegate
{
public:
    virtual ~KRServicePageDelegate() = default;

    virtual bool webViewShouldNavigate(KRServiceWebView* webView, const QUrl& url,
                                       WebNavigationType type, bool isMainFrame) = 0;
    virtual void webViewDidStartLoading(KRServiceWebView* webView) = 0;
    virtual void webViewDidFinishLoading(KRServiceWebView* webView, const KRPageLoad& load) = 0;
    // `url` is empty when the pointer left the link.
    virtual void webViewDidHoverLink(KRServiceWebView* webView, const QString& url) = 0;
    virtual void webViewMouseExited(KRServiceWebView* webView) = 0;
    virtual void webViewDidScroll(KRServiceWebView* webView) = 0;
};
