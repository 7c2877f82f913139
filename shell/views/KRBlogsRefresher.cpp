/*
 * Requests the blog list when a section is shown or its window is activated, then calls the
 * section's callback. An event filter on the section picks up the window on Show and lets go of it
 * on Hide; a second filter on that window catches activation in between.
 */
#include "shell/views/KRBlogsRefresher.h"

#include <QEvent>
#include <QWidget>

#include "shell/accounts/KRSettings.h"
#include "shell/views/KRBlogsController.h"

KRBlogsRefresher::KRBlogsRefresher(QWidget* section, std::function<void()> refreshed)
    : QObject(section), m_section(section), m_refreshed(std::move(refreshed))
{
    section->installEventFilter(this);
}

void KRBlogsRefresher::refresh()
{
    if (KRSettings::prefersExternalBlog())
        return;
    // The answer can arrive after the section, and this child of it, are gone.
    QPointer<KRBlogsRefresher> self(this);
    KRBlogsController::fetchDestinationsInBackground([self](const QVariantList&) {
        if (self && self->m_refreshed)
            self->m_refreshed();
    });
}

void KRBlogsRefresher::watchWindow(QWidget* window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

bool KRBlogsRefresher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::WindowActivate) {
        refresh();
    } else if (watched == m_section && event->type() == QEvent::Show) {
        // Looked up at each Show, since the section may have moved to another window.
        watchWindow(m_section->window());
        refresh();
    } else if (watched == m_section && event->type() == QEvent::Hide) {
        // A section that is not shown has nothing to keep fresh.
        watchWindow(nullptr);
    }
    return QObject::eventFilter(watched, event);
}
