/*
 * Tests how named commands such as "reply:" travel from menus and shortcuts to the first object in
 * a chain that has a matching method. The fixture's router asks a lambda for the chain, either the
 * section and then the application's responder, or the responder alone, and both write to one log
 * that the tests compare. Validation decides whether an item is enabled and what it is called, and
 * is repeated when the item is pressed. Text editing commands go to the focused text widget first
 * and reach the chain only without one.
 */
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>

#include "platform/UserDefaults.h"
#include "shell/accounts/KRAccount.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppMenuValidation.h"
#include "shell/app/KRAppMenus.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/seams/KRCommands.h"
#include "tests/support/QuillbyTest.h"

namespace {

// One link of a command chain: records what reached it; `blocked` actions are
// answered but validated as disabled.
class Responder : public QObject, public KRMenuValidator
{
    Q_OBJECT

public:
    // The name starts each log entry, so that a test can tell which link of the chain answered.
    explicit Responder(QString name) : m_name(std::move(name)) {}

    // Asked before an action is sent, so a blocked action is answered by this object and still
    // never reaches its method.
    void validateMenuItem(KRMenuItemState& item) const override
    {
        item.enabled = !blocked.contains(item.action);
        // A validator may rename the item too; this is how a test sees that a bound item takes
        // over the title.
        if (item.action == "newDocument:")
            item.title = QStringLiteral("New Post");
    }

    // Q_INVOKABLE puts the method into the meta-object, where a command is matched by name:
    // "newDocument:" stands for newDocument(QObject*).
    Q_INVOKABLE void newDocument(QObject* sender) { record("newDocument", sender); }
    Q_INVOKABLE void reply(QObject* sender) { record("reply", sender); }
    // "delete" is a C++ keyword, so the method has an underscore; the command is still "delete:".
    Q_INVOKABLE void delete_(QObject* sender) { record("delete", sender); }
    // A misspelt command: no menu can reach it.
    Q_INVOKABLE void newDocumnet(QObject* sender) { record("newDocumnet", sender); }

    // Not owned, and written to without a check, so SetUp() must set it before any action is sent.
    QStringList* log = nullptr;
    QList<QByteArray> blocked;

private:
    // Writes entries such as "app:newDocument+sender"; the ending is left off when the sender is
    // null.
    void record(const char* action, QObject* sender)
    {
        *log << m_name + QLatin1Char(':') + QLatin1String(action) +
                    (sender ? QStringLiteral("+sender") : QString());
    }
    QString m_name;
};

// Answers only reply, without a validator of its own.
class Section : public QObject
{
    Q_OBJECT

public:
    // With no validator to ask, having the method is enough for the command to count as enabled.
    Q_INVOKABLE void reply(QObject*) { *log << QStringLiteral("section:reply"); }
    QStringList* log = nullptr;
};

} // namespace

class KRCommandRouterTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        m_section.log = &m_log;
        m_app.log = &m_log;
        // The lambda is asked again for later commands, so a test can change m_sectionShown at any
        // time without making a new router.
        m_router = std::make_unique<KRCommandRouter>([this] {
            QList<QObject*> chain;
            // The section comes first and so takes "reply:" from the application whenever it is
            // shown.
            if (m_sectionShown)
                chain << &m_section;
            return chain << &m_app;
        });
    }
    void TearDown() override
    {
        // The router goes first, while the members its lambda refers to and the base fixture's
        // environment are still there.
        m_router.reset();
        QuillbyTest::TearDown();
    }

    QStringList m_log;
    Section m_section;
    Responder m_app{QStringLiteral("app")};
    bool m_sectionShown = true;
    std::unique_ptr<KRCommandRouter> m_router;
};

TEST_F(KRCommandRouterTest, TheFirstObjectThatAnswersReceivesTheAction)
{
    EXPECT_TRUE(m_router->perform("reply:"));
    // The section has no newDocument, so the command passes it and reaches the application. The
    // section is merely the sender here.
    EXPECT_TRUE(m_router->perform("newDocument:", &m_section));
    m_sectionShown = false;
    // The same command as at first, but with the section hidden it now falls through to the
    // application.
    EXPECT_TRUE(m_router->perform("reply:"));
    EXPECT_EQ(m_log, (QStringList{"section:reply", "app:newDocument+sender", "app:reply"}));

    // Nobody answers: disabled, and nothing is sent.
    EXPECT_FALSE(m_router->validate("copyLinkOrHTML:").enabled);
    EXPECT_FALSE(m_router->perform("copyLinkOrHTML:"));
    // targetFor() names the receiver without sending anything.
    EXPECT_EQ(m_router->targetFor("newDocument:"), &m_app);
}

TEST_F(KRCommandRouterTest, OnlyDeclaredCommandsTravel)
{
    // Sending or answering a misspelt name fails, even where a method is spelt alike.
    EXPECT_FALSE(m_router->validate("newDocumnet:").enabled);
    EXPECT_FALSE(m_router->perform("newDocumnet:"));
    EXPECT_EQ(m_router->targetFor("newDocumnet:"), nullptr);
    // Sending straight to an object, without the router, goes through the same check, although
    // m_app does have such a method.
    EXPECT_FALSE(KRCommands::send(&m_app, "newDocumnet:"));
    EXPECT_TRUE(m_log.isEmpty());
    // Finds methods that no command can reach. delete_ is not listed, so its underscore is
    // understood.
    EXPECT_EQ(KRCommands::undeclaredInvokables(Responder::staticMetaObject),
              QList<QByteArray>{"newDocumnet(QObject*)"});

    // Every item of the menus sends a declared command.
    for (const KRAppMenus::Item& item : KRAppMenus::items())
        EXPECT_TRUE(item.action.isEmpty() || KRCommands::isDeclared(item.action)) << item.action.constData();
    // Names with ':' go with their sender, the others bare.
    EXPECT_EQ(KRCommands::signature(KRCommands::newDocument), QByteArray("newDocument(QObject*)"));
    EXPECT_EQ(KRCommands::signature(KRCommands::Pane::fetchNotes), QByteArray("fetchNotes()"));
    // A set drops duplicates, so equal sizes mean that no command is declared twice.
    EXPECT_EQ(KRCommands::all().size(), QSet<QByteArray>(KRCommands::all().cbegin(), KRCommands::all().cend()).size());
}

TEST_F(KRCommandRouterTest, BoundItemsFollowTheValidationAndCheckAgainWhenPressed)
{
    m_sectionShown = false;
    QMenu menu;
    auto* item = menu.addAction(QStringLiteral("New"));
    item->setShortcut(QKeySequence::New);
    // Binding validates at once: the item is enabled and its text changes from "New" to "New
    // Post".
    m_router->bind(item, "newDocument:");
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->text(), QStringLiteral("New Post"));

    // The state changed since the last validation: a press checks it again.
    m_app.blocked = {"newDocument:"};
    // The item still looks enabled, so Qt lets the press through; it is the router's second check
    // that stops it.
    item->trigger();
    EXPECT_TRUE(m_log.isEmpty());
    // The validation it asks for is not immediate, which is why the next line waits for the item
    // to change.
    KRCommandRouter::setNeedsValidation();
    ASSERT_TRUE(waitFor([&] { return !item->isEnabled(); }));

    m_app.blocked.clear();
    // This one, in contrast, validates the menu's items before it returns.
    m_router->validateMenu(&menu);
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(m_log, QStringList{"app:newDocument+sender"});
}

TEST_F(KRCommandRouterTest, ApplicationCommandsValidation)
{
    struct Case
    {
        QByteArray action;
        KRAppMenuValidation::Inputs inputs;
        bool enabled;
        QString title;
        // No value means that the command has no check mark at all, which differs from being
        // unchecked.
        std::optional<bool> checked;
    };
    const KRAppMenuValidation::Inputs none{};
    const KRAppMenuValidation::Inputs all{true, true, true};
    // Dictation and the exports need their inputs. The preview command is always enabled and only
    // its check mark follows the input. "copyLinkOrHTML:" gets a title here but stays disabled
    // even with all inputs set, and "showLogs:" depends on none of them.
    const Case cases[] = {
        {"dictateNote:", none, false, {}, {}},
        {"dictateNote:", all, true, {}, {}},
        {"exportWordPress:", none, false, {}, {}},
        {"exportBlogArchive:", all, true, {}, {}},
        {"exportMarkdown:", none, false, {}, {}},
        {"exportDayOne:", all, true, {}, {}},
        {"showPreview:", none, true, {}, false},
        {"showPreview:", all, true, {}, true},
        {"newDocument:", none, true, "New Post", {}},
        {"copyLinkOrHTML:", all, false, "Copy Link", {}},
        {"showLogs:", none, true, {}, {}},
    };
    for (const Case& c : cases) {
        // A fresh state for each case, so that no title or check mark is carried over from the one
        // before.
        KRMenuItemState item;
        item.action = c.action;
        KRAppMenuValidation::validate(item, c.inputs);
        EXPECT_EQ(item.enabled, c.enabled) << c.action.constData();
        EXPECT_EQ(item.title, c.title) << c.action.constData();
        EXPECT_EQ(item.checked, c.checked) << c.action.constData();
    }

    // The inputs of the current account.
    const KRAccount ann(QStringLiteral("ann"));
    KRSettings::addAccount(ann);
    // Makes ann current by writing the setting directly; the values set below are then read for
    // this account.
    UserDefaults::standard().setObject(ann.username(), SettingsKeys::CurrentUsername);
    EXPECT_FALSE(KRAppMenuValidation::currentInputs(false).isUsingQuillby);
    KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
    KRSettings::setBool(true, SettingsKeys::IsUsingAI);
    // The argument becomes isPreviewVisible; the other two inputs come from the account's
    // settings.
    const auto inputs = KRAppMenuValidation::currentInputs(true);
    EXPECT_TRUE(inputs.isUsingQuillby && inputs.isUsingAI && inputs.isPreviewVisible);
    // Preferring an external blog outweighs having a hosted one, which is still set from above.
    KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred);
    EXPECT_FALSE(KRAppMenuValidation::currentInputs(false).isUsingQuillby);
}

TEST_F(KRCommandRouterTest, MenuBarItemsAreRoutedAndValidatedWhenTheirMenuOpens)
{
    m_sectionShown = false;
    std::unique_ptr<QMenuBar> bar(KRAppMenus::makeMenuBar(*m_router));
    QAction* copyLink = nullptr;
    QAction* newPost = nullptr;
    QMenu* edit = nullptr;
    // Items are found by the action stored in their property, since titles can be changed by
    // validation.
    for (QAction* menuAction : bar->actions()) {
        QMenu* menu = menuAction->menu();
        for (QAction* item : menu->actions()) {
            const QByteArray action = item->property(KRCommandRouter::kActionProperty).toByteArray();
            if (action == "copyLinkOrHTML:") {
                copyLink = item;
                edit = menu;
            }
            if (action == "newDocument:")
                newPost = item;
        }
    }
    ASSERT_TRUE(copyLink && newPost && edit);
    EXPECT_FALSE(copyLink->isEnabled()); // nobody here answers it
    // Enabled by force, so that the check below can only pass if opening the menu validates it
    // again.
    copyLink->setEnabled(true);
    // Stands in for opening the menu: the signal is what the router reacts to, and no popup has to
    // be shown.
    emit edit->aboutToShow();
    EXPECT_FALSE(copyLink->isEnabled());

    newPost->trigger();
    EXPECT_EQ(m_log, QStringList{"app:newDocument+sender"});
    EXPECT_EQ(newPost->shortcut(), QKeySequence(QKeySequence::New));
}

TEST_F(KRCommandRouterTest, AShortcutWorksTheMomentItsCommandWouldWithoutAMenuOpening)
{
    m_sectionShown = false;
    QMainWindow window;
    window.setCentralWidget(new QLineEdit);
    QMenuBar* bar = window.menuBar();
    QAction* item = bar->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("New"));
    item->setShortcut(QKeySequence(QStringLiteral("Ctrl+Return")));
    // Blocked before binding, so the item starts out disabled, and Qt does not fire the shortcut
    // of a disabled action.
    m_app.blocked = {"newDocument:"};
    m_router->bind(item, "newDocument:");
    EXPECT_FALSE(item->isEnabled());
    window.show();
    window.activateWindow();
    // Shortcuts work in the active window only, and becoming active takes a while on some
    // platforms.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.centralWidget()->setFocus();

    // Nothing told the router: the key itself has the item checked again.
    QTest::keyClick(window.centralWidget(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(m_log.isEmpty());
    // Only the responder changes; the item itself is still disabled when the next key arrives. The
    // router has to enable it before Qt looks for a matching shortcut.
    m_app.blocked.clear();
    QTest::keyClick(window.centralWidget(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(m_log, QStringList{"app:newDocument+sender"});
    EXPECT_TRUE(item->isEnabled());
    // And the other way round: a key whose command no longer would does nothing.
    m_app.blocked = {"newDocument:"};
    // The item is enabled from the last press, so this depends on the check made for the key; the
    // log must not grow.
    QTest::keyClick(window.centralWidget(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(m_log, QStringList{"app:newDocument+sender"});
}

TEST_F(KRCommandRouterTest, TextEditingCommandsActOnTheFocusedTextElseGoDownTheChain)
{
    m_sectionShown = false;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* line = new QLineEdit(QStringLiteral("a line"));
    auto* password = new QLineEdit(QStringLiteral("secret"));
    password->setEchoMode(QLineEdit::Password);
    auto* note = new QTextEdit(QStringLiteral("read only"));
    note->setReadOnly(true);
    auto* plain = new QPlainTextEdit(QStringLiteral("plain words"));
    auto* rows = new QListWidget;
    rows->addItem(QStringLiteral("row"));
    // The casts give the list a single element type. Adding the widgets to the layout makes the
    // window their parent, which deletes them at the end.
    for (QWidget* widget : {static_cast<QWidget*>(line), static_cast<QWidget*>(password), static_cast<QWidget*>(note),
                            static_cast<QWidget*>(plain), static_cast<QWidget*>(rows)})
        layout->addWidget(widget);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Without text on the clipboard "paste:" would have nothing to offer.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));

    // Focuses the widget and returns the text commands that are enabled for it, in the order of
    // textCommands(). The focus stays there afterwards.
    const auto enabled = [&](QWidget* focus) {
        focus->setFocus();
        QStringList on;
        for (const QByteArray& action : KRCommands::textCommands()) {
            if (m_router->validate(action).enabled)
                on << QString::fromLatin1(action);
        }
        return on;
    };
    // Cutting, copying and deleting need a selection, so without these calls the lists below would
    // be shorter.
    line->selectAll();
    password->selectAll();
    note->selectAll();
    // Where each command is offered: a password lets nothing out, read-only text only out.
    EXPECT_EQ(enabled(line), (QStringList{"cut:", "copy:", "paste:", "delete:", "selectAll:"}));
    EXPECT_EQ(enabled(password), (QStringList{"paste:", "delete:", "selectAll:"}));
    // "delete:" is missing although the application answers it: a focused text widget settles the
    // matter itself, and what it refuses does not go on down the chain.
    EXPECT_EQ(enabled(note), (QStringList{"copy:", "selectAll:"}));
    // Without text focused, Delete is the pane's (here the application's stand-in).
    EXPECT_EQ(enabled(rows), (QStringList{"delete:"}));
    // The list still has the focus from the line above, so the command goes to the application.
    EXPECT_TRUE(m_router->perform("delete:"));
    EXPECT_EQ(m_log, QStringList{"app:delete"});

    plain->setFocus();
    QTextCursor cursor = plain->textCursor();
    cursor.setPosition(0);
    // Selects positions 0 to 6, which is "plain " with its space, so deleting it leaves "words".
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    // textCursor() returns a copy; the selection takes effect only once it is set back.
    plain->setTextCursor(cursor);
    EXPECT_TRUE(m_router->perform("delete:"));
    EXPECT_EQ(plain->toPlainText(), QStringLiteral("words"));
    // Still the single entry from before: this deletion was done by the text widget and never
    // reached the application.
    EXPECT_EQ(m_log, QStringList{"app:delete"});
    EXPECT_TRUE(m_router->perform("undo:"));
    EXPECT_EQ(plain->toPlainText(), QStringLiteral("plain words"));
    EXPECT_TRUE(m_router->perform("selectAll:"));
    // Replaces "pasted" on the clipboard and leaves the widget empty, so the two pastes below give
    // the text exactly twice.
    EXPECT_TRUE(m_router->perform("cut:"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("plain words"));
    EXPECT_TRUE(m_router->perform("paste:"));
    EXPECT_TRUE(m_router->perform("paste:"));
    EXPECT_EQ(plain->toPlainText(), QStringLiteral("plain wordsplain words"));
    // The edits made after the undo have cleared what could be redone, so the command is disabled
    // and perform() returns false.
    EXPECT_FALSE(m_router->perform("redo:"));
}

#include "KRCommandRouterTest.moc"
