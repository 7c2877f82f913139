#pragma once

#include <functional>
#include <memory>

#include <QString>

class QObject;
class QWidget;

// What the application delegate needs of the main window. The delegate makes
// one through the factory it is given, keeps it until quit, and only closes its
// window on sign-out. The window follows account changes on its own through
// "KRRefreshAccounts" and "KRSwitchAccount", and posts
// "InitialHybridLoadDidComplete" once its first service page has loaded.
class KRMainWindow
{
public:
    using Factory = std::function<std::unique_ptr<KRMainWindow>()>;

    virtual ~KRMainWindow() = default;

    virtual QWidget* window() = 0;
    // Shows the window and brings it forward.
    virtual void showWindow() = 0;
    // Closes the window; the controller and its state stay.
    virtual void closeWindow() = 0;
    virtual bool isWindowVisible() const = 0;

    // Overlays opened from the application's links.
    virtual void showConversationWithPostID(const QString& postID) = 0;
    virtual void showProfileWithUsername(const QString& username) = 0;
    // Hands the author of a post shown in the current page to `completion` (on
    // the main thread, now or later); "" when the page does not show the post.
    virtual void usernameOfPostID(const QString& postID, std::function<void(const QString&)> completion) = 0;

    // The window's part of the command chain: the current section's controller,
    // then the window's own commands (either may be null).
    virtual QObject* sectionController() { return nullptr; }
    virtual QObject* commandResponder() { return nullptr; }
    // Commands of the application that act in the window.
    virtual void newCategory(QObject* sender) { (void)sender; }
    virtual void showNotesAndStartNewNote() {}
    virtual void showNotesAndRecordAudioNote() {}
    virtual void showFavorites() {}
    virtual bool isSelectedFavorites() const { return false; }
};
