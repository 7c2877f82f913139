/*
 * Acts as the delegate of the window's web views: it decides which navigations go ahead, routes
 * links to the window, and follows each load to its end. The window is reached only through the
 * callbacks and widgets in m_window. Views are told apart by pointer, so timelineWillLoad() has to
 * name a view before its load ends for the sign-in or the first load to be recognised. One flag
 * records whether the first hybrid load is over, and it is never reset here.
 */
#include "timeline/KRServicePageHost.h"

#include <QLoggingCategory>
#include <QWidget>

#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRAccount.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/AppearanceExtensions.h"
#include "shell/service/KRSession.h"
#include "shell/helpers/KRSignInAddress.h"
#include "timeline/KRLinkRoute.h"
#include "timeline/KRServicePages.h"
#include "timeline/KRServiceWebView.h"
#include "timeline/QBLinkHoverBubble.h"
#include "timeline/QBPageScripts.h"
#include "timeline/QBSimpleTimelineController.h"
#include "timeline/TimelineNotifications.h"

Q_LOGGING_CATEGORY(lcPages, "quillby.pages")

namespace {

using namespace TimelineNotifications;

// The web view draws classic scroll bars of this width inside the page's width.
constexpr int kWebScrollbarWidth = 15;
constexpr int kServerErrorStatus = 500;

} // namespace

KRServicePageHost::KRServicePageHost(Window window, QObject* parent)
    : QObject(parent), m_window(std::move(window))
{
}

// From here on the view's navigations, loads and hovers arrive at this object, until release() or
// another delegate takes over.
void KRServicePageHost::attach(KRServiceWebView* webView)
{
    webView->setDelegate(this);
}

// The template argument is spelled out because nullptr gives the compiler no type to deduce.
void KRServicePageHost::release(KRServiceWebView* webView)
{
    // A page that is left reports nothing more.
    webView->setDelegate<KRServicePageHost>(nullptr);
}

// MARK: - Signing in on the Timeline

QUrl KRServicePageHost::signedInTimelineURL() const
{
    KRSignInAddress::Parameters parameters;
    parameters.token = KRSession::shared().serviceTokenFor(KRSignInAddress::page());
    // The page is laid out beside the scroll bar: a content width of 600 gives 585. A window
    // narrower than the bar gives 0, not a negative width.
    parameters.width = qMax(0, m_window.contentWidth() - kWebScrollbarWidth);
    parameters.textSize = UserDefaults::standard().integerForKey(SettingsKeys::TextSize);
    parameters.darkMode = kr_isDarkMode();
    return KRSignInAddress::timelineURL(parameters);
}

// Call before the Timeline's load ends. Until the first hybrid load is over, the latest view named
// here is the one whose cancelling or leaving also counts as its end.
void KRServicePageHost::timelineWillLoad(KRServiceWebView* webView, bool signingIn)
{
    if (!m_hasCompletedInitialHybridLoad)
        m_initialHybridWebView = webView;
    if (signingIn) {
        m_signInWebView = webView;
        // Remembered at the moment of signing in, so signInIfTextSizeChanged() compares against
        // the size the pages really have.
        m_signedInTextSize = UserDefaults::standard().integerForKey(SettingsKeys::TextSize);
    }
}

void KRServicePageHost::signInIfTextSizeChanged()
{
    // The pages keep the size they were signed in with until they sign in again.
    if (UserDefaults::standard().integerForKey(SettingsKeys::TextSize) != m_signedInTextSize)
        signInAgain();
}

// Call while the view still exists, before it is replaced. A null view is accepted and ignored.
void KRServicePageHost::sectionPageWillLeave(KRServiceWebView* webView)
{
    if (!webView)
        return;
    if (webView == m_signInWebView)
        m_signInWebView = nullptr;
    // A released view reports no finish, so leaving it has to count as the end of the first load;
    // otherwise the window would never hear initialLoadDidComplete.
    if (webView == m_initialHybridWebView)
        completeInitialHybridLoad();
    release(webView);
}

// Reached from several outcomes of a load. The first call reports the initial load, each later one
// the optional laterLoadDidComplete, so initialLoadDidComplete runs once at most.
void KRServicePageHost::completeInitialHybridLoad()
{
    if (m_hasCompletedInitialHybridLoad) {
        if (m_window.laterLoadDidComplete)
            m_window.laterLoadDidComplete();
        return;
    }
    // Set before the callback, so a load that ends during it is already treated as a later one.
    m_hasCompletedInitialHybridLoad = true;
    m_initialHybridWebView = nullptr;
    m_window.initialLoadDidComplete();
}

// Only a return after appDidResignActive() asks for a new sign-in; the activation at launch, with
// no resign before it, leaves the flag alone.
void KRServicePageHost::appDidBecomeActive()
{
    if (m_applicationWasInactive) {
        m_applicationWasInactive = false;
        m_shouldSignInForTimeline = true;
    }
}

void KRServicePageHost::appDidResignActive()
{
    m_applicationWasInactive = true;
}

// MARK: - Links

void KRServicePageHost::showURL(const QUrl& url)
{
    // The route is worked out from the address and the service's host alone; topic, conversation
    // and profile carry their name or id in route.argument.
    const KRLinkRoute route = KRLinkRoute::forURL(url, KRServicePages::serviceHost());
    switch (route.target) {
    case KRLinkRoute::Target::Topic:
        m_window.showTopic(route.argument);
        break;
    case KRLinkRoute::Target::Discover:
        m_window.showDiscover();
        break;
    case KRLinkRoute::Target::Conversation:
        m_window.showConversation(route.argument);
        break;
    case KRLinkRoute::Target::Profile:
        m_window.showProfile(route.argument);
        break;
    case KRLinkRoute::Target::Photo:
        NotificationCenter::defaultCenter().post(OpenPhotoURL, m_window.widget, {{KeyURL, url}});
        break;
    case KRLinkRoute::Target::Browser:
        UrlOpener::current().openUrl(url);
        break;
    case KRLinkRoute::Target::QuillbyURL:
        NotificationCenter::defaultCenter().post(OpenQuillbyURL, m_window.widget, {{KeyURL, url}});
        break;
    case KRLinkRoute::Target::Drop:
        qCInfo(lcPages) << "Ignored a link of the scheme" << url.scheme();
        break;
    }
}

// The order of the tests matters. The program's own scheme comes first, so that a clicked address
// of that kind is judged by the page it came from and cannot reach showURL(), which would post it
// without that check. Clicks come next, and only what is left, such as redirects and scripted
// loads, may load in the page.
bool KRServicePageHost::webViewShouldNavigate(KRServiceWebView* webView, const QUrl& url,
                                              WebNavigationType type, bool isMainFrame)
{
    if (url.scheme().compare(QLatin1String("quillby"), Qt::CaseInsensitive) == 0) {
        // Only the service's own pages may hand the program its commands.
        if (isMainFrame && KRServicePages::isServiceOrigin(webView->url()))
            NotificationCenter::defaultCenter().post(OpenQuillbyURL, m_window.widget, {{KeyURL, url}});
        else
            qCInfo(lcPages) << "Dropped a program address from" << KRServicePages::redacted(webView->url());
        return false;
    }
    // The section's page may claim a link for the browser first; otherwise showURL() picks the
    // place. Either way the page stays where it is.
    if (type == WebNavigationType::LinkClicked) {
        // A clicked link never loads inside a page.
        QBSimpleTimelineController* section = sectionPageOf(webView);
        if (section && section->opensLinkInBrowser(url))
            UrlOpener::current().openUrl(url);
        else
            showURL(url);
        return false;
    }
    if (!KRServiceWebView::isLoadableInPage(url)) {
        qCInfo(lcPages) << "Dropped a page's navigation to the scheme" << url.scheme();
        return false;
    }
    return true;
}

// MARK: - Loads

void KRServicePageHost::webViewDidStartLoading(KRServiceWebView* webView)
{
    // The bubble belongs to the current view, so a load in another view must not hide it.
    if (webView == m_window.currentWebView())
        hideHoveredLink();
}

// Ends the bookkeeping of a load according to its outcome. Progress is shown in one of two places:
// a section page that reports its own loading is told directly, otherwise the window's sidebar row
// stops, and only for the current view.
void KRServicePageHost::webViewDidFinishLoading(KRServiceWebView* webView, const KRPageLoad& load)
{
    const bool isCurrent = webView == m_window.currentWebView();
    switch (load.outcome) {
    case KRPageLoad::Outcome::Finished:
        QBPageScripts::setupCSS(webView);
        if (KRServicePages::isHybridPage(load.url)) {
            // The sign-in counts as done only when its own view ends on a good page other than the
            // sign-in address. While it is still on that address, m_signInWebView stays set so
            // that a following load can complete it.
            if (webView == m_signInWebView && load.isGood() &&
                load.url.path() != QLatin1String("/hybrid/signin")) {
                m_shouldSignInForTimeline = false;
                m_signInWebView = nullptr;
            }
            completeInitialHybridLoad();
        }
        if (QBSimpleTimelineController* section = sectionPageOf(webView); section && section->reportsOwnLoading()) {
            section->pageDidFinishLoading();
            updateCachedUsers(webView);
        } else if (isCurrent) {
            m_window.stopLoadingSidebarRow();
            updateCachedUsers(webView);
        }
        break;
    case KRPageLoad::Outcome::Cancelled:
        // A cancelled load matters only for the view the window is first waiting on; other
        // cancelled loads change nothing here.
        if (webView == m_initialHybridWebView)
            completeInitialHybridLoad();
        break;
    case KRPageLoad::Outcome::Failed:
        if (!KRServicePages::isHybridPage(load.url))
            break;
        // The attempt is over, but m_shouldSignInForTimeline is left as it is, since only a good
        // sign-in clears it.
        if (webView == m_signInWebView)
            m_signInWebView = nullptr;
        completeInitialHybridLoad();
        if (QBSimpleTimelineController* section = sectionPageOf(webView); section && section->reportsOwnLoading()) {
            section->pageDidFinishLoading();
        } else if (isCurrent) {
            m_window.stopLoadingSidebarRow();
        }
        // A view in the background fails without an alert.
        if (isCurrent)
            Alerts::showOneButton(QStringLiteral("Error Loading Quillby"), load.message, QStringLiteral("OK"),
                                  {}, m_window.widget);
        break;
    case KRPageLoad::Outcome::ServerError:
        if (webView == m_signInWebView)
            m_signInWebView = nullptr;
        completeInitialHybridLoad();
        // Empties the view, so the server's error page is not left showing behind the alert.
        webView->setHtml(QString());
        Alerts::showOneButton(
            QStringLiteral("Error loading Quillby timeline"),
            QStringLiteral(
                "If the error continues, try restarting Quillby or choosing File → Sign Out. (HTTP code: %1)")
                .arg(kServerErrorStatus),
            QStringLiteral("OK"), {}, m_window.widget);
        break;
    }
}

// Gives the root pane when it is a section page and `webView` is the very view it shows; null for
// other panes, a null view or an unset callback.
QBSimpleTimelineController* KRServicePageHost::sectionPageOf(KRServiceWebView* webView) const
{
    auto* section = qobject_cast<QBSimpleTimelineController*>(m_window.rootController ? m_window.rootController()
                                                                                      : nullptr);
    return section && webView && section->webView() == webView ? section : nullptr;
}

void KRServicePageHost::updateCachedUsers(KRServiceWebView* webView)
{
    // The script answers later, when this object may be gone; the guarded pointer turns that
    // answer into nothing.
    QPointer<KRServicePageHost> self(this);
    webView->runJavaScript(QBPageScripts::authorsOnPage(), [self](const QVariant& result) {
        if (!self)
            return;
        // The names come as one comma-separated string, and empty parts are skipped: "ann,,bob"
        // gives ann and bob. They are page content, so each must pass the username check before it
        // is cached.
        for (const QString& username : result.toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (KRAccount::isSafeUsername(username))
                self->m_window.cacheUsername(username);
        }
    });
}

// Looks the author up in the page now showing. Without a view or an id, `completion` is called
// with an empty name before this returns; otherwise it runs when the script answers.
void KRServicePageHost::usernameOfPostID(const QString& postID, std::function<void(const QString&)> completion)
{
    KRServiceWebView* webView = m_window.currentWebView();
    if (!webView || postID.isEmpty()) {
        completion(QString());
        return;
    }
    webView->runJavaScript(QBPageScripts::authorOfPost(postID), [completion](const QVariant& result) {
        completion(result.toString());
    });
}

// MARK: - Hovered links

void KRServicePageHost::webViewDidHoverLink(KRServiceWebView* webView, const QString& url)
{
    if (webView != m_window.currentWebView())
        return;
    const QUrl link(url);
    // An anchor of "#" is a control of the page, not a link: it resolves to the page itself.
    const bool isPageControl =
        url.endsWith(QLatin1Char('#')) &&
        link.adjusted(QUrl::RemoveFragment) == webView->url().adjusted(QUrl::RemoveFragment);
    if (url.isEmpty() || isPageControl || !m_window.widget->isActiveWindow()) {
        hideHoveredLink();
        return;
    }
    // Hiding clears m_hoveredWebView, so the new view is stored after it.
    if (m_hoveredWebView != webView) {
        hideHoveredLink();
        m_hoveredWebView = webView;
    }
    m_window.linkHoverBubble->setText(url);
    m_window.linkHoverBubble->show();
    m_window.linkHoverBubble->raise();
    m_window.layoutFloatingViews();
}

// Compares with the view that owns the bubble, so a late exit from another view leaves it alone.
void KRServicePageHost::webViewMouseExited(KRServiceWebView* webView)
{
    if (webView == m_hoveredWebView)
        hideHoveredLink();
}

void KRServicePageHost::webViewDidScroll(KRServiceWebView* webView)
{
    // The link under the pointer moves away with the page.
    if (webView == m_window.currentWebView())
        hideHoveredLink();
}

// Also forgets the owner, so a later mouse exit finds nothing to hide. Does nothing when there is
// no bubble.
void KRServicePageHost::hideHoveredLink()
{
    if (!m_window.linkHoverBubble)
        return;
    m_window.linkHoverBubble->hide();
    m_window.linkHoverBubble->setText(QString());
    m_hoveredWebView = nullptr;
}
