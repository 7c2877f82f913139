/*
 * Joins a web view, a post selection and the window around them. Move keys go to the selection,
 * which runs scripts in the page and reports back through a signal passed on here. Return and
 * Reply turn the selected id into notifications for the rest of the program. An event filter on
 * the top-level window adds or removes the page's blur as the window loses or gains activation.
 */
#include "timeline/QBSimpleTimelineController.h"

#include <QEvent>
#include <QVBoxLayout>

#include "platform/NotificationCenter.h"
#include "shell/helpers/AppearanceExtensions.h"
#include "timeline/KRServiceWebView.h"
#include "timeline/QBPageScripts.h"
#include "timeline/QBPostSelection.h"
#include "timeline/TimelineNotifications.h"

QBSimpleTimelineController::QBSimpleTimelineController(const QUrl& url, QWidget* parent)
    : QWidget(parent),
      m_webView(new KRServiceWebView(this)),
      m_layout(new QVBoxLayout(this)),
      m_selection(new QBPostSelection([this] { return m_webView; }, this)),
      m_url(url)
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_webView);
    connect(m_selection, &QBPostSelection::selectionChanged, this, &QBSimpleTimelineController::selectionChanged);
    // Focus given to the controller goes to the page, so a plain setFocus() is enough to focus the
    // content.
    setFocusProxy(m_webView);
    if (kr_isDarkMode())
        m_webView->setPageBackgroundColor(Qt::transparent);
}

void QBSimpleTimelineController::loadURL()
{
    m_webView->load(m_url);
}

void QBSimpleTimelineController::viewDidLoad()
{
    if (!m_url.isEmpty())
        loadURL();
}

void QBSimpleTimelineController::setHeader(QWidget* header)
{
    // Position 0 is above the page; a second header would land above the first.
    m_layout->insertWidget(0, header);
}

QString QBSimpleTimelineController::selectedPostID() const
{
    return isShowingPage() ? m_selection->selectedPostID() : QString();
}

void QBSimpleTimelineController::setSelectedPostID(const QString& postID)
{
    m_selection->setSelectedPostID(postID);
}

void QBSimpleTimelineController::moveUp()
{
    if (isShowingPage())
        m_selection->moveUp();
}

void QBSimpleTimelineController::moveDown()
{
    if (isShowingPage())
        m_selection->moveDown();
}

bool QBSimpleTimelineController::keyDown(int key)
{
    // Both the main Return key and the keypad's Enter count.
    if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !isShowingPage())
        return false;
    if (!selectedPostID().isEmpty())
        NotificationCenter::defaultCenter().post(TimelineNotifications::ShowConversation, this,
                                                 {{TimelineNotifications::KeyPostID, selectedPostID()}});
    // Return without a selection is still this page's key: it goes nowhere else.
    return true;
}

void QBSimpleTimelineController::reply()
{
    replyToPostID(selectedPostID(), this);
}

void QBSimpleTimelineController::replyToPostID(const QString& postID, QObject* sender)
{
    // An empty id, as when nothing is selected or the page is not shown, sends nothing.
    if (postID.isEmpty())
        return;
    // The program's own command goes straight to its URL router, never through the desktop.
    const QUrl url(QStringLiteral("quillby://reply/%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(postID))));
    NotificationCenter::defaultCenter().post(TimelineNotifications::OpenQuillbyURL, sender,
                                             {{TimelineNotifications::KeyURL, url}});
}

void QBSimpleTimelineController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The top-level window can change when the controller is given another parent, so it is looked
    // up at each show and the filter moved from the old window to the new one. A controller that
    // is itself the window gets no filter.
    QWidget* top = window();
    if (top != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        if (top && top != this)
            top->installEventFilter(this);
    }
}

bool QBSimpleTimelineController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow) {
        if (event->type() == QEvent::WindowActivate)
            m_webView->runJavaScript(QBPageScripts::foreground());
        else if (event->type() == QEvent::WindowDeactivate)
            m_webView->runJavaScript(QBPageScripts::background());
    }
    // The event is only observed here; the window still receives it.
    return QWidget::eventFilter(watched, event);
}
