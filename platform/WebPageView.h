#pragma once

#include <functional>

#include <QColor>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include "platform/WebBackend.h"

// A place for one web page. The page view itself comes from the web module,
// which loads after the program's first window shows; until it is here, what
// the page is asked to do waits and is done in order once it comes.
class WebPageView : public QWidget, private WebViewClient
{
    Q_OBJECT

public:
    using NavigationPolicy = std::function<bool(const QUrl& url, WebNavigationType type, bool isMainFrame)>;

    explicit WebPageView(QWidget* parent = nullptr, const WebViewSettings& settings = {});
    ~WebPageView() override;

    // Decides every navigation of the page; without one, every navigation goes ahead.
    void setNavigationPolicy(NavigationPolicy policy) { m_policy = std::move(policy); }
    // What the page answers when it is asked to go to `url`.
    bool acceptsNavigation(const QUrl& url, WebNavigationType type, bool isMainFrame);

    void load(const QUrl& url);
    void setHtml(const QString& html, const QUrl& baseUrl = QUrl());
    // The page's address (what it was last asked to load while its view is not here).
    QUrl url() const;
    QString title() const;
    // `result` gets the script's value, or an invalid one when no page could run it.
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> result = {});
    void toPlainText(std::function<void(const QString&)> result);
    void setPageBackgroundColor(const QColor& color);

    // The engine's view, once the web module has made it.
    QWidget* engineView() const { return m_view ? m_view->widget() : nullptr; }

signals:
    // The engine's view has come and is shown in place.
    void engineViewReady();
    void loadStarted();
    void loadingFinished(const WebLoadInfo& info);
    void loadFinished(bool ok);
    void scrollPositionChanged();
    void linkHovered(const QString& url);
    void titleChanged();

private:
    void attach(WebBackend* backend);
    void perform(std::function<void(WebView*)> step);

    // WebViewClient
    bool webViewShouldNavigate(const QUrl& url, WebNavigationType type, bool isMainFrame) override;
    void webViewDidStartLoading() override;
    void webViewDidFinishLoading(const WebLoadInfo& info) override;
    void webViewDidScroll() override;
    void webViewDidHoverLink(const QString& url) override;
    void webViewTitleDidChange() override;

    WebViewSettings m_settings;
    NavigationPolicy m_policy;
    WebView* m_view = nullptr;
    bool m_unavailable = false;
    QUrl m_pendingURL;
    QColor m_backgroundColor;
    QList<std::function<void(WebView*)>> m_pending;
    QList<std::function<void()>> m_abandoned;
};
