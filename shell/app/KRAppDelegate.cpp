/*
 * Runs the application from launch to quit: it picks the first window, signs accounts in and out,
 * routes opened links and decides when to quit. Launch registers defaults and observers, then
 * opens the main window if a token is stored, or the welcome window if not. Slower setup waits for
 * later and runs once, guarded by flags. Other flags keep a question from being asked twice while
 * its answer is pending. Answers arrive through callbacks, many of which hold a QPointer because
 * the delegate may be gone by then.
 */
#include "shell/app/KRAppDelegate.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMenuBar>
#include <QUrl>

#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/TimeZoneWatcher.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRAutoCompleteCache.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppCommands.h"
#include "shell/app/KRAppMenus.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/app/KRMenuIcons.h"
#include "shell/app/KRWelcomeController.h"
#include "shell/app/KRWindowRegistry.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/helpers/KRLocaleInfo.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/helpers/WatchedObjects.h"
#include "shell/preferences/KRPreferencesController.h"
#include "shell/seams/KRMainWindowStandIn.h"
#include "shell/seams/KRUrlTargetStandIn.h"
#include "shell/service/KRClient.h"
#include "shell/service/KRIndieAuth.h"
#include "shell/service/KRSession.h"
#include "shell/service/KRSigninRequest.h"
#include "shell/service/KRUserCache.h"
#include "shell/service/QBStatsController.h"
#include "shell/views/KRBlogsController.h"

Q_LOGGING_CATEGORY(lcAppDelegate, "quillby.app")

namespace {

bool isSuccessStatus(const HttpResponse& response)
{
    // A reply that never came fails whatever its status field holds. 200 and 299 pass, 304 does
    // not.
    return response.hasResponse && response.statusCode >= 200 && response.statusCode <= 299;
}

void callIfSet(const std::function<void()>& fn)
{
    // Calling an empty std::function throws std::bad_function_call, so optional services go
    // through this test.
    if (fn)
        fn();
}

} // namespace

KRAppDelegate::KRAppDelegate(KRAppServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // makeMainWindow, windows and quit are used later without a test, so they are filled in here,
    // before setupCommands dereferences windows. Others, such as confirmQuit and editors, may stay
    // empty and are tested where they are used.
    if (!m_services.makeMainWindow)
        m_services.makeMainWindow = KRMainWindowStandIn::factory();
    if (!m_services.windows)
        m_services.windows = std::make_shared<KRUrlTargetStandIn>();
    if (!m_services.quit)
        m_services.quit = [] { QCoreApplication::quit(); };
    if (!m_services.cleanupExpiredProfileImages)
        m_services.cleanupExpiredProfileImages = &KRUserCache::cleanupExpiredProfileImages;
    if (!m_services.clearCachedDestinations)
        m_services.clearCachedDestinations = &KRBlogsController::clearCachedDestinations;
    // Kept as functions, so setupTimezone asks for the zone and locale anew on every call instead
    // of using those of the launch.
    m_timeZoneSource = [] { return QTimeZone::systemTimeZone(); };
    m_localeSource = [] { return QLocale::system(); };
    // A request belongs to one run of the program.
    KRSigninRequest::reset();
    KRAccountChanges::install(m_services.confirmAccountChange);
    setupCommands();
}

void KRAppDelegate::setupCommands()
{
    KRWindowRegistry::Services windows{m_services.editors, m_services.makeToolWindow, m_services.checkForDayOne};
    // The registry comes first because KRAppCommands takes a reference to it.
    m_registry = std::make_unique<KRWindowRegistry>(std::move(windows), *m_services.windows);
    m_commands = new KRAppCommands(*this, *m_registry, this);
    // The router gets a function instead of a finished list, since the chain depends on which
    // window is in front at the time.
    m_router = new KRCommandRouter([this] { return commandChain(); }, this);
}

// Lists who may answer a command, first come first. With the main window in front that is its
// section, its own responder, then m_commands. With another window in front it is that window's
// responder, if it has one, then m_commands, and the main window is left out. Null responders are
// not added.
QList<QObject*> KRAppDelegate::commandChain() const
{
    QList<QObject*> chain;
    // A window just shown may not be active yet: the one brought forward last leads.
    QWidget* active = KRCommandRouter::frontWindow();
    if (m_timelineController) {
        // Offscreen there may be no active window at all: the main window then leads.
        if (!active || active == m_timelineController->window()) {
            if (QObject* section = m_timelineController->sectionController())
                chain << section;
            if (QObject* window = m_timelineController->commandResponder())
                chain << window;
        }
    }
    // Another window in front answers first when it has a responder of its own.
    if (QObject* responder = KRCommandRouter::responderForWindow(active); responder && !chain.contains(responder))
        chain.prepend(responder);
    chain << m_commands;
    return chain;
}

void KRAppDelegate::installMenus()
{
    auto* window = qobject_cast<QMainWindow*>(m_timelineController ? m_timelineController->window() : nullptr);
    // The mark sits on the window itself, so a second call for the same window changes nothing,
    // while a newly made window gets its own bar. Without a main window, or with one that is not a
    // QMainWindow, nothing happens.
    if (window && !window->property("quillbyMenus").toBool()) {
        window->setProperty("quillbyMenus", true);
        window->setMenuBar(KRAppMenus::makeMenuBar(*m_router, window));
    }
}

KRAppDelegate::~KRAppDelegate()
{
    KRAccountChanges::install({});
    // showPreferences creates this window without a parent, so it has to be deleted here. If
    // Preferences was not opened the pointer is null, and deleting null does nothing.
    delete m_prefsController;
    // The windows go before the main window their commands may reach.
    m_registry.reset();
}

// Lifecycle

void KRAppDelegate::applicationDidFinishLaunching()
{
    // Settled before showTimelineOrWelcome, which builds the menu bar.
    if (!UserDefaults::standard().boolForKey(SettingsKeys::ShowMenuIcons))
        KRMenuIcons::disableIcons();
    setupDefaults();
    // The observers are in place before the first window is made, so what that window posts while
    // starting is heard.
    setupNotifications();
    setupAppearance();
    showTimelineOrWelcome();
}

void KRAppDelegate::setupDefaults()
{
    // These values go in before the migration and before any window that reads settings is built.
    UserDefaults::standard().registerDefaults(QVariantMap{
        {SettingsKeys::TextSize, 15},
        {SettingsKeys::SaveNotesToFolder, true},
        {SettingsKeys::SaveKeyToCloud, true},
        {SettingsKeys::SaveBackupsToFolder, true},
        {SettingsKeys::BackupsToKeep, 2},
    });
    KRSettings::migrateSettings();
}

void KRAppDelegate::setupNotifications()
{
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, ShellNotifications::SignOut,
                       [this](const Notification&) { signOutNotification(); });
    center.addObserver(this, ShellNotifications::OpenQuillbyURL, [this](const Notification& n) {
        const QVariant url = n.userInfo.value(ShellNotifications::KeyURL);
        // The URL may come as a QUrl or as a string. A QUrl is written out fully encoded, so a
        // space reaches the router as %20.
        const QString text =
            url.typeId() == QMetaType::QUrl ? url.toUrl().toString(QUrl::FullyEncoded) : url.toString();
        handleURLs({text}, KRUrlSource::Program);
    });
    center.addObserver(this, ShellNotifications::OpenPhotoURL, [this](const Notification& n) {
        showPhotoWithURL(n.userInfo.value(ShellNotifications::KeyURL).toString(),
                         n.userInfo.value(ShellNotifications::KeyAlt).toString(),
                         n.userInfo.value(ShellNotifications::KeyAllowCopy).toBool());
    });
    center.addObserver(this, ShellNotifications::OpenVideoURL, [this](const Notification& n) {
        showVideoWithURL(n.userInfo.value(ShellNotifications::KeyURL).toString());
    });
    center.addObserver(this, ShellNotifications::OpenPosting, [this](const Notification& n) {
        m_registry->showEditPost(n.userInfo.value(ShellNotifications::KeyPost));
    });
    center.addObserver(this, ShellNotifications::ShowPostController, [this](const Notification& n) {
        // A missing or unfitting value becomes a null pointer here.
        m_registry->showPostController(n.userInfo.value(ShellNotifications::KeyController).value<QObject*>());
    });
    // The closed window is known by the notification's sender, not by its user info.
    center.addObserver(this, ShellNotifications::PostWindowDidClose,
                       [this](const Notification& n) { m_registry->postWindowDidClose(n.sender); });
    center.addObserver(this, ShellNotifications::PhotoWindowDidClose,
                       [this](const Notification& n) { m_registry->photoWindowDidClose(n.sender); });
    center.addObserver(this, ShellNotifications::NewPostWithPhoto, [this](const Notification& n) {
        const QVariantMap& info = n.userInfo;
        // Entries that are missing turn into empty strings, and into 0 for width and height.
        m_registry->promptNewPostWithPhotoURL(
            info.value(ShellNotifications::KeyURL).toString(), info.value(ShellNotifications::KeyPoster).toString(),
            info.value(ShellNotifications::KeyAlt).toString(), info.value(ShellNotifications::KeyWidth).toInt(),
            info.value(ShellNotifications::KeyHeight).toInt());
    });
    // Takes the way through the command instead of calling the registry, so the main window turns
    // to favorites first, just as from the menu.
    center.addObserver(this, ShellNotifications::ShowTags,
                       [this](const Notification&) { m_commands->showAllTags(nullptr); });
    center.addObserver(this, ShellNotifications::ShowLogs, [this](const Notification&) { m_registry->showLogs(); });
    center.addObserver(this, ShellNotifications::ShowInfo, [this](const Notification& n) {
        m_registry->showInfoWithURL(n.userInfo.value(ShellNotifications::KeyURL).toString(),
                                    n.userInfo.value(ShellNotifications::KeyText).toString(),
                                    n.userInfo.value(ShellNotifications::KeyAI).toBool());
    });
    center.addObserver(this, ShellNotifications::InitialHybridLoadDidComplete,
                       [this](const Notification&) { initialHybridLoadDidCompleteNotification(); });

    if (!m_timeZoneWatcher) {
        m_timeZoneWatcher = new TimeZoneWatcher(this);
        connect(m_timeZoneWatcher, &TimeZoneWatcher::changed, this,
                &KRAppDelegate::timezoneDidChangeNotification);
    }
}

void KRAppDelegate::setupAppearance()
{
    // Qt tells of a changed desktop theme through palette and theme events; the
    // application object's own copy of them comes once per change.
    qApp->installEventFilter(this);
}

// Installed on the application object, the filter sees the events of other objects as well, hence
// the tests on the watched object. It only observes: the base class returns false, and the event
// goes on to its receiver.
bool KRAppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type == QEvent::Hide) {
        // Hidden child widgets do not matter, but menus and tooltips are windows to Qt as well. A
        // hide therefore just asks for a check, and quitWhenNoWindowIsOpen decides.
        if (const QWidget* widget = WatchedObjects::widget(watched); widget && widget->isWindow())
            windowDidHide();
    }
    if (watched == qApp && (type == QEvent::ApplicationPaletteChange || type == QEvent::ThemeChange) &&
        !m_appearanceChangePending) {
        // One theme change can bring both a palette and a theme event; the flag folds them into a
        // single notification. It is cleared before posting, so a change that an observer causes
        // is announced again.
        m_appearanceChangePending = true;
        Dispatch::main(QPointer<KRAppDelegate>(this), [this] {
            m_appearanceChangePending = false;
            NotificationCenter::defaultCenter().post(ShellNotifications::DarkModeAppearanceDidChange, this);
        });
    }
    return QObject::eventFilter(watched, event);
}

void KRAppDelegate::showTimelineOrWelcome()
{
    const QString username = KRSettings::stringForKey(SettingsKeys::AccountUsername);
    QString token;
    if (!username.isEmpty()) {
        // Read here once; requests and pages take it from the session afterwards.
        const auto stored = KRSession::shared().item(KeychainServices::Service, username);
        // A failed read is logged and does not stop the launch. What decides below is whether the
        // token is empty.
        if (stored.failed())
            qCWarning(lcAppDelegate) << "Cannot read the account's token:" << stored.error;
        token = stored.value;
    }

    QPointer<KRAppDelegate> self(this);
    // A stored token is enough to open the main window. The service is asked afterwards, so a slow
    // or failed answer does not hold the window back.
    if (!username.isEmpty() && !token.isEmpty()) {
        m_timelineController = m_services.makeMainWindow();
        installMenus();
        showTimelineWindowInFront();
        Dispatch::main(self, [this, token] { verifyAppToken(token, false); });
    } else {
        showWelcome();
        // The notification that otherwise starts this setup follows an initial page load, so with
        // the welcome window it is started here. The account part still waits for that
        // notification.
        Dispatch::main(self, [this] { performDeferredLaunchSetup(); });
    }
}

void KRAppDelegate::showWelcome()
{
    // This pointer doubles as the sign of being signed out: while it is set, showMainWindow does
    // nothing. showTimelineWindow clears it after a sign-in.
    m_welcomeController = std::make_unique<KRWelcomeController>();
    m_welcomeController->show();
    m_welcomeController->raise();
}

void KRAppDelegate::showMainWindow()
{
    // Signed out, the welcome window stands in for the main window.
    if (m_welcomeController)
        return;
    if (m_timelineController && !m_timelineController->isWindowVisible())
        showTimelineWindowInFront();
}

void KRAppDelegate::showTimelineWindowInFront()
{
    // The caller makes sure that m_timelineController is set; there is no test here.
    m_timelineController->showWindow();
    KRCommandRouter::windowWasBroughtForward(m_timelineController->window());
}

void KRAppDelegate::applicationDidBecomeActive()
{
    showMainWindow();
    // The first activation belongs to the launch and just sets the flag. Later ones ask for the
    // bookmark settings again, but not before the deferred account setup, which asks for them
    // itself.
    if (!m_hasCompletedInitialActivation)
        m_hasCompletedInitialActivation = true;
    else if (m_hasPerformedDeferredAccountSetup)
        setupBookmarks();
    // The time zone may have changed while another program was in front. The watcher exists once
    // setupNotifications has run.
    if (m_timeZoneWatcher)
        m_timeZoneWatcher->check();
}

void KRAppDelegate::applicationDidResignActive()
{
    // While an editor is open the model stays loaded, even with another program in front.
    if (postWindowCount() == 0)
        callIfSet(m_services.unloadLocalModel);
}

bool KRAppDelegate::applicationShouldHandleReopen()
{
    // An open editor is enough of an answer to starting the program again; without one, the main
    // window is shown if it is hidden.
    if (postWindowCount() == 0)
        showMainWindow();
    // Without a dock icon, starting the program again is how a user finds the
    // welcome window behind other windows.
    if (m_welcomeController) {
        m_welcomeController->raise();
        m_welcomeController->activateWindow();
    }
    return true;
}

void KRAppDelegate::applicationWillTerminate()
{
    KRSettings::cleanupTemporaryFolders();
    callIfSet(m_services.cleanupExpiredProfileImages);
}

void KRAppDelegate::terminate()
{
    // The editors ask their questions one at a time; Quit chosen again meanwhile
    // waits for the answers already asked for.
    if (m_closingEditorsToQuit)
        return;
    m_closingEditorsToQuit = true;
    m_registry->closePostWindows([self = QPointer<KRAppDelegate>(this)](bool allClosed) {
        if (!self)
            return;
        // Cleared whatever the outcome. If one editor stays open, allClosed is false, the program
        // runs on, and the next Quit starts asking from the beginning.
        self->m_closingEditorsToQuit = false;
        if (allClosed)
            self->quitWhenConfirmed();
    });
}

void KRAppDelegate::quitWhenConfirmed()
{
    if (!m_services.confirmQuit) {
        m_services.quit();
        return;
    }
    // Two ways lead here: Quit, and the check after a window hides, which the closing editors can
    // set off themselves. The flag lets one question serve both.
    if (m_confirmingQuit)
        return;
    m_confirmingQuit = true;
    m_services.confirmQuit([self = QPointer<KRAppDelegate>(this)](bool quit) {
        if (!self)
            return;
        self->m_confirmingQuit = false;
        if (quit)
            self->m_services.quit();
        else if (!self->hasOpenWindow())
            self->showMainWindow();
    });
}

bool KRAppDelegate::hasOpenWindow() const
{
    // Qt counts a minimised window as visible, so minimising the last window does not end the
    // program.
    const auto shown = [](const QWidget* window) { return window && window->isVisible(); };
    return shown(m_timelineController ? m_timelineController->window() : nullptr) ||
           shown(m_welcomeController.get()) || shown(m_prefsController) || m_registry->hasOpenWindow();
}

void KRAppDelegate::windowDidHide()
{
    if (m_quitCheckPending)
        return;
    // The check waits for the main queue, so a window shown in the same turn as another one hides
    // already counts. Several windows hiding together lead to one check.
    m_quitCheckPending = true;
    Dispatch::main(QPointer<KRAppDelegate>(this), [this] {
        m_quitCheckPending = false;
        quitWhenNoWindowIsOpen();
    });
}

void KRAppDelegate::quitWhenNoWindowIsOpen()
{
    // A program without a window would keep polling the service unseen.
    if (!hasOpenWindow())
        quitWhenConfirmed();
}

int KRAppDelegate::postWindowCount() const
{
    return m_registry->postWindowCount();
}

// Deferred steps

void KRAppDelegate::initialHybridLoadDidCompleteNotification()
{
    // Both steps keep their own flag, so another load repeats nothing. After a start with the
    // welcome window the launch part has already run, and the first load after signing in adds the
    // account part.
    Dispatch::main(QPointer<KRAppDelegate>(this), [this] {
        performDeferredLaunchSetup();
        performDeferredAccountSetup();
    });
}

void KRAppDelegate::performDeferredLaunchSetup()
{
    if (m_hasPerformedDeferredLaunchSetup)
        return;
    m_hasPerformedDeferredLaunchSetup = true;
    setupBackups();
    setupDistributedWork();
    setupEditors();
    // Menus name the default browser; the desktop takes a while to tell it, so
    // it is asked now, in the background, rather than when a menu first opens.
    UrlOpener::current().defaultBrowserName();
}

void KRAppDelegate::setupEditors()
{
    // The main window is up and idle: what the first editor shares with the
    // others loads now rather than when the user asks for one.
    if (m_services.editors)
        m_services.editors->prepareEditors();
}

void KRAppDelegate::setupBackups()
{
    callIfSet(m_services.startBackups);
}

void KRAppDelegate::setupDistributedWork()
{
    callIfSet(m_services.startDistributedWork);
}

void KRAppDelegate::performDeferredAccountSetup()
{
    if (m_hasPerformedDeferredAccountSetup)
        return;
    // Holds for the whole run, not for one account: after a later sign-in, storeVerifiedAccount
    // repeats the bookmark and time zone steps itself.
    m_hasPerformedDeferredAccountSetup = true;
    setupFollowerAutoComplete();
    setupStats();
    setupBookmarks();
    setupTimezone();
}

void KRAppDelegate::setupFollowerAutoComplete()
{
    const auto account = KRSettings::defaultAccount();
    if (!account)
        return;
    QString username = account->username();
    // "@quill" and "quill" both give /users/following/quill. The percent encoding turns a slash in
    // the name into %2F, so it cannot add a path segment.
    username.remove(QLatin1Char('@'));
    const QString path =
        QStringLiteral("/users/following/") + QString::fromUtf8(QUrl::toPercentEncoding(username));
    KRClient::withPath(path).getWithQueryArguments({}, [](const HttpResponse& response) {
        // Without a successful reply that holds a list, the cache stays as it is. In a good list,
        // entries without a username string are skipped.
        if (!isSuccessStatus(response) || response.parsed.typeId() != QMetaType::QVariantList)
            return;
        QStringList names;
        for (const QVariant& item : response.parsed.toList()) {
            const QVariant name = item.toMap().value(QStringLiteral("username"));
            if (name.typeId() == QMetaType::QString)
                names << name.toString();
        }
        KRAutoCompleteCache::addAutoCompleteStrings(names);
    });
}

void KRAppDelegate::setupStats()
{
    // Held as a member, because a local object would be gone as soon as this method returns.
    m_statsController = std::make_unique<QBStatsController>();
    m_statsController->sendStats();
}

bool KRAppDelegate::isSignedIn() const
{
    return KRSettings::defaultAccount().has_value();
}

void KRAppDelegate::setupBookmarks()
{
    // Signed out, there is no account to ask about.
    if (!isSignedIn())
        return;
    KRClient::withPath(QStringLiteral("/bookmarks/settings"))
        .getWithQueryArguments({}, [](const HttpResponse& response) {
            // A reply that is not a map leaves the setting alone; a map without the key reads as
            // false.
            if (response.parsed.typeId() != QMetaType::QVariantMap)
                return;
            const bool showing =
                response.parsed.toMap().value(QStringLiteral("is_showing_summaries")).toBool();
            // The setting is written from the main queue, not in the reply's own callback.
            Dispatch::main([showing] { KRSettings::setBool(showing, SettingsKeys::IsShowingBookmarkSummaries); });
        });
}

QVariantMap KRAppDelegate::timezoneParams(const QTimeZone& zone, const QDateTime& at,
                                          const QVariantMap& localeInfo)
{
    // The offset is taken at the given moment, so daylight time counts. Two hours east of UTC is
    // 7200 seconds, and 7200 / -60 gives -120; five hours west is -18000 and gives 300.
    const int seconds = zone.offsetFromUtc(at);
    return QVariantMap{
        // Minutes west of UTC, as the service counts them.
        {QStringLiteral("minutes"), seconds / -60},
        {QStringLiteral("format"), localeInfo.value(QStringLiteral("time_format"))},
        {QStringLiteral("order"), localeInfo.value(QStringLiteral("date_order"))},
        {QStringLiteral("separator"), localeInfo.value(QStringLiteral("date_separator"))},
    };
}

void KRAppDelegate::setupTimezone()
{
    if (!isSignedIn())
        return;
    const QVariantMap params = timezoneParams(m_timeZoneSource(), Clock::current().now(),
                                              KRLocaleInfo::localeInfo(m_localeSource()));
    // The reply is ignored, as nothing here depends on it. The values are sent again when the zone
    // changes or after a later sign-in.
    KRClient::withPath(QStringLiteral("/account/timezone")).postWithParams(params, [](const HttpResponse&) {
    });
}

void KRAppDelegate::timezoneDidChangeNotification()
{
    setupTimezone();
}

// Opened links and files

void KRAppDelegate::openArguments(const QStringList& arguments)
{
    QStringList links;
    QStringList paths;
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
            paths << QUrl(argument).toLocalFile();
        else if (argument.contains(QLatin1String("://")))
            links << argument;
        else if (!argument.isEmpty())
            paths << argument;
    }
    // Files go before links whatever the order of the arguments, and each group goes to the router
    // in one call.
    if (!paths.isEmpty())
        openFiles(paths);
    // Marked as coming from the system, unlike the links that arrive by notification, which are
    // marked as the program's own.
    if (!links.isEmpty())
        handleURLs(links, KRUrlSource::System);
}

void KRAppDelegate::handleURLs(const QStringList& urls, KRUrlSource source)
{
    // The delegate hands itself over as the object the router acts on.
    KRUrlRouter::handleURLs(urls, source, *this);
}

bool KRAppDelegate::openFile(const QString& path)
{
    return KRUrlRouter::openBlogArchiveAtPath(path, *this);
}

bool KRAppDelegate::openFiles(const QStringList& paths)
{
    return KRUrlRouter::openFiles(paths, *this);
}

void KRAppDelegate::showConversationWithPostID(const QString& postID)
{
    // Without a main window the request is dropped, not kept for later. The same goes for profiles
    // below.
    if (m_timelineController)
        m_timelineController->showConversationWithPostID(postID);
}

void KRAppDelegate::showProfileWithUsername(const QString& username)
{
    if (m_timelineController)
        m_timelineController->showProfileWithUsername(username);
}

void KRAppDelegate::usernameOfPostID(const QString& postID, std::function<void(const QString&)> completion)
{
    // The caller must be ready for an answer before this method returns: without a main window,
    // completion gets a null string at once. Otherwise it runs when the main window answers, and
    // not at all if the delegate is gone by then.
    if (!m_timelineController) {
        completion(QString());
        return;
    }
    m_timelineController->usernameOfPostID(
        postID, [self = QPointer<KRAppDelegate>(this), completion](const QString& username) {
            if (self)
                completion(username);
        });
}

void KRAppDelegate::showPhotoWithURL(const QString& url, const QString& altText, bool allowCopy)
{
    m_registry->showPhotoWithURL(url, altText, allowCopy);
}

void KRAppDelegate::showVideoWithURL(const QString& url)
{
    m_registry->showVideoWithURL(url);
}

void KRAppDelegate::showMicropubWithURL(const QString& url)
{
    QPointer<KRAppDelegate> self(this);
    KRIndieAuth::shared().finishSignIn(url, [self](bool succeeded) {
        // Without a Preferences window ever opened there is no banner to show.
        if (succeeded && self && self->m_prefsController)
            self->m_prefsController->showMessage(KRIndieAuth::successMessage());
    });
}

KRPreferencesController* KRAppDelegate::prefsController() const
{
    return m_prefsController;
}

void KRAppDelegate::showPreferences()
{
    // Made on first use and shown again after that. For a window that is open behind others, show
    // alone changes nothing, hence the raise and activate calls.
    if (!m_prefsController)
        m_prefsController = new KRPreferencesController;
    m_prefsController->show();
    m_prefsController->raise();
    m_prefsController->activateWindow();
}

void KRAppDelegate::showPostWithText(const QString& text)
{
    m_registry->showPostWithText(text);
}

void KRAppDelegate::showReplyWithPostID(const QString& postID, const QString& username)
{
    m_registry->showReplyWithPostID(postID, username);
}

void KRAppDelegate::showNewBookmarkWithURL(const QString& url)
{
    m_registry->showNewBookmark(url);
}

void KRAppDelegate::editTagsWithBookmarkID(const QString& bookmarkID)
{
    m_registry->editTagsWithBookmarkID(bookmarkID,
                                       m_timelineController ? m_timelineController->window() : nullptr);
}

void KRAppDelegate::openBlogArchiveAtPath(const QString& path)
{
    m_registry->openBlogArchiveAtPath(path);
}

// Sign-in and sign-out

void KRAppDelegate::verifyAppToken(const QString& token)
{
    // Whether the user must confirm is settled now, before the service answers. A sign-in started
    // in this run gives false and goes straight through; otherwise the user is asked.
    verify(token, true, !KRSigninRequest::wasRequested());
}

void KRAppDelegate::verifyAppToken(const QString& token, bool showTimelineOnSuccess)
{
    // This form does not ask for confirmation. The launch uses it with false to check the stored
    // token quietly.
    verify(token, showTimelineOnSuccess, false);
}

void KRAppDelegate::verify(const QString& token, bool showTimelineOnSuccess, bool askFirst)
{
    QPointer<KRAppDelegate> self(this);
    KRSession::shared().verify(token, [self, token, showTimelineOnSuccess,
                                       askFirst](const KRSession::Verification& verification) {
        if (self)
            self->verificationDidFinish(token, verification, showTimelineOnSuccess, askFirst);
    });
}

void KRAppDelegate::verificationDidFinish(const QString& token, const KRSession::Verification& verification,
                                          bool showTimelineOnSuccess, bool askFirst)
{
    using Outcome = KRSession::Verification::Outcome;
    // An unasked-for link may come from any web page: its failure must not
    // offer to sign the user out, so it takes the plain alert below.
    if (verification.outcome == Outcome::Refused && !askFirst) {
        showSigninError(verification.error);
        return;
    }
    if (verification.outcome != Outcome::Verified) {
        // The launch check passes false and stays quiet here. Started offline, the program keeps
        // its main window and stored account without an alert, while a sign-in that the user is
        // waiting for gets one.
        if (showTimelineOnSuccess) {
            kr_showOneButtonAlert(QStringLiteral("Unable to Verify Account"),
                                  QStringLiteral("Quillby could not verify your account right now. Please "
                                                 "try again shortly. Your saved account has not been changed."),
                                  QStringLiteral("OK"));
        }
        return;
    }
    const QVariantMap account = verification.account;
    if (!askFirst) {
        storeVerifiedAccount(token, account, showTimelineOnSuccess);
        return;
    }
    // A link that nobody asked for in this run: it may come from someone
    // else's page, so the user confirms the account first.
    const QString username = account.value(QStringLiteral("username")).toString();
    QPointer<KRAppDelegate> self(this);
    kr_showTwoButtonAlert(
        QStringLiteral("Sign in as @%1?").arg(username),
        QStringLiteral("A sign-in link for @%1 was opened. Sign in only if you started signing in to "
                       "Quillby yourself.")
            .arg(username),
        QStringLiteral("Sign In"), QStringLiteral("Cancel"),
        [self, token, account, showTimelineOnSuccess](int response) {
            // The token has not been stored by this class up to now, so any answer other than the
            // first button simply drops it.
            if (self && response == Alerts::kFirstButton)
                self->storeVerifiedAccount(token, account, showTimelineOnSuccess);
        });
}

void KRAppDelegate::storeVerifiedAccount(const QString& token, const QVariantMap& info,
                                         bool showTimelineOnSuccess)
{
    if (!showTimelineOnSuccess) {
        // The stored account verified again at launch: its keys may have changed.
        // An answer that comes after signing out must not bring the account back.
        const QString username = info.value(QStringLiteral("username")).toString();
        const QList<KRAccount> stored = KRSettings::accounts();
        // An empty account list also ends here, since none_of is true for an empty range.
        if (std::none_of(stored.begin(), stored.end(),
                         [&](const KRAccount& account) { return account.username() == username; }))
            return;
        KRSession::shared().updateAccount(info);
        // Posted after the update, so that observers reading the account find the new values.
        NotificationCenter::defaultCenter().post(ShellNotifications::RefreshAccounts, this);
        return;
    }
    QString error;
    // On failure the error text is shown and the windows stay as they are. The sign-in request is
    // not reset either, so opening the link again needs no confirmation.
    if (!KRSession::shared().signIn(token, info, &error)) {
        kr_showOneButtonAlert(QStringLiteral("Error Signing In"), error, QStringLiteral("OK"));
        return;
    }
    // The request is used up, so another link opened later in this run has to be confirmed unless
    // a new sign-in was started.
    KRSigninRequest::reset();
    showTimelineWindow();
    // On the first sign-in of a run the flag is still false, and these steps come after the
    // initial load. Once that setup has run it does not repeat, so a later account gets its
    // settings from here.
    if (m_hasPerformedDeferredAccountSetup) {
        setupBookmarks();
        setupTimezone();
    }
    NotificationCenter::defaultCenter().post(ShellNotifications::RefreshAccounts, this);
}

void KRAppDelegate::showTimelineWindow()
{
    // A main window still held is used again; menus are installed only for one made here.
    if (!m_timelineController) {
        m_timelineController = m_services.makeMainWindow();
        installMenus();
    }
    // The main window first, so that the program never has no window open.
    showTimelineWindowInFront();
    if (m_welcomeController) {
        m_welcomeController->close();
        // Clearing the pointer, not just closing the window, is what lets showMainWindow work
        // again.
        m_welcomeController.reset();
    }
}

void KRAppDelegate::showSigninError(const QString& error)
{
    QString message = QStringLiteral(
        "If your session is no longer active, you may need to sign out of Quillby and sign back in.");
    // A null error leaves the brackets out. With "expired" the message ends in " (expired)".
    if (!error.isNull())
        message += QStringLiteral(" (%1)").arg(error);
    QPointer<KRAppDelegate> self(this);
    kr_showTwoButtonAlert(QStringLiteral("Error Signing In"), message, QStringLiteral("Sign Out"),
                          QStringLiteral("Cancel"), [self](int response) {
                              if (self && response == Alerts::kFirstButton)
                                  self->signOut();
                          });
}

void KRAppDelegate::signOut()
{
    // Edits still on their way need the account's token: they go first, and what
    // cannot go is asked about. A second Sign Out meanwhile waits for that answer.
    if (m_confirmingSignOut)
        return;
    m_confirmingSignOut = true;
    // The answer may come much later. If the user declines, nothing has been removed and Sign Out
    // can be chosen again. The windows are not touched here: they change when the SignOut
    // notification reaches signOutNotification.
    KRAccountChanges::confirm(KRAccountChange::SignOut, [self = QPointer<KRAppDelegate>(this)](bool proceed) {
        if (!self)
            return;
        self->m_confirmingSignOut = false;
        if (proceed)
            self->removeAccounts();
    });
}

void KRAppDelegate::removeAccounts()
{
    // Both caches are emptied before the session signs out, and a cache service that is not set is
    // passed over.
    callIfSet(m_services.clearCachedDestinations);
    callIfSet(m_services.clearNotesCache);
    const QStringList failures = KRSession::shared().signOut();
    // Several failures still make one alert, with the first message.
    if (!failures.isEmpty())
        kr_showOneButtonAlert(QStringLiteral("Error Signing Out"), failures.first(), QStringLiteral("OK"));
}

void KRAppDelegate::signOutNotification()
{
    // The welcome window first, so that the program never has no window open.
    showWelcome();
    // Closing the main window sets off the check for open windows. The welcome window is already
    // visible by then, so hasOpenWindow is true and the program runs on.
    if (m_timelineController)
        m_timelineController->closeWindow();
}
