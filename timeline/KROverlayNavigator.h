#pragma once

#include <functional>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include "platform/Clock.h"
#include "shell/helpers/KRStack.h"

class KRServiceWebView;
class QBPostSelection;
class QBSimpleTimelineController;
class QVariantAnimation;

// The overlay pages of the main window (conversations, profiles, topics, the
// following list) stacked over the section shown in its content area. Overlays
// slide in from the right edge and out to it; the top one's page, else the
// section's, is the current page that keys and scripts act on. It also keeps
// the window's own keyboard selection, for pages whose controller has none.
class KROverlayNavigator : public QObject
{
    Q_OBJECT

public:
    // What the navigator needs of its window.
    struct Host
    {
        std::function<QWidget*()> rootController;
        // Makes the window the delegate of an overlay's page.
        std::function<void(KRServiceWebView*)> setupWebView;
        // The window forgets a page that is leaving.
        std::function<void(KRServiceWebView*)> releaseWebView;
        std::function<int()> selectedTimeline;
        std::function<void()> showTimeline;
        std::function<void()> hideHoveredLink;
    };

    KROverlayNavigator(QWidget* containerView, Host host, QObject* parent = nullptr);
    ~KROverlayNavigator() override;

    // The page of a section or overlay controller; none for controllers without one.
    static KRServiceWebView* webViewOf(QWidget* controller);
    KRServiceWebView* currentWebView() const;
    QWidget* currentContainerView() const;
    const KRStack<QPointer<QWidget>>& navigationStack() const { return m_navigationStack; }
    QWidget* topViewController() const { return m_navigationStack.peek(); }
    // Where a view lies across the content area: 0 flush, 1 just off the right edge.
    double offsetOf(QWidget* view) const { return m_offsets.value(view, 0.0); }
    bool isSliding() const;

    void pushViewController(QWidget* controller);
    void popViewController();
    void popToRootViewController();

    void showConversationWithPostID(const QString& postID);
    void showProfileWithUsername(const QString& username);
    void showProfileWithExistingUsername(const QString& username);
    void showTopicsWithSearch(const QString& topic);
    void showFollowingWithUsername(const QString& username);
    // Asks the service whether a user exists; `completion` runs on the main thread.
    void checkUsername(const QString& username, std::function<void(bool exists)> completion);
    const QSet<QString>& cachedUsernames() const { return m_cachedUsernames; }
    void cacheUsername(const QString& username);

    // The window's own selection, on the current page.
    QString selectedPostID() const;
    void moveUp();
    void moveDown();
    // Return opens the selected post's conversation; other keys are not handled.
    bool keyDown(int key);
    // The section was switched: the selection's page is gone.
    void clearSelection();
    QBPostSelection* selection() const { return m_selection; }

    static constexpr int kSlideMs = 300;
    static constexpr int kPushAfterPressMs = 100;
    static constexpr int kUnpressAfterMs = 500;

signals:
    // When a push or pop has finished sliding.
    void slideFinished();
    // The selection of an overlay page with a selection of its own has moved.
    void overlaySelectionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void slide(QWidget* view, double to, std::function<void()> done);
    void place(QWidget* view);
    void prepareMove();
    void focusTop();
    void dropPendingPush();
    // Makes an overlay page with a controller of its own ready to be pushed.
    void adoptPage(QBSimpleTimelineController* controller);
    // The service's own page of a name, in the browser; the name is percent-encoded.
    void openServicePage(const QString& username);

    QPointer<QWidget> m_containerView;
    Host m_host;
    KRStack<QPointer<QWidget>> m_navigationStack;
    QHash<QWidget*, double> m_offsets;
    QHash<QWidget*, QPointer<QVariantAnimation>> m_slides;
    QSet<QString> m_cachedUsernames;
    // A conversation waiting for its post's pressed look; a section switch drops it.
    QPointer<QWidget> m_pendingPush;
    Clock::TimerId m_pendingPushTimer = 0;
    QBPostSelection* m_selection;
    // The page the window's selection belongs to.
    QPointer<KRServiceWebView> m_selectionPage;
};
