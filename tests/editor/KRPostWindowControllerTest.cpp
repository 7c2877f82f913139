/*
 * Follows an editor window from opening to closing: which changes raise the save prompt, what each
 * button sets off, and how a send in progress holds the window open. Answers to alerts are queued
 * before the action that raises them, and the local service can hold or fail a send, so the states
 * in between can be looked at. The same windows are then driven through menu items, shortcuts, the
 * preview timer and quitting, where several editors share one router and one clock.
 */
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>

#include "editor/EditorNotifications.h"
#include "platform/UserDefaults.h"
#include "shell/app/KRAppMenus.h"
#include "shell/seams/KRCommands.h"
#include "tests/editor/EditorTestFixture.h"

using KRPostWindowControllerTest = EditorTest;

namespace {

// Sends key events and does not set the text, because setPlainText() would clear the undo history
// and the change would not count as the user's edit.
void type(KRPostController& editor, const QString& text)
{
    editor.textView()->setFocus();
    QTest::keyClicks(editor.textView(), text);
}

} // namespace

TEST_F(KRPostWindowControllerTest, TheClosePromptOffersWhatTheEditorWouldDo)
{
    const QString saveMessage = QStringLiteral("Save changes to blog post before closing?");
    // The order of buttons matters: the answers below are worked out from the list's size, with
    // Cancel next to last and Don't Save last. An empty firstButtonSends marks a prompt that
    // offers nothing to send.
    const struct
    {
        const char* name;
        std::function<void()> open;
        QString message;
        QString informative;
        QStringList buttons;
        std::optional<KRPostController::SendKind> firstButtonSends;
    } cases[] = {
        {"new post", [this] { delegate().commandRouter().perform(KRCommands::newDocument); }, saveMessage,
         QStringLiteral("Saving will store the draft on Quillby."), {"Save", "Cancel", "Don't Save"},
         KRPostController::SendKind::Draft},
        {"draft", [this] { openPosting(makePost(QStringLiteral("https://ann.example/d/1"), true)); }, saveMessage,
         QStringLiteral("Saving will store the draft on Quillby."), {"Save", "Cancel", "Don't Save"},
         KRPostController::SendKind::Draft},
        {"published post", [this] { openPosting(makePost(QStringLiteral("https://ann.example/p/1"), false)); },
         saveMessage, QStringLiteral("Updating will publish your changes to the post on your blog."),
         {"Update", "Cancel", "Don't Save"}, KRPostController::SendKind::Post},
        {"page", [this] { delegate().commandRouter().perform(KRCommands::newPage); },
         QStringLiteral("Publish changes to blog page before closing?"),
         QStringLiteral("This will publish your changes to Quillby."), {"Publish", "Cancel", "Don't Save"},
         KRPostController::SendKind::Post},
        {"external blog",
         [this] {
             // The settings have to be in place before the command opens the editor, so that the
             // new post belongs to the external blog from the start.
             KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred);
             KRSettings::setString(QStringLiteral("https://weblog.example/xmlrpc.php"), SettingsKeys::ExternalBlogEndpoint);
             delegate().commandRouter().perform(KRCommands::newDocument);
         },
         saveMessage, QStringLiteral("Drafts are not kept for this blog: closing discards your changes."),
         {"Cancel", "Don't Save"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        // A QPointer, because closing may delete the window while this pass still holds it; it
        // then reads as null and does not dangle.
        QPointer<KRPostWindowController> shown = window();
        KRPostController& post = *shown->postController();
        shown->show();
        type(post, QStringLiteral(" more"));
        ASSERT_TRUE(shown->isWindowModified());
        // Stays empty until the editor asks for a send, so the same variable shows that Cancel
        // sent nothing and later which kind the first button chose.
        std::optional<KRPostController::SendKind> sent;
        QObject::connect(&post, &KRPostController::sendRequested, [&sent](auto kind) { sent = kind; });

        // Cancel: the window stays as it was.
        env().alerts().clear();
        // Cancel is the next to last button: with three buttons that is kFirstButton + 1, with the
        // external blog's two it is kFirstButton itself.
        env().alerts().answerNext(Alerts::kFirstButton + int(c.buttons.size()) - 2);
        shown->close();
        ASSERT_TRUE(waitFor([this] { return !env().alerts().shown().isEmpty(); }));
        EXPECT_EQ(env().alerts().last().title, c.message);
        EXPECT_EQ(env().alerts().last().message, c.informative);
        EXPECT_EQ(env().alerts().last().buttons, c.buttons);
        EXPECT_EQ(env().alerts().last().window, shown.data());
        // The answer to the prompt is acted on in the event loop, so a wrongful close would show
        // only after the events have run.
        QCoreApplication::processEvents();
        EXPECT_TRUE(shown->isVisible());
        EXPECT_FALSE(sent);

        // The first button runs the editor's own command, and the window waits for it;
        // a send that fails keeps the window, marked as edited.
        if (c.firstButtonSends) {
            // The gate keeps the failing answer back, which leaves time to look at the window
            // while the send is still under way.
            auto gate = std::make_shared<AnswerGate>();
            ScriptedAnswer failure = ScriptedAnswer::json(
                QVariantMap{{"error", "invalid_request"}, {"error_description", "The blog is resting."}}, 400);
            failure.gate = gate;
            env().service().script(QStringLiteral("POST"), QStringLiteral("/micropub"), failure);
            // Starts the alert count again: 1 is then the save prompt, and 2 means that the error
            // has joined it.
            env().alerts().clear();
            env().alerts().answerNext(Alerts::kFirstButton);
            shown->close();
            ASSERT_TRUE(waitFor([&sent] { return sent.has_value(); }));
            EXPECT_EQ(*sent, *c.firstButtonSends);
            EXPECT_TRUE(post.isSending());
            EXPECT_TRUE(shown->isSavingAndClosing());
            // A close while it runs is refused without a word.
            shown->close();
            QCoreApplication::processEvents();
            EXPECT_TRUE(shown->isVisible());
            // Still the one prompt: the second close neither asked again nor added to the queue of
            // questions.
            EXPECT_EQ(env().alerts().shown().size(), 1);
            gate->open();
            ASSERT_TRUE(waitFor([this] { return env().alerts().shown().size() == 2; }));
            EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Sending Post"));
            EXPECT_EQ(env().alerts().last().message, QStringLiteral("The blog is resting."));
            QCoreApplication::processEvents();
            // The flag has to fall after the failure, or later closes would go on being refused as
            // if the save were still running.
            EXPECT_FALSE(shown->isSavingAndClosing());
            EXPECT_TRUE(shown->isVisible());
            EXPECT_TRUE(shown->isWindowModified());
        }

        // Don't Save closes, and the close is told.
        int told = 0;
        NotificationCenter::defaultCenter().addObserver(
            shown, ShellNotifications::PostWindowDidClose, [&told](const Notification&) { ++told; }, shown);
        const int before = windowCount();
        // Set by hand so that the prompt appears whatever the steps before have left; without the
        // mark the window would close and the queued answer would stay unused.
        shown->setWindowModified(true);
        // Don't Save is the last button, so its code is kFirstButton + 2 with three buttons and
        // kFirstButton + 1 with two.
        env().alerts().answerNext(Alerts::kFirstButton + int(c.buttons.size()) - 1);
        shown->close();
        ASSERT_TRUE(waitFor([&] { return windowCount() == before - 1; }));
        EXPECT_EQ(told, 1);
        // The external case turned this on, and left on it would make new posts in later tests
        // external too.
        KRSettings::setBool(false, SettingsKeys::ExternalBlogIsPreferred);
    }
}

TEST_F(KRPostWindowControllerTest, UnchangedEditorsCloseWithoutAsking)
{
    // Four ways of having nothing to lose: no text, a reply, which is not asked about even with
    // text typed, an edit taken back, and text the editor was opened with, which is no edit of the
    // user's.
    const struct
    {
        const char* name;
        std::function<void()> open;
        QString typed;
        bool undo;
    } cases[] = {
        {"empty new post", [this] { delegate().commandRouter().perform(KRCommands::newDocument); }, {}, false},
        {"reply with text", [this] { registry().showReplyWithPostID("42", "bob"); }, QStringLiteral("thanks!"), false},
        {"text typed then undone", [this] { openPosting(makePost(QStringLiteral("https://ann.example/p/2"), false)); },
         QStringLiteral("abc"), true},
        {"post with text", [this] { registry().showPostWithText(QStringLiteral("Hello")); }, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        QPointer<KRPostWindowController> shown = window();
        shown->show();
        KRPostController& post = *shown->postController();
        if (!c.typed.isEmpty()) {
            type(post, c.typed);
            if (c.undo) {
                // Shows that the typing did mark the window, so the missing prompt further down is
                // owed to the undo.
                EXPECT_TRUE(shown->isWindowModified());
                // Several keystrokes may be joined into one undo step, so "abc" can take from one
                // to three calls. The loop stops as soon as the first text is back, and the length
                // typed is its upper bound.
                for (int i = 0; i < c.typed.size() && post.currentText() != QStringLiteral("Text of the post"); ++i)
                    post.textView()->undo();
                EXPECT_EQ(post.currentText(), QStringLiteral("Text of the post"));
            }
        }
        EXPECT_FALSE(shown->isNeedingSavePrompt());
        env().alerts().clear();
        const int before = windowCount();
        shown->close();
        // No wait for an alert is possible when none is expected, so the pending events are run
        // once and the alert list must still be empty.
        QCoreApplication::processEvents();
        EXPECT_TRUE(env().alerts().shown().isEmpty());
        EXPECT_EQ(windowCount(), before - 1);
    }
}

TEST_F(KRPostWindowControllerTest, SaveAndCloseEndsWhenTheDraftIsSaved)
{
    delegate().commandRouter().perform(KRCommands::newDocument);
    QPointer<KRPostWindowController> shown = window();
    shown->show();
    KRPostController& post = *shown->postController();
    type(post, QStringLiteral("Draft text"));
    // Saved as a draft on the blog: the window closes once the save is done.
    env().alerts().answerNext(Alerts::kFirstButton);
    shown->close();
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    // Read from the service's log, which outlasts the window that sent the draft.
    const RecordedRequest saved = env().service().requests(QStringLiteral("POST"), QStringLiteral("/micropub")).last();
    EXPECT_EQ(saved.formValue(QStringLiteral("post-status")), QStringLiteral("draft"));
    EXPECT_EQ(saved.formValue(QStringLiteral("content")), QStringLiteral("Draft text"));
}

TEST_F(KRPostWindowControllerTest, TheToolbarShowsProgressAndTheAutosaveStatusLeftOfPreview)
{
    delegate().commandRouter().perform(KRCommands::newDocument);
    KRPostWindowController& shown = *window();
    KRPostController& post = *shown.postController();
    // The starting point: neither progress nor status has a place in the toolbar until there is
    // something to show.
    EXPECT_EQ(shown.toolbarItemIdentifiers(), (QStringList{"Preview", "SendPost"}));

    // Two starts still give one Progress item, and it is gone after the two matching stops, so
    // each start needs its own stop.
    post.startProgressAnimation();
    post.startProgressAnimation();
    EXPECT_EQ(shown.toolbarItemIdentifiers(), (QStringList{"Progress", "Preview", "SendPost"}));
    shown.showAutosaveStatus(QStringLiteral("Draft saved"));
    EXPECT_EQ(shown.toolbarItemIdentifiers(), (QStringList{"Progress", "AutosaveStatus", "Preview", "SendPost"}));
    // The field adds two em spaces (U+2003) behind the text it is given, so a comparison with the
    // bare message would fail.
    EXPECT_EQ(shown.autosaveStatusField()->text(), QStringLiteral("Draft saved\u2003\u2003"));
    post.stopProgressAnimation();
    post.stopProgressAnimation();
    EXPECT_EQ(shown.toolbarItemIdentifiers(), (QStringList{"AutosaveStatus", "Preview", "SendPost"}));
    shown.hideAutosaveStatus();
    EXPECT_EQ(shown.toolbarItemIdentifiers(), (QStringList{"Preview", "SendPost"}));
}

TEST(KRPostEditorCommandsTest, TheEditorAnswersEveryEditorCommandAndNoUndeclaredOne)
{
    // The two checks cover both directions: a declared editor command that the class does not
    // answer, and an invokable method that is not declared as a command. They read the static
    // meta-object, so no editor has to be built and no fixture is needed.
    EXPECT_EQ(KRCommands::unanswered(KRPostController::staticMetaObject, KRCommands::editorCommands()),
              QList<QByteArray>());
    EXPECT_EQ(KRCommands::undeclaredInvokables(KRPostController::staticMetaObject), QList<QByteArray>());
}

TEST_F(KRPostWindowControllerTest, AMenuCommandReachesTheEditorOfItsWindow)
{
    delegate().commandRouter().perform(KRCommands::newDocument);
    delegate().commandRouter().perform(KRCommands::newDocument);
    KRPostWindowController* first = window(0);
    KRPostWindowController* second = window(1);

    QAction* categories = menuItem(first, KRCommands::toggleCategories);
    ASSERT_NE(categories, nullptr);
    // Neither window has been shown or activated here, so it is the bar holding the item that
    // decides which editor gets the command, not the focus.
    categories->trigger();
    EXPECT_TRUE(first->postController()->isShowingCategories());
    EXPECT_FALSE(second->postController()->isShowingCategories());

    // The window's items follow its own editor: Send needs text in this one.
    QAction* send = menuItem(second, KRCommands::sendPost);
    type(*second->postController(), QStringLiteral("x"));
    // Menu items are brought up to date in the event loop after this request, so their state is
    // read only once the events have run.
    KRCommandRouter::setNeedsValidation();
    QCoreApplication::processEvents();
    EXPECT_TRUE(send->isEnabled());
    // The first editor is still empty. Its own Send stays off although the same command is on in
    // the other window.
    EXPECT_FALSE(menuItem(first, KRCommands::sendPost)->isEnabled());
    EXPECT_TRUE(menuItem(first, KRCommands::toggleCategories)->isChecked());
    EXPECT_FALSE(menuItem(second, KRCommands::toggleCategories)->isChecked());
}

TEST_F(KRPostWindowControllerTest, ShiftControlCIsTheCategoriesToggleOnlyInEditors)
{
    delegate().commandRouter().perform(KRCommands::newDocument);
    KRPostWindowController& shown = *window();
    // One key serves two commands, so each bar must give it to just one of them; two enabled
    // actions with the same shortcut in a window would be ambiguous to Qt and neither would be
    // triggered.
    const QKeySequence key(QStringLiteral("Ctrl+Shift+C"));
    EXPECT_EQ(menuItem(&shown, KRCommands::toggleCategories)->shortcut(), key);
    EXPECT_TRUE(menuItem(&shown, KRCommands::copyLinkOrHTML)->shortcut().isEmpty());

    // Made without a parent, so the test owns the bar and the pointer deletes it.
    std::unique_ptr<QMenuBar> mainBar(KRAppMenus::makeMenuBar(delegate().commandRouter()));
    EXPECT_EQ(menuItem(mainBar.get(), KRCommands::copyLinkOrHTML)->shortcut(), key);
    EXPECT_TRUE(menuItem(mainBar.get(), KRCommands::toggleCategories)->shortcut().isEmpty());

    // Typed in the editor window, the key opens its categories pane.
    shown.show();
    shown.activateWindow();
    // Qt matches a window's shortcuts only while that window is active, so the key must not be
    // sent before this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    QTest::keyClick(shown.postController()->textView(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(shown.postController()->isShowingCategories());
}

TEST_F(KRPostWindowControllerTest, OnlyTheFrontEditorFeedsThePreview)
{
    delegate().commandRouter().perform(KRCommands::newDocument);
    registry().showPostWithText(QStringLiteral("Second"));
    KRPostWindowController* first = window(0);
    KRPostWindowController* second = window(1);
    QList<QObject*> senders;
    QVariantMap last;
    // No sender is named, so notices from both editors land in the list, and a second sender would
    // show.
    NotificationCenter::defaultCenter().addObserver(
        first, EditorNotifications::EditorWindowTextDidChange, [&](const Notification& n) {
            senders << n.sender;
            last = n.userInfo;
        });

    // One interval brings one notice. It comes from the second editor, the last one opened, though
    // neither window has been shown.
    env().clock().advance(KRPostWindowController::kPreviewIntervalMs);
    EXPECT_EQ(senders, QList<QObject*>{second});
    EXPECT_EQ(last.value(EditorNotifications::KeyMarkdown).toString(), QStringLiteral("Second"));
    EXPECT_EQ(last.value(EditorNotifications::KeyTitle).toString(), QString());
    EXPECT_TRUE(last.value(EditorNotifications::KeyPhotos).toList().isEmpty());

    // Brought forward, the other one takes over within half a second.
    QEvent activate(QEvent::WindowActivate);
    // The activation event is sent directly, so the change of front window does not depend on the
    // window system giving focus.
    QCoreApplication::sendEvent(first, &activate);
    // Emptied before the clock moves, so the list holds just what the next interval brings.
    senders.clear();
    env().clock().advance(KRPostWindowController::kPreviewIntervalMs);
    EXPECT_EQ(senders, QList<QObject*>{first});
    EXPECT_TRUE(first->isFrontPostWindow());
    EXPECT_FALSE(second->isFrontPostWindow());
}

TEST_F(KRPostWindowControllerTest, CtrlWClosesTheWindowOfItsBarAsItsCloseButtonDoes)
{
    delegate().commandRouter().perform(KRCommands::newDocument);
    QPointer<KRPostWindowController> shown = window();
    shown->show();
    shown->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown));
    QAction* close = menuItem(shown, KRCommands::performClose);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    // Without unsent text Ctrl+W would close the window at once and there would be no prompt to
    // cancel.
    type(*shown->postController(), QStringLiteral("Unsent"));

    // Cancel keeps the window and its text; Don't Save closes it.
    env().alerts().answerNext(Alerts::kSecondButton);
    QTest::keyClick(shown->postController()->textView(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([this] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Save changes to blog post before closing?"));
    EXPECT_EQ(env().alerts().last().window, shown.data());
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->postController()->currentText(), QStringLiteral("Unsent"));
    env().alerts().answerNext(Alerts::kThirdButton);
    QTest::keyClick(shown->postController()->textView(), Qt::Key_W, Qt::ControlModifier);
    // The first prompt is still in the alert list, so a wait for an alert would be over at once;
    // the window count shows that the second answer was carried out.
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));

    // Every bar has the item, and it closes the window that holds the bar only.
    delegate().commandRouter().perform(KRCommands::newDocument);
    QPointer<KRPostWindowController> editorWindow = window();
    editorWindow->show();
    // A plain main window with the same menu bar and no editor, which shows that the item acts on
    // its window and not on whichever editor is open.
    QMainWindow other;
    other.setMenuBar(KRAppMenus::makeMenuBar(delegate().commandRouter(), &other));
    other.show();
    QAction* otherClose = menuItem(&other, KRCommands::performClose);
    ASSERT_NE(otherClose, nullptr);
    EXPECT_EQ(otherClose->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    otherClose->trigger();
    EXPECT_FALSE(other.isVisible());
    EXPECT_TRUE(editorWindow->isVisible());
}

TEST_F(KRPostWindowControllerTest, QuitGoesOnAfterEachEditorIsAnsweredAndStopsOnCancel)
{
    delegate().commandRouter().perform(KRCommands::newDocument);
    delegate().commandRouter().perform(KRCommands::newDocument);
    QPointer<KRPostWindowController> first = window(0);
    QPointer<KRPostWindowController> second = window(1);
    // Both need typed text, since an unchanged editor closes without a question and would use up
    // none of the queued answers.
    for (KRPostWindowController* shown : {first.data(), second.data()}) {
        shown->show();
        type(*shown->postController(), QStringLiteral("Unsent"));
    }

    // Save in the first, Cancel in the second: the draft is saved, the program stays.
    env().alerts().answerNext(Alerts::kFirstButton);
    env().alerts().answerNext(Alerts::kSecondButton);
    delegate().terminate();
    ASSERT_TRUE(waitFor([this] { return env().alerts().shown().size() == 2; }));
    QCoreApplication::processEvents();
    // A closed window may already be deleted or just hidden, and either counts as closed. The null
    // test has to come first, before the pointer is used.
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    // One request in all: the first editor's draft. The cancelled editor sent nothing.
    EXPECT_EQ(env().service().requests(QStringLiteral("POST"), QStringLiteral("/micropub")).size(), 1);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(quits(), 0);

    // A failed save stops the quit too, with the window and its text kept.
    env().service().script(QStringLiteral("POST"), QStringLiteral("/micropub"),
                           ScriptedAnswer::json(QVariantMap{{"error", "invalid_request"}}, 400));
    env().alerts().clear();
    env().alerts().answerNext(Alerts::kFirstButton);
    env().alerts().answerNext(Alerts::kFirstButton); // the error's OK
    // The cancelled quit is not resumed, so it has to be asked for again. Just the second editor
    // is left, and the two alerts awaited are its prompt and then the error.
    delegate().terminate();
    ASSERT_TRUE(waitFor([this] { return env().alerts().shown().size() == 2; }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Sending Post"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(quits(), 0);

    // Don't Save in the last one: the program ends. Quit chosen again while the
    // question is up asks nothing more.
    env().alerts().clear();
    env().alerts().answerNext(Alerts::kThirdButton);
    delegate().terminate();
    delegate().terminate();
    ASSERT_TRUE(waitFor([this] { return quits() > 0; }));
    // One prompt for two calls: the second terminate() found a quit already waiting for its
    // answer.
    EXPECT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(windowCount(), 0);
}

TEST_F(KRPostWindowControllerTest, EditorsPreparedAfterLaunchAreDrawnUnseenAndChangeNothing)
{
    // Kept as a shared pointer because services is moved into the delegate below, and the test
    // still has to ask the factory whether it is prepared.
    auto editors = std::make_shared<KRPostEditorFactory>();
    KRAppServices services;
    services.editors = editors;
    KRAppDelegate launched(std::move(services));
    // Taken before the set-up runs, so a default written while an editor is being prepared would
    // show as a difference.
    const QVariantMap settings = UserDefaults::standard().dictionaryRepresentation();
    const auto topLevels = [] {
        // The list goes into a set because its order does not matter, only which widgets are
        // there.
        const QWidgetList list = QApplication::topLevelWidgets();
        return QSet<QWidget*>(list.begin(), list.end());
    };
    const QSet<QWidget*> windows = topLevels();
    // Requests made up to here are left out, so the empty log below speaks for the preparation
    // alone.
    env().service().clearLog();

    // Once the main window has loaded.
    launched.performDeferredLaunchSetup();
    // The preparation goes on in the event loop after the call returns, so the comparisons below
    // have to wait until it is done.
    ASSERT_TRUE(waitFor([&editors] { return editors->isPrepared(); }));
    EXPECT_TRUE(env().service().requests().isEmpty());
    EXPECT_EQ(UserDefaults::standard().dictionaryRepresentation(), settings);
    // Qt's list holds hidden top-level widgets too, so an editor window left behind unseen would
    // also make the sets differ.
    EXPECT_EQ(topLevels(), windows);
    EXPECT_EQ(launched.registry().postWindowCount(), 0);
}
