#pragma once

#include <QWebEnginePage>

#include "platform/WebBackend.h"

// A web page whose navigation requests go to its view's client, and which opens
// no window of its own.
class QtWebPage : public QWebEnginePage
{
    Q_OBJECT

public:
    QtWebPage(const WebViewSettings& settings, QObject* parent);

    void setClient(WebViewClient* client) { m_client = client; }

    static WebNavigationType navigationType(NavigationType type);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    WebViewClient* m_client = nullptr;
};
