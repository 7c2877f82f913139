/*
 * Adapts a KRTimelineController to the KRMainWindow interface that the application delegate works
 * with. The constructor builds the controller from the panes it is given, and the calls that
 * follow are passed straight to it, so the window's state lives in the controller and none is kept
 * here. The factory lets other code make such windows without naming the controller.
 */
#include "timeline/KRTimelineMainWindow.h"

#include "timeline/KRTimelineCommands.h"
#include "timeline/KRTimelineController.h"

KRTimelineMainWindow::KRTimelineMainWindow(KRSectionPanes panes)
    : m_controller(std::make_unique<KRTimelineController>(std::move(panes)))
{
    // The delegate decides when the program ends; closing the window only hides it.
    m_controller->setAttribute(Qt::WA_QuitOnClose, false);
}

// Defaulted here, where KRTimelineController is a complete type; the header only forward-declares
// it, and unique_ptr needs the full type to delete it.
KRTimelineMainWindow::~KRTimelineMainWindow() = default;

KRMainWindow::Factory KRTimelineMainWindow::factory(KRSectionPanes panes)
{
    // The lambda holds its own copy of the panes, so the factory may outlive the argument, and
    // each call builds a separate window with its own controller.
    return [panes] { return std::make_unique<KRTimelineMainWindow>(panes); };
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

void KRTimelineMainWindow::usernameOfPostID(const QString& postID,
                                            std::function<void(const QString&)> completion)
{
    m_controller->usernameOfPostID(postID, std::move(completion));
}

QObject* KRTimelineMainWindow::sectionController()
{
    return m_controller->rootController();
}

QObject* KRTimelineMainWindow::commandResponder()
{
    return m_controller->commands();
}

void KRTimelineMainWindow::newCategory(QObject* sender)
{
    m_controller->newCategory(sender);
}

void KRTimelineMainWindow::showNotesAndStartNewNote()
{
    m_controller->showNotesAndStartNewNote();
}

void KRTimelineMainWindow::showNotesAndRecordAudioNote()
{
    m_controller->showNotesAndRecordAudioNote();
}

void KRTimelineMainWindow::showFavorites()
{
    m_controller->showFavorites();
}

bool KRTimelineMainWindow::isSelectedFavorites() const
{
    return m_controller->isSelectedFavorites();
}
