#include "timeline/QBSimpleTimelineController.h"

#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include "platform/NotificationCenter.h"
#include "shell/AppearanceExtensions.h"
#include "timeline/KRServiceWebView.h"
#include "timeline/TimelineNotifications.h"

namespace {

// A text as a script literal, quotes and all.
QString scriptString(const QString& text)
{
    QString json = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    return json.mid(1, json.size() - 2);
}

} // namespace

QBSimpleTimelineController::QBSimpleTimelineController(const QUrl& url, QWidget* parent)
    : QWidget(parent), m_webView(new KRServiceWebView(this)), m_url(url)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_webView);
    setFocusProxy(m_webView);
    if (kr_isDarkMode())
        m_webView->page()->setBackgroundColor(Qt::transparent);
}

void QBSimpleTimelineController::loadURL()
{
    m_webView->load(m_url);
}

void QBSimpleTimelineController::moveUp()
{
    runMove(false);
}

void QBSimpleTimelineController::moveDown()
{
    runMove(true);
}

void QBSimpleTimelineController::runMove(bool down)
{
    if (m_moveInFlight) {
        m_pendingMoves.append(down);
        return;
    }
    m_moveInFlight = true;
    QPointer<QBSimpleTimelineController> self(this);
    m_webView->page()->runJavaScript(moveScript(m_selectedPostID, down), [self](const QVariant& result) {
        if (self)
            self->moveFinished(result.toString());
    });
}

void QBSimpleTimelineController::moveFinished(const QString& postID)
{
    m_selectedPostID = postID;
    m_moveInFlight = false;
    emit selectionChanged(postID);
    if (!m_pendingMoves.isEmpty())
        runMove(m_pendingMoves.takeFirst());
}

QString QBSimpleTimelineController::moveScript(const QString& oldPostID, bool down)
{
    // Marks the neighbour, finds the new selection (a post the page marked itself
    // wins over the remembered one), reveals it and unmarks the old post.
    return QStringLiteral(R"JS((function (old, down) {
    var oldElement = old ? document.getElementById('post_' + old) : null;
    if (!old) {
        var first = document.querySelector('.post');
        if (first) first.classList.add('is_selected');
    } else if (oldElement) {
        var next = down ? oldElement.nextElementSibling : oldElement.previousElementSibling;
        if (next && next.classList.contains('post')) next.classList.add('is_selected');
    }
    var found = old;
    var selected = document.querySelectorAll('div.post.is_selected');
    for (var i = 0; i < selected.length; i++) {
        if (selected[i].id !== 'post_' + old) { found = selected[i].id.split('_')[1] || ''; break; }
    }
    var shown = found ? document.getElementById('post_' + found) : null;
    if (shown) shown.scrollIntoView({ behavior: 'smooth', block: 'nearest' });
    if (old && oldElement && old !== found) oldElement.classList.remove('is_selected');
    return found;
})(%1, %2))JS")
        .arg(scriptString(oldPostID), down ? QStringLiteral("true") : QStringLiteral("false"));
}

QString QBSimpleTimelineController::foregroundScript()
{
    return QStringLiteral("(function () { var c = document.querySelector('.container');"
                          " if (c) c.classList.remove('blur'); })()");
}

QString QBSimpleTimelineController::backgroundScript()
{
    return QStringLiteral("(function () { var c = document.querySelector('.container');"
                          " if (c) c.classList.add('blur'); })()");
}

bool QBSimpleTimelineController::keyDown(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (!m_selectedPostID.isEmpty())
        NotificationCenter::defaultCenter().post(TimelineNotifications::ShowConversation, this,
                                                 {{TimelineNotifications::KeyPostID, m_selectedPostID}});
    // Return without a selection is still this page's key: it goes nowhere else.
    return true;
}

void QBSimpleTimelineController::reply()
{
    if (m_selectedPostID.isEmpty())
        return;
    // The program's own command goes straight to its URL router, never through the desktop.
    const QUrl url(QStringLiteral("quillby://reply/%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(m_selectedPostID))));
    NotificationCenter::defaultCenter().post(TimelineNotifications::OpenQuillbyURL, this,
                                             {{TimelineNotifications::KeyURL, url}});
}

void QBSimpleTimelineController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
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
            m_webView->page()->runJavaScript(foregroundScript());
        else if (event->type() == QEvent::WindowDeactivate)
            m_webView->page()->runJavaScript(backgroundScript());
    }
    return QWidget::eventFilter(watched, event);
}
