#pragma once

#include <QPointer>

#include "platform/WebPageView.h"
#include "timeline/KRServicePageDelegate.h"

// A web view that shows one of the service's pages. Its window, as delegate,
// decides where links go and what a finished or failed load means.
class KRServiceWebView : public WebPageView
{
    Q_OBJECT

public:
    explicit KRServiceWebView(QWidget* parent = nullptr);

    // The delegate is any QObject that implements KRServicePageDelegate; it is
    // forgotten when it goes away.
    template <typename T>
    void setDelegate(T* delegate)
    {
        m_delegateObject = delegate;
        m_delegate = delegate;
    }
    KRServicePageDelegate* delegate() const;

    bool shouldNavigate(const QUrl& url, WebNavigationType type, bool isMainFrame);

    // Whether a page may load `url` itself: web addresses and the engine's own
    // (about:, data:, blob:). Everything else would leave the engine for the desktop.
    static bool isLoadableInPage(const QUrl& url);

    // What a service page may do: addresses of other schemes ("quillby:",
    // "mailto:"...) come to shouldNavigate whoever starts them, never to the
    // desktop; no page icon is fetched (a request to the service without the
    // program's agent or token); the context menu opens no window and downloads nothing.
    static WebViewSettings pageSettings();

protected:
    void leaveEvent(QEvent* event) override;

private:
    QPointer<QObject> m_delegateObject;
    KRServicePageDelegate* m_delegate = nullptr;
};
