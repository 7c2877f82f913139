#pragma once

#include <functional>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "timeline/KRServicePageDelegate.h"

class QBLinkHoverBubble;
class QBSimpleTimelineController;
class QWidget;

// The main window's side of the service's pages, as the delegate of every page
// it shows: it signs the account in on the Timeline page when needed, reports
// failed loads, announces the first finished page once, keeps clicked links out
// of the pages and routes them, shows the hovered link, and notes the authors of
// the posts it sees.
class KRServicePageHost : public QObject, public KRServicePageDelegate
{
    Q_OBJECT

public:
    // What the host needs of its window.
    struct Window
    {
        // The window: sheets go on it, and hovered links show only while it is active.
        QWidget* widget = nullptr;
        QBLinkHoverBubble* linkHoverBubble = nullptr;
        // The page in front: the top overlay's, else the section's.
        std::function<KRServiceWebView*()> currentWebView;
        // The section's controller, under any overlays.
        std::function<QWidget*()> rootController;
        // The width the signed-in Timeline is laid out for.
        std::function<int()> contentWidth;
        std::function<void()> stopLoadingSidebarRow;
        // Places the hovered-link bubble after its text changed.
        std::function<void()> layoutFloatingViews;
        // Once per window, when the first service page has loaded.
        std::function<void()> initialLoadDidComplete;
        // Each later time a service page has loaded, failed or been left as the first would.
        std::function<void()> laterLoadDidComplete;
        // A user name seen in a page.
        std::function<void(const QString&)> cacheUsername;
        // Where links of the service lead.
        std::function<void(const QString& topic)> showTopic;
        std::function<void()> showDiscover;
        std::function<void(const QString& postID)> showConversation;
        std::function<void(const QString& username)> showProfile;
    };

    explicit KRServicePageHost(Window window, QObject* parent = nullptr);

    // Makes the host the delegate of a page the window shows; release() when it leaves.
    void attach(KRServiceWebView* webView);
    void release(KRServiceWebView* webView);

    // The signed-in Timeline address for the current account. Holds the token.
    QUrl signedInTimelineURL() const;
    // A Timeline page is about to load, through the sign-in address or not.
    void timelineWillLoad(KRServiceWebView* webView, bool signingIn);
    // The section's page is leaving the window (a switch of section).
    void sectionPageWillLeave(KRServiceWebView* webView);

    bool shouldSignInForTimeline() const { return m_shouldSignInForTimeline; }
    // The next Timeline page signs in (account switched, appearance changed...).
    void signInAgain() { m_shouldSignInForTimeline = true; }
    // The Preferences changed "TextSize" (a refresh asked by them): the next
    // Timeline page signs in with the new size when it differs.
    void signInIfTextSizeChanged();
    bool hasCompletedInitialHybridLoad() const { return m_hasCompletedInitialHybridLoad; }
    void completeInitialHybridLoad();

    // The application came to the front again after being in the background: sign in anew.
    void appDidBecomeActive();
    void appDidResignActive();

    void showURL(const QUrl& url);
    void hideHoveredLink();
    // Hands the author of a post shown in the page in front to `completion`, as
    // the page shows it now: posts it added since loading count, posts of other
    // pages do not; "" when it does not show the post.
    void usernameOfPostID(const QString& postID, std::function<void(const QString&)> completion);

    // KRServicePageDelegate
    bool webViewShouldNavigate(KRServiceWebView* webView, const QUrl& url,
                               WebNavigationType type, bool isMainFrame) override;
    void webViewDidStartLoading(KRServiceWebView* webView) override;
    void webViewDidFinishLoading(KRServiceWebView* webView, const KRPageLoad& load) override;
    void webViewDidHoverLink(KRServiceWebView* webView, const QString& url) override;
    void webViewMouseExited(KRServiceWebView* webView) override;
    void webViewDidScroll(KRServiceWebView* webView) override;

private:
    void updateCachedUsers(KRServiceWebView* webView);
    // The section's page controller when `webView` is its page.
    QBSimpleTimelineController* sectionPageOf(KRServiceWebView* webView) const;

    Window m_window;
    QPointer<KRServiceWebView> m_initialHybridWebView;
    QPointer<KRServiceWebView> m_signInWebView;
    QPointer<KRServiceWebView> m_hoveredWebView;
    bool m_shouldSignInForTimeline = true;
    qlonglong m_signedInTextSize = 0;
    bool m_applicationWasInactive = false;
    bool m_hasCompletedInitialHybridLoad = false;
};
