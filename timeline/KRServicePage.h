#pragma once

#include <QWebEnginePage>

class KRServiceWebView;

// The web page of a service page view: navigation requests go to the view's
// delegate, and no page opens a window of its own.
class KRServicePage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit KRServicePage(KRServiceWebView* view);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    KRServiceWebView* m_view;
};
