#pragma once

#include <QPointer>
#include <QWebEngineView>

#include "timeline/KRServicePageDelegate.h"

class KRServicePage;

// A web view that shows one of the service's pages. Its window, as delegate,
// decides where links go and what a finished or failed load means.
class KRServiceWebView : public QWebEngineView
{
    Q_OBJECT

public:
    explicit KRServiceWebView(QWidget* parent = nullptr);

    KRServicePage* servicePage() const { return m_page; }

    // The delegate is any QObject that implements KRServicePageDelegate; it is
    // forgotten when it goes away.
    template <typename T>
    void setDelegate(T* delegate)
    {
        m_delegateObject = delegate;
        m_delegate = delegate;
    }
    KRServicePageDelegate* delegate() const;

    bool shouldNavigate(const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame);

    // Whether a page may load `url` itself: web addresses and the engine's own
    // (about:, data:, blob:). Everything else would leave the engine for the desktop.
    static bool isLoadableInPage(const QUrl& url);

    // The actions the context menu leaves out: those that would open a window or download.
    static bool isTrimmedFromContextMenu(QWebEnginePage::WebAction action);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    KRServicePage* m_page;
    QPointer<QObject> m_delegateObject;
    KRServicePageDelegate* m_delegate = nullptr;
};
