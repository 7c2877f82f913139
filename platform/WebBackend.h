#pragma once

#include <functional>

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QUrl>
#include <QVariant>

class QWidget;

// What started a navigation, as the web engine reports it.
enum class WebNavigationType { LinkClicked, Typed, FormSubmitted, BackForward, Reload, Redirect, Other };

// How a load of a page's main frame ended, in the engine's own terms.
struct WebLoadInfo
{
    // The engine's error domains, in its order.
    enum class Domain { None, Internal, Connection, Certificate, Http, Ftp, Dns, HttpStatus };

    bool succeeded = false;
    bool stopped = false;
    Domain domain = Domain::None;
    int errorCode = 0;
    QUrl url;
    QString errorString;
};

// What a page may do.
struct WebViewSettings
{
    bool javaScript = true;
    bool plugins = false;
    bool localContentCanAccessFileUrls = true;
    bool localContentCanAccessRemoteUrls = false;
    // Addresses of other schemes come to the navigation hook, not to the desktop.
    bool unknownSchemesToNavigation = false;
    bool pageIcons = true;
    // The context menu leaves out what would open a window, download or inspect.
    bool trimmedContextMenu = false;
};

// What a page view tells the one who shows it. Called on the interface thread.
class WebViewClient
{
public:
    virtual ~WebViewClient() = default;

    // Whether the page may go to `url`.
    virtual bool webViewShouldNavigate(const QUrl& url, WebNavigationType type, bool isMainFrame) = 0;
    virtual void webViewDidStartLoading() = 0;
    virtual void webViewDidFinishLoading(const WebLoadInfo& info) = 0;
    virtual void webViewDidScroll() = 0;
    // `url` is empty when the pointer left the link.
    virtual void webViewDidHoverLink(const QString& url) = 0;
    virtual void webViewTitleDidChange() = 0;
};

// One page view of the web module: a widget showing one page.
class WebView
{
public:
    virtual ~WebView() = default;

    // The view itself (a child of the parent it was made with, which owns it).
    virtual QWidget* widget() = 0;
    // The client is told of the page until it is replaced or cleared.
    virtual void setClient(WebViewClient* client) = 0;

    virtual void load(const QUrl& url) = 0;
    virtual void setHtml(const QString& html, const QUrl& baseUrl) = 0;
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
    virtual void runJavaScript(const QString& script, std::function<void(const QVariant&)> result) = 0;
    virtual void toPlainText(std::function<void(const QString&)> result) = 0;
    virtual void setBackgroundColor(const QColor& color) = 0;
};

// A page of a scheme of the program's own, as its handler answers it.
struct WebSchemeReply
{
    bool found = false;
    QByteArray mimeType;
    QByteArray body;
};

// What the web module does for the rest of the program: page views through the
// web engine. Its libraries are the largest part of what the program would
// otherwise load before its first window, so the module is loaded after it
// (WebModule).
class WebBackend
{
public:
    virtual ~WebBackend() = default;

    // Before the engine starts (before the first view): a scheme of the program's
    // own whose addresses have a host and count as secure.
    virtual void registerSecureScheme(const QByteArray& scheme) = 0;
    // On the interface thread: `handler` answers every address of `scheme` from
    // then on, in every view (the first handler of a scheme stays).
    virtual void installSchemeHandler(const QByteArray& scheme, std::function<WebSchemeReply(const QUrl&)> handler) = 0;
    // On the interface thread: a view as a child of `parent`.
    virtual WebView* makeView(const WebViewSettings& settings, WebViewClient* client, QWidget* parent) = 0;
};

// The module's one entry point, looked up by this name: the module's backend,
// which lives as long as the process.
#define QUILLBY_WEB_BACKEND_ENTRY "quillby_web_backend"
using WebBackendEntry = WebBackend* (*)();
