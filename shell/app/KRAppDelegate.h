#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QVariantMap>
#include <QWidget>

#include "shell/accounts/KRAccount.h"
#include "shell/app/KRUrlRouter.h"
#include "shell/seams/KRAppServices.h"
#include "shell/seams/KRUrlTarget.h"
#include "shell/service/KRSession.h"

class KRAppCommands;
class KRCommandRouter;
class KRPreferencesController;
class KRWindowRegistry;
class KRWelcomeController;
class QBStatsController;
class TimeZoneWatcher;

// The application's frame: prepares the settings at launch, shows the main
// window or the welcome window, runs the work that waits for the first page,
// has the session sign accounts in and out as the user answers, and opens the
// application's links and files.
// Everything here runs on the main thread.
class KRAppDelegate : public QObject, public KRUrlTarget
{
    Q_OBJECT

public:
    explicit KRAppDelegate(KRAppServices services = {}, QObject* parent = nullptr);
    ~KRAppDelegate() override;

    // Lifecycle, called by the application object.
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    void applicationDidResignActive();
    // Another start of the program without anything to open; always true.
    bool applicationShouldHandleReopen();
    void applicationWillTerminate();
    // The Quit command: closes the editors, each with its own questions, and
    // quits unless one of them stays open.
    void terminate();
    // Whether a window of the program is open: the main or welcome window, an
    // editor, a tool window or the Preferences. When the last one is closed the
    // program quits.
    bool hasOpenWindow() const;

    void setupDefaults();
    void setupNotifications();
    void setupAppearance();
    void showTimelineOrWelcome();
    void showMainWindow();

    void performDeferredLaunchSetup();
    void performDeferredAccountSetup();
    void setupBackups();
    void setupDistributedWork();
    void setupEditors();
    void setupFollowerAutoComplete();
    void setupStats();
    void setupBookmarks();
    void setupTimezone();
    void timezoneDidChangeNotification();

    // Arguments handed over by the system (the command line or a later start):
    // "quillby:" links, file links and absolute file paths.
    void openArguments(const QStringList& arguments);
    void handleURLs(const QStringList& urls, KRUrlSource source);
    bool openFile(const QString& path);
    bool openFiles(const QStringList& paths);

    // Sign-in. A "signin" link signs in at once only after the user asked to
    // sign in during this run (KRSigninRequest); any other asks first.
    void verifyAppToken(const QString& token) override;
    void verifyAppToken(const QString& token, bool showTimelineOnSuccess);
    void showSigninError(const QString& error);
    // Signs every account out once the work that would be lost is sent or the
    // user said so (confirmAccountChange).
    void signOut();

    // Where the links lead.
    void showConversationWithPostID(const QString& postID) override;
    void showProfileWithUsername(const QString& username) override;
    void showPhotoWithURL(const QString& url, const QString& altText, bool allowCopy) override;
    void showVideoWithURL(const QString& url) override;
    void showMicropubWithURL(const QString& url) override;
    void showPostWithText(const QString& text) override;
    void showReplyWithPostID(const QString& postID, const QString& username) override;
    void usernameOfPostID(const QString& postID, std::function<void(const QString&)> completion) override;
    void showNewBookmarkWithURL(const QString& url) override;
    void editTagsWithBookmarkID(const QString& bookmarkID) override;
    void openBlogArchiveAtPath(const QString& path) override;

    // Editor windows that are open; the local model stays loaded while there are any.
    int postWindowCount() const;

    // The windows opened for commands, the commands that end here, and the
    // router that carries menu items and shortcuts to their targets.
    KRWindowRegistry& registry() const { return *m_registry; }
    KRAppCommands& commands() const { return *m_commands; }
    KRCommandRouter& commandRouter() const { return *m_router; }
    // The chain of a command: the main window's section and commands while the
    // main window is in front, or the responder of the window in front; then the
    // application's commands.
    QList<QObject*> commandChain() const;

    // The Preferences window, made on first request and kept.
    void showPreferences();
    KRPreferencesController* prefsController() const;

    KRMainWindow* timelineController() const { return m_timelineController.get(); }
    KRWelcomeController* welcomeController() const { return m_welcomeController.get(); }
    bool hasPerformedDeferredLaunchSetup() const { return m_hasPerformedDeferredLaunchSetup; }
    bool hasPerformedDeferredAccountSetup() const { return m_hasPerformedDeferredAccountSetup; }

    // The form of "/account/timezone" for a zone at a moment and a locale's information.
    static QVariantMap timezoneParams(const QTimeZone& zone, const QDateTime& at,
                                      const QVariantMap& localeInfo);
    // Where the time-zone step reads the zone and the locale (the desktop's by default).
    void setTimeZoneSource(std::function<QTimeZone()> source) { m_timeZoneSource = std::move(source); }
    void setLocaleSource(std::function<QLocale()> source) { m_localeSource = std::move(source); }


protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showWelcome();
    // Shows the main window and makes it the front one for commands.
    void showTimelineWindowInFront();
    // After a window hid: quits once no window is left open. Looked at on a later
    // turn, so that a window replacing another in one step does not count as the last.
    void windowDidHide();
    void quitWhenNoWindowIsOpen();
    // Quits once the work that would be lost is done or the user said so (confirmQuit).
    void quitWhenConfirmed();
    bool isSignedIn() const;
    void verify(const QString& token, bool showTimelineOnSuccess, bool askFirst);
    void verificationDidFinish(const QString& token, const KRSession::Verification& verification,
                               bool showTimelineOnSuccess, bool askFirst);
    void showTimelineWindow();
    void storeVerifiedAccount(const QString& token, const QVariantMap& info, bool showTimelineOnSuccess);
    void signOutNotification();
    // Signs every account out: their tokens, settings and caches go.
    void removeAccounts();
    void initialHybridLoadDidCompleteNotification();
    void setupCommands();
    void installMenus();

    KRAppServices m_services;
    std::unique_ptr<KRMainWindow> m_timelineController;
    std::unique_ptr<KRWelcomeController> m_welcomeController;
    std::unique_ptr<QBStatsController> m_statsController;
    QPointer<KRPreferencesController> m_prefsController;
    std::unique_ptr<KRWindowRegistry> m_registry;
    KRAppCommands* m_commands = nullptr;
    KRCommandRouter* m_router = nullptr;
    TimeZoneWatcher* m_timeZoneWatcher = nullptr;
    std::function<QTimeZone()> m_timeZoneSource;
    std::function<QLocale()> m_localeSource;

    bool m_hasPerformedDeferredLaunchSetup = false;
    bool m_hasPerformedDeferredAccountSetup = false;
    bool m_hasCompletedInitialActivation = false;
    bool m_appearanceChangePending = false;
    bool m_quitCheckPending = false;
    bool m_confirmingQuit = false;
    bool m_closingEditorsToQuit = false;
    bool m_confirmingSignOut = false;
};
