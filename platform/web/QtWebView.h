#pragma once

#include <QWebEngineView>

#include "platform/WebBackend.h"

class QtWebPage;

// A page view of the web module, reporting to its client.
class QtWebView : public QWebEngineView, public WebView
{
    Q_OBJECT

public:
    QtWebView(const WebViewSettings& settings, WebViewClient* client, QWidget* parent);
    ~QtWebView() override;

    // The actions a trimmed context menu leaves out: those that would open a
    // window, download or inspect.
    static bool isTrimmedFromContextMenu(QWebEnginePage::WebAction action);

    // WebView
    QWidget* widget() override { return this; }
    void setClient(WebViewClient* client) override;
    void load(const QUrl& url) override;
    void setHtml(const QString& html, const QUrl& baseUrl) override;
    QUrl url() const override;
    QString title() const override;
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> result) override;
    void toPlainText(std::function<void(const QString&)> result) override;
    void setBackgroundColor(const QColor& color) override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QtWebPage* m_page;
    WebViewClient* m_client;
    bool m_trimmedContextMenu;
};
