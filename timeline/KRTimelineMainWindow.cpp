#include "timeline/KRTimelineMainWindow.h"

#include "timeline/KRTimelineController.h"

KRTimelineMainWindow::KRTimelineMainWindow() : m_controller(std::make_unique<KRTimelineController>())
{
    // The delegate decides when the program ends; closing the window only hides it.
    m_controller->setAttribute(Qt::WA_QuitOnClose, false);
}

KRTimelineMainWindow::~KRTimelineMainWindow() = default;

KRMainWindow::Factory KRTimelineMainWindow::factory()
{
    return [] { return std::make_unique<KRTimelineMainWindow>(); };
}

QWidget* KRTimelineMainWindow::window()
{
    return m_controller.get();
}

void KRTimelineMainWindow::showWindow()
{
    m_controller->show();
    m_controller->raise();
    m_controller->activateWindow();
}

void KRTimelineMainWindow::closeWindow()
{
    m_controller->close();
}

bool KRTimelineMainWindow::isWindowVisible() const
{
    return m_controller->isVisible();
}

void KRTimelineMainWindow::showConversationWithPostID(const QString& postID)
{
    m_controller->showConversationWithPostID(postID);
}

void KRTimelineMainWindow::showProfileWithUsername(const QString& username)
{
    m_controller->showProfileWithUsername(username);
}

QString KRTimelineMainWindow::usernameOfPostID(const QString& postID)
{
    return m_controller->usernameOfPostID(postID);
}
