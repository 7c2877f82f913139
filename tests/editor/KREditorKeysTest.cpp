/*
 * Works the editor through real key presses, mouse clicks and menus, and through the ways that
 * open it: commands, a reply in the list and a link that carries text. Shortcuts and menu items
 * act on the focused widget of the active window, so the helpers bring an editor to the front
 * before a test types. What was typed is then read back from the requests the local service
 * recorded. The last tests hand over texts so long that the editor inserts them in slices over
 * several turns of the event loop, and check what the editor answers meanwhile. There, any call
 * that runs the loop changes the situation under test.
 */
#include <QApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTextBlock>
#include <QUrl>

#include "editor/KRHighlightingTextStorage.h"
#include "shell/app/KRAppMenus.h"
#include "shell/seams/KRCommands.h"
#include "shell/views/KRHostnameField.h"
#include "tests/editor/EditorTestFixture.h"
#include "timeline/KRPostTableView.h"
#include "timeline/KRRepliesController.h"

// The editor as a person uses it: keys typed into its window, its menus, and
// the roads that open it.
class KREditorKeysTest : public EditorTest
{
protected:
    // A new editor, shown and in front, with the caret in its text.
    KRPostWindowController& openInFront(const QByteArray& command = KRCommands::newDocument)
    {
        delegate().commandRouter().perform(command);
        KRPostWindowController& shown = *window();
        shown.show();
        shown.activateWindow();
        // Window shortcuts reach only an active window, so keys sent any earlier would be typed
        // past the menus.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&shown));
        shown.postController()->textView()->setFocus();
        return shown;
    }
    // The items of the window's own menu titled `menu`, by their text.
    static QStringList menuTitles(QWidget* window, const QString& menu)
    {
        QStringList titles;
        // Menus are matched by title wherever they sit below the window. With none of that title
        // the list stays empty, which is how a missing menu is recognised.
        for (QMenu* found : window->findChildren<QMenu*>()) {
            if (found->title() != menu)
                continue;
            for (QAction* item : found->actions())
                titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
        }
        return titles;
    }
    QList<RecordedRequest> micropubPosts() { return env().service().requests("POST", "/micropub"); }
};

TEST_F(KREditorKeysTest, ControlReturnSendsWhatWasJustTypedWithoutAnyMenuOpened)
{
    KRPostWindowController& shown = openInFront();
    QPlainTextEdit* text = shown.postController()->textView();
    QTest::keyClicks(text, QStringLiteral("Typed and sent"));
    // The key alone has to find the send item enabled: the item was last validated, if at all,
    // while the text was still empty.
    QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);

    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    ASSERT_EQ(micropubPosts().size(), 1);
    EXPECT_EQ(micropubPosts().first().formValue("content"), QStringLiteral("Typed and sent"));
    EXPECT_EQ(micropubPosts().first().formValue("post-status"), QStringLiteral("published"));
}

TEST_F(KREditorKeysTest, ControlSSavesADraftAndAnEmptyEditorIgnoresBothKeys)
{
    KRPostWindowController& shown = openInFront();
    QPlainTextEdit* text = shown.postController()->textView();
    // Nothing typed: nothing to send or save, and the keys change nothing.
    QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
    // Gives anything the keys may have queued its turn before the editor is found unchanged.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown.postController()->isSending());
    EXPECT_TRUE(text->toPlainText().isEmpty());

    QTest::keyClicks(text, QStringLiteral("Kept for later"));
    QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
    // Both halves are needed: before the save begins nothing is being sent either, and only the
    // post handed back by the save shows that it is over.
    ASSERT_TRUE(waitFor([&] { return shown.postController()->editingPost() && !shown.postController()->isSending(); }));
    // One request in total, so the two keys pressed on the empty editor sent nothing.
    ASSERT_EQ(micropubPosts().size(), 1);
    EXPECT_EQ(micropubPosts().first().formValue("post-status"), QStringLiteral("draft"));
    EXPECT_EQ(micropubPosts().first().formValue("content"), QStringLiteral("Kept for later"));
    // Saving a draft leaves the editor open, unlike sending.
    EXPECT_EQ(windowCount(), 1);
}

TEST_F(KREditorKeysTest, ASendThroughTheApplicationsCommandsReachesAnEditorJustOpened)
{
    // Right after it opens, before the desktop has made the window active.
    delegate().commandRouter().perform(KRCommands::newDocument);
    window()->show();
    // The text is set directly and not typed, since keys would need the active window that this
    // test does without.
    editor()->textView()->setPlainText(QStringLiteral("Sent by the menu"));
    EXPECT_TRUE(delegate().commandRouter().perform(KRCommands::sendPost));
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    ASSERT_EQ(micropubPosts().size(), 1);
    EXPECT_EQ(micropubPosts().first().formValue("content"), QStringLiteral("Sent by the menu"));
}

TEST_F(KREditorKeysTest, AReplyOpenedFromRepliesShowsItsTextAndUpdateSendsWhatWasShown)
{
    const QString url = QStringLiteral("https://ann.example/r/7");
    {
        // Released at the end of the block, before the pane loads: the service's threads need the
        // same mutex to answer.
        std::lock_guard guard(env().service().state().mutex);
        env().service().state().replies = {QVariantMap{{"id", "7"},
                                                       {"username", "ann"},
                                                       {"content_text", "@bob See you at noon"},
                                                       {"url", url},
                                                       {"date_published", "2026-01-10T10:00:00+00:00"}}};
    }
    KRRepliesController pane;
    pane.resize(500, 400);
    pane.show();
    ASSERT_TRUE(waitFor([&] { return !pane.tableView()->isHidden() && pane.currentReplies().size() == 1; }));
    const QModelIndex first = pane.tableView()->model()->index(0, 0);
    // The row has no usable rectangle until the table has laid it out, and the clicks below aim at
    // its centre.
    ASSERT_TRUE(waitFor([&] { return pane.tableView()->visualRect(first).isValid(); }));
    const QRect row = pane.tableView()->visualRect(first);
    // A double click: a click, then the second press.
    QTest::mouseClick(pane.tableView()->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(pane.tableView()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(waitFor([this] { return windowCount() == 1; }));

    KRPostWindowController& shown = *window();
    shown.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    QPlainTextEdit* text = shown.postController()->textView();
    EXPECT_EQ(text->toPlainText(), QStringLiteral("@bob See you at noon"));
    // Filling in the reply's text is not an edit, so closing now would lose nothing.
    EXPECT_FALSE(shown.isWindowModified());

    text->setFocus();
    // The caret goes behind the last word, so the typed part continues the sentence to "noon, or
    // one".
    text->moveCursor(QTextCursor::End);
    QTest::keyClicks(text, QStringLiteral(", or one"));
    QTest::keyClick(text, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));

    ASSERT_EQ(micropubPosts().size(), 1);
    // An update travels as a JSON body, while a new post is sent as form fields, so formValue
    // would not do here.
    const QVariantMap update = QJsonDocument::fromJson(micropubPosts().first().body).toVariant().toMap();
    EXPECT_EQ(update.value("action").toString(), QStringLiteral("update"));
    EXPECT_EQ(update.value("url").toString(), url);
    // The whole map is compared: the content is the one thing replaced, with no title or category
    // beside it.
    EXPECT_EQ(update.value("replace").toMap(),
              (QVariantMap{{"content", QStringLiteral("@bob See you at noon, or one")}}));
    // The lock is taken after the last wait. Waiting with it held would keep the service from
    // answering.
    std::lock_guard guard(env().service().state().mutex);
    EXPECT_EQ(env().service().state().replies.first().value("content_text").toString(),
              QStringLiteral("@bob See you at noon, or one"));
}

TEST_F(KREditorKeysTest, ANewEditorOpensUneditedOnceTheBlogsAnswer)
{
    {
        std::lock_guard guard(env().service().state().mutex);
        // With a target to cross-post to, the blog's answer changes the editor's selection. That
        // is the moment when a new entry could wrongly count as edited.
        env().service().state().syndicationTargets.insert(
            QStringLiteral("ann"), QVariantList{QVariantMap{{"uid", "https://social.example/@ann"}, {"name", "Social"}}});
    }
    const struct
    {
        const char* name;
        std::function<void()> open;
    } cases[] = {
        {"post", [this] { delegate().commandRouter().perform(KRCommands::newDocument); }},
        {"page", [this] { delegate().commandRouter().perform(KRCommands::newPage); }},
        {"reply", [this] { registry().showReplyWithPostID(QStringLiteral("5"), QStringLiteral("bob")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The requests add up over the three cases, so each case waits for one more than it
        // started with.
        const qsizetype asked = env().service().requests("GET", "/micropub").size();
        c.open();
        KRPostWindowController& shown = *window();
        shown.show();
        ASSERT_TRUE(waitFor([&] { return env().service().requests("GET", "/micropub").size() >= asked + 1; }));
        // The answers are in once every service cross-posts (a new entry's default).
        ASSERT_TRUE(waitFor([&] { return !shown.postController()->selectedCrosspostUIDs().isEmpty(); }));
        // The service was selected by the answer and not by the writer, so it becomes part of the
        // unedited state.
        EXPECT_FALSE(shown.isWindowModified());
        EXPECT_FALSE(shown.isNeedingSavePrompt());

        // Typing marks it, and taking the typing back unmarks it.
        shown.postController()->textView()->setFocus();
        QTest::keyClicks(shown.postController()->textView(), QStringLiteral("x"));
        EXPECT_TRUE(shown.isWindowModified());
        QTest::keyClick(shown.postController()->textView(), Qt::Key_Backspace);
        // The state follows from the content and not from the number of changes: "x" typed and
        // deleted is the empty text again.
        EXPECT_FALSE(shown.isWindowModified());
        // Nothing is left unsaved, so the window closes without a question and the next case
        // starts with none open.
        shown.close();
        ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    }
}

namespace {

// Chooses an item of a window's menu bar as a click does: the menu opens (and
// validates its items), then the item is clicked. False when it is disabled.
bool choose(QWidget* window, const QString& menuTitle, const QString& itemTitle)
{
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        if (menu->title() != menuTitle)
            continue;
        // popup returns as soon as the menu is up, where exec would block the test inside the
        // menu's own event loop.
        menu->popup(window->mapToGlobal(QPoint(10, 10)));
        if (!QTest::qWaitForWindowExposed(menu))
            return false;
        for (QAction* item : menu->actions()) {
            if (item->text() != itemTitle)
                continue;
            if (!item->isEnabled()) {
                // An open popup keeps the keyboard and the mouse to itself, so it must go before
                // the test continues.
                menu->hide();
                return false;
            }
            // A click at the item's place takes the same way as the user's, including the closing
            // of the menu. Triggering the action directly would skip both.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
            return true;
        }
        menu->hide();
    }
    // A menu or an item that doesn't exist gives false as well, just like one that is disabled.
    return false;
}

} // namespace

// Compares the complete order of the items with their separators, so adding or moving one means
// changing the lists here.
TEST_F(KREditorKeysTest, TheEditorsMenusOfferTheEditAndFormatCommands)
{
    KRPostWindowController& shown = openInFront();
    EXPECT_EQ(menuTitles(&shown, QStringLiteral("Edit")),
              (QStringList{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Delete", "Select All", "-", "Copy Link",
                           "Find...", "-", "Preferences..."}));
    EXPECT_EQ(menuTitles(&shown, QStringLiteral("Format")), (QStringList{"Bold", "Italic", "Link"}));
    // The main window has no text of a post to format.
    std::unique_ptr<QMenuBar> mainBar(KRAppMenus::makeMenuBar(delegate().commandRouter()));
    EXPECT_TRUE(menuTitles(mainBar.get(), QStringLiteral("Format")).isEmpty());
    // Only the part up to Select All is compared; the items behind it are left open for the main
    // window.
    EXPECT_EQ(menuTitles(mainBar.get(), QStringLiteral("Edit")).mid(0, 8),
              (QStringList{"Undo", "Redo", "-", "Cut", "Copy", "Paste", "Delete", "Select All"}));
}

TEST_F(KREditorKeysTest, TheEditMenuActsOnTheFocusedText)
{
    KRPostWindowController& shown = openInFront();
    KRPostController& post = *shown.postController();
    QPlainTextEdit* text = post.textView();
    // The clipboard is shared by the whole process, and the first step below expects it to be
    // empty.
    QGuiApplication::clipboard()->clear();
    // Nothing to act on yet.
    EXPECT_FALSE(choose(&shown, "Edit", "Undo"));
    EXPECT_FALSE(choose(&shown, "Edit", "Copy"));
    // An empty text has nothing to select either.
    EXPECT_FALSE(choose(&shown, "Edit", "Select All"));

    QTest::keyClicks(text, QStringLiteral("one two"));
    // Each step starts from what the one before left behind. Cut moves "one two" to the clipboard,
    // Undo brings it back, Redo removes it again, and two pastes give "one two" and then "one
    // twoone two". Reordering the steps changes each expected value after them.
    const struct
    {
        const char* item;
        QString text;
        QString clipboard;
    } steps[] = {
        {"Select All", "one two", ""},  {"Cut", "", "one two"},     {"Undo", "one two", "one two"},
        {"Redo", "", "one two"},        {"Paste", "one two", "one two"},
        {"Paste", "one twoone two", "one two"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.item);
        ASSERT_TRUE(choose(&shown, "Edit", step.item));
        EXPECT_EQ(text->toPlainText(), step.text);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), step.clipboard);
    }
    // The menu took the keyboard while it was open and has to hand it back to the text.
    EXPECT_TRUE(text->hasFocus());
    // Delete takes the selection away, and only that.
    QTextCursor cursor = text->textCursor();
    // In "one twoone two" the positions 4 to 7 cover the first "two". Without it "one " and "one
    // two" join to "one one two".
    cursor.setPosition(4);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
    ASSERT_TRUE(choose(&shown, "Edit", "Delete"));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("one one two"));
    // The selection went with the deleted word, and both items need one.
    EXPECT_FALSE(choose(&shown, "Edit", "Delete"));
    EXPECT_FALSE(choose(&shown, "Edit", "Copy"));

    // In the title, the same items act on the title alone.
    post.toggleTitleField(nullptr);
    QTest::keyClicks(post.titleField(), QStringLiteral("Head"));
    // Nothing names the title here: the item finds it through the focus, which the title has
    // received when it was shown.
    ASSERT_TRUE(choose(&shown, "Edit", "Select All"));
    ASSERT_TRUE(choose(&shown, "Edit", "Copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Head"));
    ASSERT_TRUE(choose(&shown, "Edit", "Delete"));
    EXPECT_EQ(post.titleField()->text(), QString());
    EXPECT_EQ(text->toPlainText(), QStringLiteral("one one two"));
}

// Traces one line through each format command and checks the text after every step, as the next
// command starts at the caret the last one left.
TEST_F(KREditorKeysTest, FormatItemsAndTheirKeysWrapTheSelectionOfTheTextOnly)
{
    KRPostWindowController& shown = openInFront();
    KRPostController& post = *shown.postController();
    QPlainTextEdit* text = post.textView();
    QTest::keyClicks(text, QStringLiteral("say hi"));
    // Each press extends the selection by one character to the left, so two of them take in "hi".
    QTest::keyClick(text, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(text, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(text, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("say **hi**"));
    // Nothing is selected any more and the caret stands at the end, so a single mark is inserted
    // there and no pair around a word.
    QTest::keyClick(text, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(text->toPlainText(), QStringLiteral("say **hi**_"));
    ASSERT_TRUE(choose(&shown, "Format", "Link"));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("say **hi**_[]()"));
    // The text was 11 characters long and "[]()" went in behind it. Position 12 is therefore
    // between the square brackets, ready for the link's words.
    EXPECT_EQ(text->textCursor().position(), 12);
    QTest::keyClick(text, Qt::Key_K, Qt::ControlModifier);
    // The second link lands where the caret was, inside the brackets of the first.
    EXPECT_EQ(text->toPlainText(), QStringLiteral("say **hi**_[[]()]()"));

    // Typed in the title, the keys leave both alone.
    post.toggleTitleField(nullptr);
    QTest::keyClicks(post.titleField(), QStringLiteral("Head"));
    QTest::keyClick(post.titleField(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(post.titleField()->text(), QStringLiteral("Head"));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("say **hi**_[[]()]()"));
    // The item is disabled while the title has the focus, so it can't reach over into the text.
    EXPECT_FALSE(choose(&shown, "Format", "Bold"));
}

TEST_F(KREditorKeysTest, WritingGoesOnInTheTextAfterABlogIsPicked)
{
    {
        std::lock_guard guard(env().service().state().mutex);
        // Two blogs are the least that leaves something to pick.
        env().service().state().destinations.insert(
            QStringLiteral("ann"), QVariantList{QVariantMap{{"uid", "https://ann.example/"}, {"name", "ann.example"}},
                                                QVariantMap{{"uid", "https://ann.blog/"}, {"name", "ann.blog"}}});
    }
    KRPostWindowController& shown = openInFront();
    KRPostController& post = *shown.postController();
    // The menu is built from this list, so the click must not come before both blogs are known.
    ASSERT_TRUE(waitFor([&] { return post.destinations().size() == 2; }));
    QTest::keyClicks(post.textView(), QStringLiteral("Where to?"));

    KRHostnameField* field = post.blognameField();
    QTest::mouseClick(field, Qt::LeftButton, {}, field->hostnameRect().center());
    // The menu belongs to the click and isn't handed out by the editor, so it is picked up as the
    // popup now open.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // The two blogs, a separator and "New Blog...".
    ASSERT_EQ(menu->actions().size(), 4);
    QAction* other = menu->actions().at(1);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(other).center());
    // The focus returns some time after the menu closes. Typing sooner could lose the first
    // letters.
    ASSERT_TRUE(waitFor([&] { return post.textView()->hasFocus(); }));
    EXPECT_EQ(KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID), QStringLiteral("https://ann.blog/"));
    QTest::keyClicks(post.textView(), QStringLiteral(" There."));
    // The new words follow the old ones directly, so the caret stayed where it was while the menu
    // was open.
    EXPECT_EQ(post.currentText(), QStringLiteral("Where to? There."));
}

namespace {

// A long post with the marks the editor colours, a few of them running over
// lines, ending without a line break.
QString longMarkedPost(qsizetype size)
{
    QString text;
    // The last part may run past the wanted size before the cut; the extra room covers that
    // without a new allocation.
    text.reserve(size + 300);
    for (int part = 1; text.size() < size; ++part) {
        text +=
            QStringLiteral("# Part %1\n\nA line with **bold**, _italic_, a [link](https://example.com/%1), "
                           "<b class=\"x\">a tag</b> and @ann.\n")
                .arg(part);
        // Parts 7, 14 and so on add a quotation, parts 11, 22 and so on add marks that cross a
        // line break, and part 77 has both.
        if (part % 7 == 0)
            text += QStringLiteral("> A quoted line\n> and its second one.\n\n");
        if (part % 11 == 0)
            text +=
                QStringLiteral("**Bold that runs\nover a line** and <i\ntitle=\"x\">a tag over lines</i>.\n");
    }
    // Cuts at the exact length, wherever that falls, so the last line may end inside a mark.
    text.truncate(size);
    return text;
}

QString postLink(const QString& text)
{
    // Line breaks, # and & would end or split the query if they stood in the link as they are, so
    // they are percent-encoded.
    return QStringLiteral("quillby://post?text=") + QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

TEST_F(KREditorKeysTest, ALongTextFromALinkShowsAtOnceAndEndsAsIfSetAtOnce)
{
    const QString text = longMarkedPost(1 << 20);
    // From here to the first processEvents the event loop must not turn, or the checks on the
    // partly filled view would come too late.
    delegate().handleURLs({postLink(text)}, KRUrlSource::System);
    ASSERT_EQ(windowCount(), 1);
    KRPostWindowController& shown = *window();
    KRPostController& post = *shown.postController();
    QPlainTextEdit* view = post.textView();
    QTextDocument* document = view->document();

    // The window shows the end of the text at once, with the caret after it;
    // the editor answers for the whole text meanwhile.
    const qsizetype shownAtOnce = document->characterCount() - 1;
    // A document counts one character more than its text, for the end of its last paragraph, hence
    // the 1 taken off above.
    EXPECT_GT(shownAtOnce, 0);
    EXPECT_LT(shownAtOnce, 100'000);
    // The end goes in first, so what is visible is a suffix of the whole text and the caret is
    // already in its final place.
    EXPECT_TRUE(text.endsWith(view->toPlainText()));
    EXPECT_TRUE(view->textCursor().atEnd());
    // The editor must not take the text from the view yet, or sending or saving now would cut the
    // post short.
    EXPECT_EQ(post.currentText(), text);
    EXPECT_FALSE(shown.isWindowModified());

    // The rest goes in over the following turns of the event loop, a little at a time.
    qsizetype largestStep = shownAtOnce;
    // Measures how much each turn adds. The limit of 1000 turns ends the loop if the text stops
    // growing.
    for (int turn = 0; turn < 1000 && document->characterCount() - 1 < text.size(); ++turn) {
        const qsizetype before = document->characterCount() - 1;
        QCoreApplication::processEvents();
        largestStep = std::max(largestStep, document->characterCount() - 1 - before);
    }
    // With each slice below 100,000 characters, the 1,048,576 of this text need at least eleven,
    // so no single turn holds up the window for long.
    EXPECT_LT(largestStep, 100'000);

    // Then all is as if the text had been set at once: the text, the caret, no
    // step to undo, unedited, and every line coloured as a fresh pass colours it.
    QPlainTextEdit fresh;
    // The comparison view has the same size and the same spelling filter as the editor, so that
    // differences in the formats come from the way the text went in.
    fresh.resize(view->size());
    auto* freshStorage = new KRHighlightingTextStorage(fresh.document(), SpellChecker::shared());
    freshStorage->setSpellingFilter(&KRPostController::filteredSpellingResults);
    fresh.setPlainText(text);
    // Spelling marks are part of the line formats and arrive later than the text. Both documents
    // have to be done with them before the lines can be compared.
    ASSERT_TRUE(waitFor([&] {
        return document->characterCount() - 1 == text.size() && post.highlighter()->isSpellingSettled() &&
               freshStorage->isSpellingSettled();
    }));
    QCoreApplication::processEvents();
    EXPECT_EQ(view->toPlainText(), text);
    EXPECT_TRUE(view->textCursor().atEnd());
    EXPECT_FALSE(document->isUndoAvailable());
    EXPECT_FALSE(document->isModified());
    EXPECT_FALSE(shown.isWindowModified());
    // Equal fingerprints mean that the autosave sees nothing new either.
    EXPECT_EQ(post.currentServerAutosaveFingerprint(), post.savedEditorFingerprint());
    ASSERT_EQ(document->blockCount(), fresh.document()->blockCount());
    int coloured = 0;
    for (int line = 0; line < document->blockCount(); ++line) {
        const QList<QTextLayout::FormatRange> shownFormats =
            document->findBlockByNumber(line).layout()->formats();
        // Stops at the first line that differs, as one wrong slice could otherwise report
        // thousands.
        ASSERT_EQ(shownFormats, fresh.document()->findBlockByNumber(line).layout()->formats())
            << "line " << line;
        coloured += shownFormats.isEmpty() ? 0 : 1;
    }
    // Guards against two documents that agree because neither was coloured. An ordinary part has
    // three lines, of which only the blank one carries no mark.
    EXPECT_GT(coloured, document->blockCount() / 3);

    // Typing goes on after the text, and only the typing is undone.
    shown.activateWindow();
    QApplication::setActiveWindow(&shown);
    view->setFocus();
    QTest::keyClicks(view, QStringLiteral("!"));
    EXPECT_EQ(post.currentText(), text + QStringLiteral("!"));
    EXPECT_TRUE(shown.isWindowModified());
    // The slices left nothing to undo, so one undo takes back the "!" and stops at the full text.
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(post.currentText(), text);
    EXPECT_FALSE(shown.isWindowModified());
}

TEST_F(KREditorKeysTest, KeysRightAfterALongLinkOpensMeetItsWholeText)
{
    // Long enough to need several slices, so the keys below arrive while most of it is still to
    // come.
    const QString text = longMarkedPost(300'000);
    const struct
    {
        const char* name;
        std::function<void(QPlainTextEdit*)> keys;
        QString sent;
    } cases[] = {
        {"Ctrl+Return sends it all",
         [](QPlainTextEdit* view) { QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier); }, text},
        {"typing goes after it all, then Ctrl+Return",
         [](QPlainTextEdit* view) {
             QTest::keyClicks(view, QStringLiteral(" Sent."));
             QTest::keyClick(view, Qt::Key_Return, Qt::ControlModifier);
         },
         text + QStringLiteral(" Sent.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The posts of both cases stay recorded, so each case counts from where it began.
        const qsizetype sentBefore = micropubPosts().size();
        delegate().handleURLs({postLink(text)}, KRUrlSource::System);
        ASSERT_EQ(windowCount(), 1);
        KRPostWindowController& shown = *window();
        // Makes the window active without waiting for the desktop. A wait would turn the event
        // loop and let more of the text in.
        QApplication::setActiveWindow(&shown);
        QPlainTextEdit* view = shown.postController()->textView();
        view->setFocus();
        // Before any turn of the event loop: the text is still going in.
        ASSERT_LT(view->document()->characterCount() - 1, text.size());
        // The keys arrive with the view holding just the end of the text. Typed words must still
        // end up behind the whole of it, and the post must not be sent short.
        c.keys(view);
        ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
        ASSERT_EQ(micropubPosts().size(), sentBefore + 1);
        EXPECT_EQ(micropubPosts().last().formValue("content"), c.sent);
    }
}

TEST_F(KREditorKeysTest, ALongLinksEditorClosedWhileItsTextGoesInClosesWithoutAsking)
{
    const QString text = longMarkedPost(500'000);
    delegate().handleURLs({postLink(text)}, KRUrlSource::System);
    ASSERT_EQ(windowCount(), 1);
    // The window is deleted during the test, and the guarded pointer doesn't dangle when that
    // happens.
    QPointer<KRPostWindowController> shown = window();
    ASSERT_LT(shown->postController()->textView()->document()->characterCount() - 1, text.size());
    shown->close();
    ASSERT_TRUE(waitFor([this] { return windowCount() == 0; }));
    // Carries out the deletion first and then runs the loop once more, so that a slice still
    // waiting in the queue would meet the closed editor here, inside the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    // The text came from the link and nobody changed it, so there is nothing to ask about, even
    // though the view never held all of it.
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    EXPECT_TRUE(micropubPosts().isEmpty());
}
