/*
 * Runs a stack of overlay widgets over the window's root section. The show methods build a
 * controller, have the host set up its web view, start it and push it. A push or pop animates a
 * horizontal offset between 1 and 0, which place() turns into geometry. The stack changes at once
 * while the slide runs on, so the current page is already the new one during the animation. A
 * conversation may wait briefly before its push, and a profile may first need an answer from the
 * service.
 */
#include "timeline/KROverlayNavigator.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QVariantAnimation>

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/UrlOpener.h"
#include "shell/accounts/KRAccount.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/helpers/StringExtensions.h"
#include "shell/service/KRClient.h"
#include "timeline/KRConversationController.h"
#include "timeline/KRFriendsController.h"
#include "timeline/KRSections.h"
#include "timeline/KRServiceWebView.h"
#include "timeline/KRTopicController.h"
#include "timeline/KRUserController.h"
#include "timeline/QBPageScripts.h"
#include "timeline/QBPostSelection.h"

Q_LOGGING_CATEGORY(lcOverlays, "quillby.overlays")

KROverlayNavigator::KROverlayNavigator(QWidget* containerView, Host host, QObject* parent)
    : QObject(parent),
      m_containerView(containerView),
      m_host(std::move(host)),
      m_selection(new QBPostSelection([this] { return currentWebView(); }, this))
{
    // Resizes of the container reach eventFilter(), which lays the overlays out again.
    containerView->installEventFilter(this);
}

KROverlayNavigator::~KROverlayNavigator()
{
    // An animation stopped midway does not emit finished, so no ending runs during destruction and
    // m_slides does not change under this loop.
    for (const QPointer<QVariantAnimation>& animation : std::as_const(m_slides))
        if (animation)
            animation->stop();
}

KRServiceWebView* KROverlayNavigator::webViewOf(QWidget* controller)
{
    // A timeline that is not showing its page counts as having none. A null controller fails both
    // casts and gives null too.
    if (auto* page = qobject_cast<QBSimpleTimelineController*>(controller))
        return page->isShowingPage() ? page->webView() : nullptr;
    if (auto* page = qobject_cast<KROverlayPage*>(controller))
        return page->webView();
    return nullptr;
}

KRServiceWebView* KROverlayNavigator::currentWebView() const
{
    // A top overlay without a page gives null; the covered section's page is not used in its
    // place.
    if (QWidget* top = m_navigationStack.peek())
        return webViewOf(top);
    return webViewOf(m_host.rootController());
}

QWidget* KROverlayNavigator::currentContainerView() const
{
    if (QWidget* top = m_navigationStack.peek())
        return top;
    if (QWidget* root = m_host.rootController())
        return root;
    return m_containerView;
}

bool KROverlayNavigator::isSliding() const
{
    for (const QPointer<QVariantAnimation>& animation : m_slides)
        if (animation)
            return true;
    return false;
}

// MARK: - Push and pop

void KROverlayNavigator::pushViewController(QWidget* controller)
{
    m_host.hideHoveredLink();
    if (!controller || !m_containerView)
        return;
    // Sound in the page being covered stops; the page itself stays as it is.
    QBPageScripts::run(currentWebView(), QBPageScripts::pauseSound());
    // From here on currentWebView() answers for the new overlay, so the covered page had to be
    // paused before this.
    m_navigationStack.push(controller);
    controller->setParent(m_containerView);
    // The overlay is placed at the right edge before show(), so it does not flash at its final
    // position.
    m_offsets.insert(controller, 1.0);
    place(controller);
    controller->show();
    controller->raise();
    QPointer<QWidget> pushed(controller);
    slide(controller, 0.0, [this, pushed] {
        // An overlay that was covered or popped during its slide must not take the focus from the
        // one now on top.
        if (pushed && pushed == m_navigationStack.peek())
            pushed->setFocus();
        emit slideFinished();
    });
}

void KROverlayNavigator::popViewController()
{
    m_host.hideHoveredLink();
    if (m_navigationStack.isEmpty())
        return;
    // Read before pop(), because afterwards currentWebView() means the page below.
    KRServiceWebView* leaving = currentWebView();
    QPointer<QWidget> popped = m_navigationStack.pop();
    QBPageScripts::run(leaving, QBPageScripts::pauseSound());
    if (leaving) {
        if (leaving == m_selectionPage)
            clearSelection();
        // The window lets go of the page now, although its widget lives on until the slide out has
        // ended.
        m_host.releaseWebView(leaving);
    }
    // The widget can have been destroyed while it was on the stack; with nothing to slide, the
    // focus moves at once.
    if (!popped) {
        focusTop();
        return;
    }
    slide(popped, 1.0, [this, popped] {
        // The offset is taken out before the widget is deleted, because eventFilter() places every
        // key still stored.
        m_offsets.remove(popped);
        if (popped)
            popped->deleteLater();
        focusTop();
        emit slideFinished();
    });
}

// Discards a conversation whose delayed push has not happened yet. It is not on the stack, so
// popping would not reach it.
void KROverlayNavigator::dropPendingPush()
{
    Clock::current().cancel(m_pendingPushTimer);
    m_pendingPushTimer = 0;
    if (!m_pendingPush)
        return;
    // Its page was loading for the window already: it must stop reporting to it.
    if (KRServiceWebView* page = webViewOf(m_pendingPush))
        m_host.releaseWebView(page);
    m_pendingPush->deleteLater();
    m_pendingPush = nullptr;
}

void KROverlayNavigator::popToRootViewController()
{
    // This comes first, or the timer could push a conversation over the root after everything was
    // popped.
    dropPendingPush();
    // Each pop starts a slide of its own, so the overlays leave together; the stack is empty on
    // return while the slides still run.
    while (!m_navigationStack.isEmpty())
        popViewController();
}

void KROverlayNavigator::focusTop()
{
    // A timeline root chooses its own focus target through focusContent(); another kind of root is
    // focused as a plain widget.
    if (QWidget* top = m_navigationStack.peek())
        top->setFocus();
    else if (auto* page = qobject_cast<QBSimpleTimelineController*>(m_host.rootController()))
        page->focusContent();
    else if (QWidget* root = m_host.rootController())
        root->setFocus();
}

// Starts from the stored offset, so a view caught in motion turns round where it stands: popped at
// 0.4 during its push, it goes from 0.4 to 1 in the full 300 ms. The interrupted slide never calls
// its `done`.
void KROverlayNavigator::slide(QWidget* view, double to, std::function<void()> done)
{
    if (QVariantAnimation* running = m_slides.value(view))
        running->stop();
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(kSlideMs);
    animation->setEasingCurve(QEasingCurve::Linear);
    animation->setStartValue(m_offsets.value(view, 0.0));
    animation->setEndValue(to);
    // The navigator owns the animation, so it can still tick after the view is deleted.
    QPointer<QWidget> target(view);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, target](const QVariant& value) {
        if (!target)
            return;
        m_offsets.insert(target, value.toDouble());
        place(target);
    });
    // A slide that a later one replaces ends without its own ending.
    connect(animation, &QVariantAnimation::finished, this, [this, view, animation, done] {
        // Only this slide's own entry is removed. The view serves merely as a key here, since the
        // widget may be gone by now.
        if (m_slides.value(view) == animation)
            m_slides.remove(view);
        done();
    });
    m_slides.insert(view, animation);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void KROverlayNavigator::place(QWidget* view)
{
    if (!view || !m_containerView)
        return;
    // The offset moves only x; the size is the container's. With a container 800 wide at x 0, an
    // offset of 0.25 gives x = 200.
    const QRect area = m_containerView->rect();
    view->setGeometry(area.x() + qRound(m_offsets.value(view, 0.0) * area.width()), area.y(), area.width(),
                      area.height());
}

bool KROverlayNavigator::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_containerView && event->type() == QEvent::Resize) {
        // Offsets are fractions of the width, so resting and moving overlays both fit the new
        // size.
        for (auto it = m_offsets.cbegin(); it != m_offsets.cend(); ++it)
            place(it.key());
    }
    return QObject::eventFilter(watched, event);
}

// MARK: - Overlays

void KROverlayNavigator::showConversationWithPostID(const QString& postID)
{
    m_host.hideHoveredLink();
    if (postID.isEmpty())
        return;
    // A conversation still waiting for its push gives way to the newer one.
    dropPendingPush();
    // Guarded, since the un-press timer below may fire after the page is gone.
    QPointer<KRServiceWebView> page = currentWebView();
    QWidget* container = currentContainerView();
    // The pressed look needs a page inside the current container; otherwise the conversation is
    // pushed without a wait.
    const bool pressed = page && container && (page == container || container->isAncestorOf(page));
    auto* controller = new KRConversationController(postID, m_containerView);
    adoptPage(controller);
    if (!pressed) {
        pushViewController(controller);
        return;
    }
    // The post shows pressed, the conversation follows a moment later.
    QBPageScripts::run(page, QBPageScripts::press(postID, true));
    m_pendingPush = controller;
    m_pendingPushTimer = Clock::current().schedule(kPushAfterPressMs, this, [this, controller] {
        // A dropped or destroyed conversation no longer matches m_pendingPush, so the raw pointer
        // is compared before it is used.
        if (m_pendingPush != controller)
            return;
        m_pendingPush = nullptr;
        m_pendingPushTimer = 0;
        pushViewController(controller);
    });
    // Independent of the push timer and not cancelled with it, so the post loses its pressed look
    // even if the conversation is dropped. It fires 400 ms after the push is due.
    Clock::current().schedule(kUnpressAfterMs, this, [page, postID] {
        QBPageScripts::run(page, QBPageScripts::press(postID, false));
    });
}

void KROverlayNavigator::adoptPage(QBSimpleTimelineController* controller)
{
    // Hidden until pushViewController() has placed it at the right edge.
    controller->hide();
    m_host.setupWebView(controller->webView());
    // Reply follows the overlay's own selection too.
    connect(controller, &QBSimpleTimelineController::selectionChanged, this,
            &KROverlayNavigator::overlaySelectionChanged);
    // Comes last, so the window is already the page's delegate and the selection signal is
    // connected.
    controller->viewDidLoad();
}

void KROverlayNavigator::showProfileWithUsername(const QString& username)
{
    if (username.isEmpty())
        return;
    // Only a plain user name goes into a request; anything else can only be the
    // service's page of that text, which the browser shows.
    if (!KRAccount::isSafeUsername(username)) {
        openServicePage(username);
        return;
    }
    // A section numbered past the first separator gives way to the timeline before the name is
    // looked up.
    if (m_host.selectedTimeline() > int(KRSectionKind::FirstSeparator))
        m_host.showTimeline();
    // A name confirmed earlier opens without a request.
    if (m_cachedUsernames.contains(username)) {
        showProfileWithExistingUsername(username);
        return;
    }
    // The answer may arrive after the navigator is destroyed.
    QPointer<KROverlayNavigator> self(this);
    checkUsername(username, [self, username](bool exists) {
        if (!self)
            return;
        if (exists) {
            // Only a confirmed name is remembered; one that was not is asked for again next time.
            self->m_cachedUsernames.insert(username);
            self->showProfileWithExistingUsername(username);
        } else {
            self->openServicePage(username);
        }
    });
}

void KROverlayNavigator::openServicePage(const QString& username)
{
    UrlOpener::current().openUrl(QUrl(ServiceBaseURL() + QLatin1Char('/') + kr_urlEncoded(username)));
}

void KROverlayNavigator::showProfileWithExistingUsername(const QString& username)
{
    auto* controller = new KRUserController(username, m_containerView);
    adoptPage(controller);
    pushViewController(controller);
}

void KROverlayNavigator::checkUsername(const QString& username, std::function<void(bool exists)> completion)
{
    KRClient::withPath(QStringLiteral("/posts/") + kr_urlEncoded(username))
        .getWithCompletion([completion](const HttpResponse& response) {
            // Existence is read off the success of a request for the user's posts; the body is not
            // looked at.
            const bool exists = response.succeeded();
            // The completion may build widgets, which Qt allows only on the main thread.
            Dispatch::main([completion, exists] { completion(exists); });
        });
}

void KROverlayNavigator::cacheUsername(const QString& username)
{
    // A cached name skips checkUsername(), so a name that fails the test is ignored here.
    if (KRAccount::isSafeUsername(username))
        m_cachedUsernames.insert(username);
}

void KROverlayNavigator::showTopicsWithSearch(const QString& topic)
{
    m_host.hideHoveredLink();
    if (topic.isEmpty())
        return;
    auto* controller = new KRTopicController(topic, m_containerView);
    controller->hide();
    // Topic pages have no selection signal to connect, so the setup is done here without
    // adoptPage(), again before the load starts.
    m_host.setupWebView(controller->webView());
    controller->loadURL();
    pushViewController(controller);
}

void KROverlayNavigator::showFollowingWithUsername(const QString& username)
{
    if (!KRAccount::isSafeUsername(username)) {
        // Unlike a profile request, an unusable name opens nothing, and at most its first 64
        // characters are logged.
        qCInfo(lcOverlays) << "Not a user name:" << username.left(64);
        return;
    }
    auto* controller = new KRFriendsController(username, m_containerView);
    controller->hide();
    m_host.setupWebView(controller->webView());
    controller->loadURL();
    pushViewController(controller);
}

// MARK: - The window's selection

QString KROverlayNavigator::selectedPostID() const
{
    // Only on the page it was made on.
    return m_selectionPage && m_selectionPage == currentWebView() ? m_selection->selectedPostID() : QString();
}

void KROverlayNavigator::prepareMove()
{
    // A selection belongs to its page: another page starts without one.
    KRServiceWebView* page = currentWebView();
    // Repeated moves on one page go on from the selected post.
    if (page != m_selectionPage) {
        m_selection->clear();
        m_selectionPage = page;
    }
}

void KROverlayNavigator::moveUp()
{
    prepareMove();
    m_selection->moveUp();
}

void KROverlayNavigator::moveDown()
{
    prepareMove();
    m_selection->moveDown();
}

bool KROverlayNavigator::keyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    const QString selected = selectedPostID();
    if (!selected.isEmpty())
        showConversationWithPostID(selected);
    // Return counts as handled even when nothing is selected.
    return true;
}

void KROverlayNavigator::clearSelection()
{
    m_selection->clear();
    // Without a page selectedPostID() is empty, and the next move on a page starts afresh.
    m_selectionPage = nullptr;
}
