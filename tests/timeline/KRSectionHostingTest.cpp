/*
 * Switches the main window between sections and checks which commands reach the pane in front,
 * using panes that write the name of each received command into a string list. The panes are
 * registered by section kind in a KRSectionPanes, which moves into the window when the window is
 * first made, so a test must choose its panes before it touches the window. A kind with no
 * registered pane gets a placeholder. The closing tests mostly compare meta-objects, as commands
 * are matched to receivers by name and a misspelling would otherwise show only at run time.
 */
#include <QPointer>

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppCommands.h"
#include "shell/seams/KRCommands.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/KRDiscoverController.h"
#include "timeline/KRRepliesController.h"
#include "timeline/KRSectionPanes.h"
#include "timeline/KRSections.h"
#include "timeline/KRTimelineCommands.h"
#include "timeline/KRTimelineController.h"
#include "timeline/QBPlaceholderController.h"
#include "timeline/TimelineNotifications.h"

namespace {

using namespace TimelineNotifications;

// A pane that answers every command a section sends but Find's showSearch, and
// writes down what reached it.
class RecordingPane : public QWidget
{
    Q_OBJECT

public:
    // The list is borrowed and must outlive the pane. The fixture sees to that by dropping its
    // window, panes included, before its log goes.
    explicit RecordingPane(QStringList* log) : m_log(log) {}

    // Q_INVOKABLE puts these methods into the meta-object, which is where provide and faultsOf
    // look for them. A plain method of the same name would count as missing.
    Q_INVOKABLE void refresh() { record("refresh"); }
    Q_INVOKABLE void refreshPosts() { record("refreshPosts"); }
    Q_INVOKABLE void fetchPosts() { record("fetchPosts"); }
    Q_INVOKABLE void fetchUploads() { record("fetchUploads"); }
    Q_INVOKABLE void fetchCategories() { record("fetchCategories"); }
    Q_INVOKABLE void fetchReplies() { record("fetchReplies"); }
    Q_INVOKABLE void fetchNotes() { record("fetchNotes"); }
    Q_INVOKABLE void focusSearch() { record("focusSearch"); }
    Q_INVOKABLE void deselectAll() { record("deselectAll"); }
    Q_INVOKABLE void startNewNote() { record("startNewNote"); }
    Q_INVOKABLE void recordAudioNote() { record("recordAudioNote"); }
    // Records whether a sender came along, so "newCategory+sender" proves that the argument was
    // passed on and was not null.
    Q_INVOKABLE void newCategory(QObject* sender) { record(sender ? "newCategory+sender" : "newCategory"); }
    // The parameter is unused but has to stay: the section's command is spelt "promptForUpload:",
    // with the colon standing for one argument.
    Q_INVOKABLE void promptForUpload(QObject*) { record("promptForUpload"); }

protected:
    void record(const char* command) { *m_log << QString::fromLatin1(command); }

private:
    QStringList* m_log;
};

// Discover's search shows itself.
class SearchingPane : public RecordingPane
{
    Q_OBJECT

public:
    using RecordingPane::RecordingPane;
    // The inherited focusSearch stays callable, so this pane answers both search commands and the
    // Find test can tell which one is preferred.
    Q_INVOKABLE void showSearch(QObject*) { record("showSearch"); }
};

// An Uploads pane whose refresh and button are misspelt.
class MisspeltUploadsPane : public QWidget
{
    Q_OBJECT

public:
    // Two letters are swapped here and in promptForUplaod, while focusSearch is spelt correctly.
    // The fault list must therefore name the first two and leave the third out.
    Q_INVOKABLE void fetchUplaods() {}
    Q_INVOKABLE void focusSearch() {}
    Q_INVOKABLE void promptForUplaod(QObject*) {}
};

// The kinds from 2 to 13 without 4 and 9. Those two, like 0, 1 and 14, are kinds for which provide
// must answer false.
constexpr int kProvidedKinds[] = {2, 3, 5, 6, 7, 8, 10, 11, 12, 13};

} // namespace

// Holds one signed-in account, the shared command log and a window made on first use.
class KRSectionHostingTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        const KRAccount ann(QStringLiteral("ann"));
        KRSettings::addAccount(ann);
        UserDefaults::standard().setObject(ann.username(), SettingsKeys::CurrentUsername);
        // With this setting the sidebar also has rows for kinds 5 to 9, Uploads (7) among them.
        KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
    }
    void TearDown() override
    {
        // The window goes first, while the base fixture is still set up and the log its panes
        // point to still exists.
        m_window.reset();
        QuillbyTest::TearDown();
    }

    // Every section but Timeline and Mentions with a recording pane.
    KRSectionPanes recordingPanes()
    {
        KRSectionPanes panes;
        for (int kind : kProvidedKinds) {
            // Discover sends showSearch, which RecordingPane lacks, so provide would refuse the
            // plain class for this kind. The factories capture the fixture, so the panes they make
            // must not outlive it.
            if (kind == int(KRSectionKind::Discover))
                EXPECT_TRUE(panes.provide<SearchingPane>(kind, [this] { return new SearchingPane(&m_log); }));
            else
                EXPECT_TRUE(panes.provide<RecordingPane>(kind, [this] { return new RecordingPane(&m_log); }));
        }
        return panes;
    }

    // Not shown: no service page loads, sections are switched by hand.
    KRTimelineController& window(KRSectionPanes panes = {})
    {
        // The panes count only on the call that makes the window. Later calls return the existing
        // window and ignore their argument.
        if (!m_window)
            m_window = std::make_unique<KRTimelineController>(std::move(panes));
        return *m_window;
    }

    // Declared before the window so that it is destroyed after it; the panes keep a pointer to
    // this list.
    QStringList m_log;
    std::unique_ptr<KRTimelineController> m_window;
};

TEST_F(KRSectionHostingTest, RefreshReachesTheShownPanesOwnRefresh)
{
    // One row for each provided kind: the commands the pane must record on a refresh, and whether
    // the refresh swaps the pane for a new one.
    struct Case
    {
        KRSectionKind kind;
        QStringList sent;
        bool newPane;
    };
    // The command differs by section: Pages is refreshed with fetchPosts while Posts gets
    // refreshPosts. Discover receives nothing because its pane is replaced, and Movies receives
    // nothing and keeps its pane.
    const Case cases[] = {
        {KRSectionKind::Bookmarks, {"refresh"}, false},
        {KRSectionKind::Discover, {}, true},
        {KRSectionKind::Posts, {"refreshPosts"}, false},
        {KRSectionKind::Pages, {"fetchPosts"}, false},
        {KRSectionKind::Uploads, {"fetchUploads"}, false},
        {KRSectionKind::Categories, {"fetchCategories"}, false},
        {KRSectionKind::Replies, {"fetchReplies"}, false},
        {KRSectionKind::Bookshelves, {"refresh"}, false},
        {KRSectionKind::Movies, {}, false},
        {KRSectionKind::Notes, {"fetchNotes"}, false},
    };
    KRTimelineController& w = window(recordingPanes());
    for (const Case& c : cases) {
        w.showSection(int(c.kind));
        // A QPointer turns null when its pane is destroyed, so a new pane allocated at the old
        // address cannot pass for the old one in the comparison below.
        const QPointer<QWidget> shown = w.rootController();
        // Rules out a placeholder, which would record nothing and so satisfy the Movies row for
        // the wrong reason.
        ASSERT_TRUE(qobject_cast<RecordingPane*>(shown)) << int(c.kind);
        // Drops whatever showing the section sent, so that the log holds the refresh alone.
        m_log.clear();
        w.refreshTimeline();
        EXPECT_EQ(m_log, c.sent) << int(c.kind);
        EXPECT_EQ(w.rootController() != shown, c.newPane) << int(c.kind);
        EXPECT_EQ(w.selectedTimeline(), int(c.kind));
    }
}

TEST_F(KRSectionHostingTest, RefreshOfAPlaceholderReloadsNothingButBookmarksShowsAnew)
{
    // No panes are passed, so Uploads and Bookmarks both fall back to placeholders.
    KRTimelineController& w = window();
    w.showSection(int(KRSectionKind::Uploads));
    QPointer<QWidget> shown = w.rootController();
    ASSERT_TRUE(qobject_cast<QBPlaceholderController*>(shown));
    w.refreshTimeline();
    // The same object stays in front: a refresh that the placeholder cannot answer must not
    // rebuild the section.
    EXPECT_EQ(w.rootController(), shown.data());

    // Bookmarks without a pane that answers refresh shows the section anew.
    w.showFavorites();
    shown = w.rootController();
    w.refreshTimeline();
    EXPECT_NE(w.rootController(), shown.data());
    EXPECT_TRUE(w.isSelectedFavorites());
}

TEST_F(KRSectionHostingTest, FindReachesShowSearchElseFocusSearch)
{
    // Both searches write to one log, so the comparison below checks their order as well.
    // Discover's pane answers focusSearch too, yet only showSearch is recorded for it, which shows
    // that showSearch is tried first.
    KRTimelineController& w = window(recordingPanes());
    w.showDiscover();
    w.performFindPanelAction();
    w.showPosts();
    w.performFindPanelAction();
    EXPECT_EQ(m_log, (QStringList{"showSearch", "focusSearch"}));

    // A section nobody provides has nothing to search.
    KRTimelineController other;
    // A second window, because the fixture's already has its panes. Nothing is compared
    // afterwards: the call only has to return without a pane to send to.
    other.showSection(int(KRSectionKind::Replies));
    other.performFindPanelAction();
}

TEST_F(KRSectionHostingTest, NewCategoryOnlyWhileTheCategoriesPaneAnswersIt)
{
    // Asks the way a menu does: the item carries the command's name as its action, and validation
    // writes the answer into enabled.
    const auto enabled = [](KRTimelineController& w) {
        KRMenuItemState item;
        item.action = KRCommands::newCategory;
        w.commands()->validateMenuItem(item);
        return item.enabled;
    };
    KRTimelineController placeholders;
    placeholders.showCategories();
    // The right section is not enough, since the placeholder does not answer the command.
    EXPECT_FALSE(enabled(placeholders));

    KRTimelineController& w = window(recordingPanes());
    w.showPosts();
    // The Posts pane is a RecordingPane and does have newCategory, so the item must be off because
    // of the section and not because a method is missing.
    EXPECT_FALSE(enabled(w));
    // Calls the command directly, past the menu's validation; it still must not reach the Posts
    // pane.
    w.newCategory(nullptr);
    EXPECT_TRUE(m_log.isEmpty());
    w.showCategories();
    EXPECT_TRUE(enabled(w));
    QObject sender;
    w.newCategory(&sender);
    EXPECT_EQ(m_log, QStringList{"newCategory+sender"});
}

TEST_F(KRSectionHostingTest, TheNotesPaneIsKeptAcrossSwitchesEveryOtherIsNew)
{
    KRTimelineController& w = window(recordingPanes());
    w.showNotes();
    // Watched through a QPointer so that the test notices if a switch destroys the pane.
    const QPointer<QWidget> notes = w.rootController();
    EXPECT_TRUE(m_log.isEmpty()) << "a new pane loads on its own";

    w.showPosts();
    QPointer<QWidget> posts = w.rootController();
    // deleteLater takes effect only when its event is delivered. Delivering those events here
    // makes the next check meaningful: a dropped Notes pane would be gone by now and the pointer
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(notes);
    EXPECT_FALSE(notes->isVisible());
    // Shows Posts a second time while it is already in front; the first Posts pane must then be
    // deleted.
    w.showPosts();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(posts) << "showing the shown section makes a new pane";

    w.showNotes();
    EXPECT_EQ(w.rootController(), notes.data());
    // Returning to the kept pane clears its selection before it fetches. The first visit sent
    // neither command.
    EXPECT_EQ(m_log, (QStringList{"deselectAll", "fetchNotes"}));
    m_log.clear();
    // This call finds Notes already in front, while the audio one below comes from Posts. In both
    // cases the pane gets the one command asked for, without the deselectAll and fetchNotes of an
    // ordinary return.
    w.showNotesAndStartNewNote();
    w.showPosts();
    w.showNotesAndRecordAudioNote();
    EXPECT_EQ(w.rootController(), notes.data());
    EXPECT_EQ(m_log, (QStringList{"startNewNote", "recordAudioNote"}));

    // The Dictate button reaches the same pane.
    m_log.clear();
    // Goes through the window's command object instead of the window's own method, and must end at
    // the same pane.
    w.commands()->recordAudioNote(nullptr);
    EXPECT_EQ(m_log, QStringList{"recordAudioNote"});
}

TEST_F(KRSectionHostingTest, ASectionNobodyProvidesShowsAPlaceholderThatStopsItsSpinner)
{
    // Keeps the notifications in the order they were posted, as both names share one list.
    QList<Notification> loading;
    QObject observer;
    for (const QString& name : {TimelineDidStartLoading, TimelineDidStopLoading})
        NotificationCenter::defaultCenter().addObserver(&observer, name,
                                                        [&](const Notification& n) { loading << n; });
    // Turns each notification into its name and row, such as "TimelineDidStopLoading 7", so that
    // one list comparison covers kind, row and order.
    const auto loadingOf = [&] {
        QStringList seen;
        for (const Notification& n : std::as_const(loading))
            seen << n.name + QLatin1Char(' ') + n.userInfo.value(KeyRow).toString();
        return seen;
    };
    KRTimelineController& w = window();
    w.showUploads();
    ASSERT_TRUE(qobject_cast<QBPlaceholderController*>(w.rootController()));
    // The stop is not awaited by showUploads itself, so the test lets events run until both
    // notifications are in.
    ASSERT_TRUE(waitFor([&] { return loading.size() == 2; }));
    EXPECT_EQ(loadingOf(), (QStringList{"TimelineDidStartLoading 7", "TimelineDidStopLoading 7"}));

    // The kept Notes pane, a placeholder too, stops its row at every visit.
    loading.clear();
    w.showNotes();
    const QWidget* notes = w.rootController();
    w.showUploads();
    w.showNotes();
    EXPECT_EQ(w.rootController(), notes);
    ASSERT_TRUE(waitFor([&] { return loading.size() == 6; }));
    // The three visits follow each other without events running in between, so the starts for 13,
    // 7 and 13 come first and the stops follow in the same order. Uploads gets its stop although
    // it is no longer in front.
    EXPECT_EQ(loadingOf(), (QStringList{"TimelineDidStartLoading 13", "TimelineDidStartLoading 7",
                                        "TimelineDidStartLoading 13", "TimelineDidStopLoading 13",
                                        "TimelineDidStopLoading 7", "TimelineDidStopLoading 13"}));
}

TEST_F(KRSectionHostingTest, APaneWithAMisspeltCommandIsRefused)
{
    // The faults come in two groups: first the commands the section sends that the class lacks, in
    // command spelling with a colon for an argument, then the class's invokables that are no
    // declared command, as full signatures.
    EXPECT_EQ(KRSectionPanes::faultsOf(int(KRSectionKind::Uploads), MisspeltUploadsPane::staticMetaObject),
              (QList<QByteArray>{"fetchUploads", "promptForUpload:", "fetchUplaods()",
                                 "promptForUplaod(QObject*)"}));
    KRSectionPanes panes;
    // No factory is given here; the faults of the class alone decide the refusal.
    EXPECT_FALSE(panes.provide<MisspeltUploadsPane>(int(KRSectionKind::Uploads)));
    // A pane class must answer what its section sends, whichever it is.
    EXPECT_FALSE(panes.provide<RecordingPane>(int(KRSectionKind::Discover),
                                              [this] { return new RecordingPane(&m_log); }));
    // Timeline and Mentions are the window's own; separators show nothing.
    for (int kind : {0, 1, 4, 9, 14})
        EXPECT_FALSE(panes.provide<SearchingPane>(kind, [this] { return new SearchingPane(&m_log); }))
            << kind;

    // The refused registrations must leave no trace: the set is moved into the window, and Uploads
    // still shows a placeholder.
    KRTimelineController& w = window(std::move(panes));
    w.showUploads();
    EXPECT_TRUE(qobject_cast<QBPlaceholderController*>(w.rootController()));
}

TEST_F(KRSectionHostingTest, EveryDeclaredCommandHasAReceiverAndEveryReceiverOnlyDeclaredCommands)
{
    // The program's receivers of commands by name, and the pane classes of this test.
    const QMetaObject* receivers[] = {&KRAppCommands::staticMetaObject,       &KRTimelineCommands::staticMetaObject,
                                      &RecordingPane::staticMetaObject,       &SearchingPane::staticMetaObject,
                                      &KRDiscoverController::staticMetaObject, &KRRepliesController::staticMetaObject};
    // Checks from the receiver's side: an invokable whose name is not declared could never be
    // reached, and a typing slip would look just like that.
    for (const QMetaObject* receiver : receivers)
        EXPECT_EQ(KRCommands::undeclaredInvokables(*receiver), QList<QByteArray>()) << receiver->className();

    // A command of the chain is answered by the application or the main window,
    // or sent to a pane by the section that claims it, or is the editor's own
    // (its tests check the editor answers them); a pane command is claimed by a
    // section.
    QSet<QByteArray> claimed;
    // Kinds run from 0 to 13. Separators are asked as well, so paneCommands has to accept every
    // number in that range.
    for (int kind = 0; kind <= 13; ++kind)
        for (const QByteArray& command : KRSections::paneCommands(kind))
            claimed << command;
    // Checks from the command's side: each declared name needs at least one of the four takers.
    for (const QByteArray& command : KRCommands::all()) {
        const bool answered = KRCommands::answers(KRAppCommands::staticMetaObject, command) ||
                              KRCommands::answers(KRTimelineCommands::staticMetaObject, command) ||
                              claimed.contains(command) || KRCommands::editorCommands().contains(command);
        EXPECT_TRUE(answered) << command.constData();
    }
    // The loop above walks declared names only, so a command claimed by a section but never
    // declared would slip through it. This one closes that gap.
    for (int kind = 0; kind <= 13; ++kind)
        for (const QByteArray& command : KRSections::paneCommands(kind))
            EXPECT_TRUE(KRCommands::isDeclared(command)) << command.constData();
}

#include "KRSectionHostingTest.moc"
