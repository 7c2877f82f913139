/*
 * Wraps a web engine view in a widget that can be used before the web module has loaded. Until
 * attach() runs, calls wait in m_pending and are then carried out in the order they were made.
 * Calls that expect an answer also leave a fallback in m_abandoned, which runs only if the module
 * turns out to be unavailable. Once the view exists, calls go straight to it and its client
 * callbacks come back out as signals.
 */
#include "platform/WebPageView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "platform/WebModule.h"

WebPageView::WebPageView(QWidget* parent, const WebViewSettings& settings) : QWidget(parent), m_settings(settings)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Can call attach() before this constructor returns if the module is already loaded, so the
    // layout and settings must be ready by now.
    WebModule::whenLoaded(this, [this](WebBackend* backend) { attach(backend); });
}

WebPageView::~WebPageView()
{
    // Left to QWidget's destructor, the child would be deleted only after this class's members are
    // gone.
    if (m_view) {
        // The view goes now, while this one can still hear of it.
        m_view->setClient(nullptr);
        delete m_view->widget();
        m_view = nullptr;
    }
}

void WebPageView::attach(WebBackend* backend)
{
    if (!backend) {
        // Without the module no page ever shows: the place says why, and answers
        // that wait are told so.
        m_unavailable = true;
        QString error;
        WebModule::backend(&error);
        auto* message = new QLabel(QStringLiteral("Pages can't be shown: %1").arg(error), this);
        message->setObjectName(QStringLiteral("webUnavailable"));
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        message->setTextFormat(Qt::PlainText);
        layout()->addWidget(message);
        m_pending.clear();
        // m_unavailable is already set, so a callback that asks again is answered at once and does
        // not add to the list being walked.
        for (const std::function<void()>& abandon : std::as_const(m_abandoned))
            abandon();
        m_abandoned.clear();
        return;
    }
    m_view = backend->makeView(m_settings, this, this);
    QWidget* view = m_view->widget();
    layout()->addWidget(view);
    // Asked before the proxy is set, because hasFocus() follows the focus proxy and would then
    // answer for the new view.
    const bool hadFocus = hasFocus();
    setFocusProxy(view);
    if (m_backgroundColor.isValid())
        m_view->setBackgroundColor(m_backgroundColor);
    // Taken out of the member first. As m_view is set, a step that makes further calls has them
    // run directly.
    const QList<std::function<void(WebView*)>> pending = std::exchange(m_pending, {});
    // The queued steps now bring the real answers, so keeping the fallbacks would serve no one.
    m_abandoned.clear();
    for (const std::function<void(WebView*)>& step : pending)
        step(m_view);
    if (hadFocus)
        view->setFocus();
    // Comes after the queued steps, so a listener finds earlier loads already passed to the view.
    emit engineViewReady();
}

void WebPageView::perform(std::function<void(WebView*)> step)
{
    if (m_view)
        step(m_view);
    else if (!m_unavailable)
        m_pending << std::move(step);
}

bool WebPageView::acceptsNavigation(const QUrl& url, WebNavigationType type, bool isMainFrame)
{
    return m_policy ? m_policy(url, type, isMainFrame) : true;
}

void WebPageView::load(const QUrl& url)
{
    // Remembered so that url() has an answer while there is no view yet.
    m_pendingURL = url;
    perform([url](WebView* view) { view->load(url); });
}

void WebPageView::setHtml(const QString& html, const QUrl& baseUrl)
{
    m_pendingURL = baseUrl;
    perform([html, baseUrl](WebView* view) { view->setHtml(html, baseUrl); });
}

QUrl WebPageView::url() const
{
    return m_view ? m_view->url() : m_pendingURL;
}

QString WebPageView::title() const
{
    return m_view ? m_view->title() : QString();
}

void WebPageView::runJavaScript(const QString& script, std::function<void(const QVariant&)> result)
{
    if (!m_view && m_unavailable) {
        if (result)
            result(QVariant());
        return;
    }
    // The callback is held twice, in the fallback and in the queued step, but attach() runs only
    // one of the two lists.
    if (!m_view && result)
        m_abandoned << [result] { result(QVariant()); };
    perform([script, result](WebView* view) { view->runJavaScript(script, result); });
}

void WebPageView::toPlainText(std::function<void(const QString&)> result)
{
    if (!m_view && m_unavailable) {
        // Unlike in runJavaScript(), the callback is not tested first, so callers must pass one.
        result(QString());
        return;
    }
    if (!m_view)
        m_abandoned << [result] { result(QString()); };
    perform([result](WebView* view) { view->toPlainText(result); });
}

void WebPageView::setPageBackgroundColor(const QColor& color)
{
    // Kept rather than queued: attach() applies just the latest colour, before any waiting page is
    // loaded.
    m_backgroundColor = color;
    if (m_view)
        m_view->setBackgroundColor(color);
}

bool WebPageView::webViewShouldNavigate(const QUrl& url, WebNavigationType type, bool isMainFrame)
{
    return acceptsNavigation(url, type, isMainFrame);
}

void WebPageView::webViewDidStartLoading()
{
    emit loadStarted();
}

void WebPageView::webViewDidFinishLoading(const WebLoadInfo& info)
{
    // The detailed signal goes out before the plain one, so its listeners know the cause of a
    // failure first.
    emit loadingFinished(info);
    emit loadFinished(info.succeeded);
}

void WebPageView::webViewDidScroll()
{
    emit scrollPositionChanged();
}

void WebPageView::webViewDidHoverLink(const QString& url)
{
    emit linkHovered(url);
}

void WebPageView::webViewTitleDidChange()
{
    emit titleChanged();
}
