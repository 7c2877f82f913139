/*
 * Shows a web page in a widget and passes the page's signals on to a WebViewClient. The signals go
 * through m_client, while navigation requests go through the page's own client pointer, so
 * setClient() changes both together. A null client silences the reports and makes the page refuse
 * navigation. The context menu is either the engine's own or that menu with some actions taken
 * out.
 */
#include "platform/web/QtWebView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEngineLoadingInfo>

#include "platform/web/QtWebPage.h"

QtWebView::QtWebView(const WebViewSettings& settings, WebViewClient* client, QWidget* parent)
    : QWebEngineView(parent), m_page(new QtWebPage(settings, this)), m_client(client),
      m_trimmedContextMenu(settings.trimmedContextMenu)
{
    m_page->setClient(client);
    setPage(m_page);
    // The slots read m_client when the signal arrives, so a later setClient() takes effect without
    // connecting again.
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        if (m_client)
            m_client->webViewDidStartLoading();
    });
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // loadingChanged also reports the start, which loadStarted has already passed on; what
        // remains are the ends: success, stop or failure.
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus || !m_client)
            return;
        WebLoadInfo load;
        load.succeeded = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
        load.stopped = info.status() == QWebEngineLoadingInfo::LoadStoppedStatus;
        // Converted by number, so the values of WebLoadInfo::Domain must keep to those of the
        // engine's error domains.
        load.domain = WebLoadInfo::Domain(int(info.errorDomain()));
        load.errorCode = info.errorCode();
        load.url = info.url();
        load.errorString = info.errorString();
        m_client->webViewDidFinishLoading(load);
    });
    connect(m_page, &QWebEnginePage::scrollPositionChanged, this, [this] {
        if (m_client)
            m_client->webViewDidScroll();
    });
    connect(m_page, &QWebEnginePage::linkHovered, this, [this](const QString& url) {
        if (m_client)
            m_client->webViewDidHoverLink(url);
    });
    connect(m_page, &QWebEnginePage::titleChanged, this, [this] {
        if (m_client)
            m_client->webViewTitleDidChange();
    });
}

QtWebView::~QtWebView()
{
    // Nothing the page reports while it goes reaches a client that may be going too.
    setClient(nullptr);
}

void QtWebView::setClient(WebViewClient* client)
{
    m_client = client;
    m_page->setClient(client);
}

void QtWebView::load(const QUrl& url)
{
    // The base class is named because a plain load(url) would call this override again without
    // end.
    QWebEngineView::load(url);
}

void QtWebView::setHtml(const QString& html, const QUrl& baseUrl)
{
    QWebEngineView::setHtml(html, baseUrl);
}

QUrl QtWebView::url() const
{
    return QWebEngineView::url();
}

QString QtWebView::title() const
{
    return QWebEngineView::title();
}

void QtWebView::runJavaScript(const QString& script, std::function<void(const QVariant&)> result)
{
    // An empty function is not passed on; the script then runs without a result callback.
    if (result)
        m_page->runJavaScript(script, result);
    else
        m_page->runJavaScript(script);
}

void QtWebView::toPlainText(std::function<void(const QString&)> result)
{
    m_page->toPlainText(result);
}

void QtWebView::setBackgroundColor(const QColor& color)
{
    m_page->setBackgroundColor(color);
}

bool QtWebView::isTrimmedFromContextMenu(QWebEnginePage::WebAction action)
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

void QtWebView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_trimmedContextMenu) {
        QWebEngineView::contextMenuEvent(event);
        return;
    }
    QMenu* menu = createStandardContextMenu();
    // Goes through every action number, as removing one that is not in the menu does nothing.
    for (int i = 0; i < QWebEnginePage::WebActionCount; ++i) {
        const auto action = QWebEnginePage::WebAction(i);
        if (isTrimmedFromContextMenu(action))
            menu->removeAction(pageAction(action));
    }
    // popup() returns at once, so the menu must delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->popup(event->globalPos());
}
