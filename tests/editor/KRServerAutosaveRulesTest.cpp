/*
 * Exercises the rules of the server autosave with a plain object in place of the editor window. A
 * test fills the fake editor, starts the autosave, reports a change and moves the manual clock;
 * the autosave then reads the content through the editor interface, posts it to the local service
 * and writes the created draft, its blog and the cleared edited mark back into the fake. The
 * recorded requests and those written fields are what the tests check. The last two tests need
 * neither clock nor requests: they compare content values with their fingerprints.
 */
#include "editor/EditorNotifications.h"
#include "editor/KRAutosaveContent.h"
#include "editor/KRServerAutosave.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "tests/support/NotificationLog.h"
#include "tests/support/QuillbyTest.h"

namespace {

// An editor without a window: its content, its post and its edited mark.
class FakeEditor : public KRServerAutosave::Editor
{
public:
    // Tests write these fields directly, and nothing is signalled when they change. A change made
    // after start() is followed by contentDidChange() wherever a test expects it to set a
    // countdown going.
    QString text;
    QString title;
    qsizetype attachments = 0;
    bool replyOrPage = false;
    bool pendingMedia = false;
    KRPostRef post;
    QString destination;
    QString bound;
    int namesShown = 0;
    bool edited = false;

    // Built afresh from the fields at every call. Media still on their way do not appear here: the
    // count stays 0 and only hasMedia() tells of them.
    QVariantMap autosavePayload() const override
    {
        return {{QStringLiteral("title"), title},
                {QStringLiteral("text"), text},
                {QStringLiteral("summary"), QStringLiteral("")},
                {QStringLiteral("categories"), QStringList()},
                {QStringLiteral("crosspost_services"), QStringList()},
                {QStringLiteral("attachment_count"), attachments}};
    }
    QString autosaveText() const override { return text; }
    // The bound blog wins over the chosen one. Once a first save has bound the draft, a new value
    // in destination no longer changes the answer.
    QString autosaveDestinationUID() const override { return bound.isEmpty() ? destination : bound; }
    bool isReplyOrPage() const override { return replyOrPage; }
    // Either sign is enough, so a post with no attachment yet but with media pending already
    // counts as having media.
    bool hasMedia() const override { return attachments > 0 || pendingMedia; }
    KRPostRef autosavePost() const override { return post; }
    void setAutosavePost(const KRPostRef& created) override { post = created; }
    QString autosaveBoundDestinationUID() const override { return bound; }
    // Counts the binds that ask for the name to be shown, so a test can tell a first save from
    // later ones that must not show it again.
    void bindDestination(const QString& uid, bool show) override
    {
        bound = uid;
        namesShown += show ? 1 : 0;
    }
    bool isMarkedEdited() const override { return edited; }
    void markEdited(bool mark) override { edited = mark; }
};

// An id of 0 gives a post that exists but has no usable id, which is a different case from an
// editor whose post is null.
KRPostRef draft(qint64 id, bool isDraft = true)
{
    auto post = std::make_shared<KRPost>();
    post->postID = id;
    post->url = QStringLiteral("https://ann.example/drafts/%1.html").arg(id);
    post->isDraft = isDraft;
    return post;
}

} // namespace

// The draft kept on the service, driven without any window, against the local
// service with the manual clock.
class KRServerAutosaveRulesTest : public QuillbyTest
{
protected:
    // The base set-up comes first because env() is used right after it. The default site is the
    // blog a fake editor falls back on when it names no destination itself.
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("ann-token"));
        KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
        KRSettings::setString(QStringLiteral("ann.example"), SettingsKeys::AccountDefaultSite);
    }
    QList<RecordedRequest> saves() { return env().service().requests(QStringLiteral("POST"), QStringLiteral("/pages/autosave")); }
    // Waits for two things, because a request is recorded before its answer has been handled: the
    // log must hold exactly `count` saves since the test began, and none may still be running. One
    // save too many fails the wait as well.
    bool saveAnswered(KRServerAutosave& autosave, qsizetype count)
    {
        return waitFor([&] { return saves().size() == count && !autosave.isRequestInFlight(); });
    }
    // One character past the limit of 300, so removing a single one puts the text exactly on the
    // limit, where a new post is still refused.
    const QString kLong = QString(301, QLatin1Char('a'));
};

// Every case is taken through the whole life of an autosave. The answer of canPerform() must hold
// both after the start and after a pause and resume, and must be false before the start, during
// the pause and after the stop.
TEST_F(KRServerAutosaveRulesTest, OnlyLongNewPostsAndSavedDraftsOfTheHostedBlogAreSaved)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeEditor&)> setUp;
        bool saves;
    };
    // The cases depart from a new post of 301 letters on the hosted blog. The text that begins
    // with @ has 302 characters, so its length cannot be the reason it is refused. The draft with
    // id 12 is saved with a single letter, since the limit is for new posts, while a draft with id
    // 0 is refused even with 301.
    const Case cases[] = {
        {"a new post of 301 characters", [](FakeEditor&) {}, true},
        {"a new post of 300", [](FakeEditor& e) { e.text.chop(1); }, false},
        {"a reply or a page", [](FakeEditor& e) { e.replyOrPage = true; }, false},
        {"an attachment", [](FakeEditor& e) { e.attachments = 1; }, false},
        {"a saved draft's media on their way", [](FakeEditor& e) { e.pendingMedia = true; }, false},
        {"a text to a name", [](FakeEditor& e) { e.text.prepend(QLatin1Char('@')); }, false},
        {"a published post", [](FakeEditor& e) { e.post = draft(12, false); }, false},
        {"a draft with an id, however short", [](FakeEditor& e) { e.post = draft(12); e.text = QStringLiteral("a"); }, true},
        {"a draft not yet known by id", [](FakeEditor& e) { e.post = draft(0); }, false},
        {"no blog to name", [](FakeEditor&) { KRSettings::setString(QString(), SettingsKeys::AccountDefaultSite); }, false},
        {"an external blog preferred", [](FakeEditor&) { KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases change these settings, and settings outlive the editor of a case. Without the
        // reset a later case would be refused for the wrong reason.
        KRSettings::setString(QStringLiteral("ann.example"), SettingsKeys::AccountDefaultSite);
        KRSettings::setBool(false, SettingsKeys::ExternalBlogIsPreferred);
        FakeEditor editor;
        editor.text = kLong;
        c.setUp(editor);
        KRServerAutosave autosave(editor, nullptr);
        EXPECT_FALSE(autosave.canPerform()) << "not started";
        autosave.start({});
        EXPECT_EQ(autosave.canPerform(), c.saves);
        // No request is running, so there is nothing for the callback to wait for; what counts
        // here is that the pause alone forbids saving.
        autosave.pauseForManualAction([] {});
        EXPECT_FALSE(autosave.canPerform()) << "paused for a send";
        // Resuming brings back the earlier verdict, not a plain yes: a post that could not be
        // saved before the pause still cannot be.
        autosave.resumeAfterManualAction();
        EXPECT_EQ(autosave.canPerform(), c.saves);
        autosave.stop();
        EXPECT_FALSE(autosave.canPerform()) << "stopped";
        // A send may end after the editor has stopped its autosave, so a late resume must not
        // bring it back to life.
        autosave.resumeAfterManualAction();
        EXPECT_FALSE(autosave.canPerform()) << "stopped for good";
    }
}

// Follows one new post through two saves: the first goes out with id 0 and creates the draft, the
// second carries the id that came back.
TEST_F(KRServerAutosaveRulesTest, AFirstSaveMakesTheDraftBindsItsBlogAndTakesTheContentAsSaved)
{
    FakeEditor editor;
    editor.destination = QStringLiteral("https://blog.example/");
    KRServerAutosave autosave(editor, nullptr);
    QStringList statuses;
    autosave.start([&](const QString& status) { statuses << status; });
    NotificationLog created(EditorNotifications::AutosavedDraftDidCreate);
    NotificationLog updated(EditorNotifications::AutosavedDraftDidUpdate);

    editor.text = kLong;
    editor.edited = true;
    EXPECT_TRUE(autosave.isEdited());
    autosave.contentDidChange();
    // The countdown is 10,000 ms. At 9,999 nothing may have been sent, and the single millisecond
    // that follows makes the save due. Handling events in between gives a save sent too early the
    // chance to show up.
    env().clock().advance(9999);
    QCoreApplication::processEvents();
    EXPECT_TRUE(saves().isEmpty());
    env().clock().advance(1);
    ASSERT_TRUE(saveAnswered(autosave, 1));
    // The destination is a whole address, but the service is given its host alone.
    EXPECT_EQ(saves()[0].formValue(QStringLiteral("site_id")), QStringLiteral("blog.example"));
    EXPECT_EQ(saves()[0].formValue(QStringLiteral("id")), QStringLiteral("0"));

    // Asserted, not merely expected, because the lines below dereference the post.
    ASSERT_TRUE(editor.post);
    EXPECT_GT(editor.post->postID.toLongLong(), 0);
    EXPECT_TRUE(editor.post->isDraft);
    EXPECT_EQ(editor.post->text, kLong);
    EXPECT_EQ(editor.bound, QStringLiteral("https://blog.example/"));
    EXPECT_EQ(editor.namesShown, 1);
    // The content has not changed since it was sent, so the save clears the editor's mark and the
    // autosave no longer sees a difference.
    EXPECT_FALSE(editor.edited);
    EXPECT_FALSE(autosave.isEdited());
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_TRUE(statuses[0].startsWith(QStringLiteral("Draft saved: ")));
    EXPECT_EQ(created.seen.size(), 1);

    // The account moves to another blog: the draft stays with its own.
    editor.destination = QStringLiteral("https://other.example/");
    EXPECT_EQ(autosave.currentSiteID(), QStringLiteral("blog.example"));

    // A second save names the draft and says it was updated.
    editor.text += QStringLiteral("b");
    autosave.contentDidChange();
    // The 10 s countdown is not enough here: a second save also keeps 30 s from the one before it.
    env().clock().advance(30000);
    ASSERT_TRUE(saveAnswered(autosave, 2));
    EXPECT_EQ(saves()[1].formValue(QStringLiteral("id")), editor.post->postID.toString());
    ASSERT_EQ(updated.seen.size(), 1);
    EXPECT_EQ(updated.seen[0].userInfo.value(EditorNotifications::KeyPostID), editor.post->postID);
    // Still 1, as the second save must not show the blog's name again.
    EXPECT_EQ(editor.namesShown, 1);
}

TEST_F(KRServerAutosaveRulesTest, ASendWaitsForTheSaveUnderWayAndSavingResumesAfterIt)
{
    FakeEditor editor;
    editor.text = kLong;
    KRServerAutosave autosave(editor, nullptr);
    autosave.start({});
    autosave.contentDidChange();
    // The gate holds the answer back, so the save stays under way for as long as the test needs.
    // The answer itself still comes from the service's usual route, so a real draft is created
    // once the gate opens.
    auto gate = std::make_shared<AnswerGate>();
    ScriptedAnswer held;
    held.gate = gate;
    held.fromRoute = true;
    env().service().script(QStringLiteral("POST"), QStringLiteral("/pages/autosave"), held);
    env().clock().advance(10000);
    ASSERT_TRUE(autosave.isRequestInFlight());

    QStringList order;
    // The callback looks at the editor's post when it runs. If it ran before the answer had been
    // taken in, it would record "sent as new", and a real send would then make a second post
    // beside the draft.
    autosave.pauseForManualAction([&] {
        order << (editor.post ? QStringLiteral("sent as draft %1").arg(editor.post->postID.toLongLong())
                              : QStringLiteral("sent as new"));
    });
    EXPECT_TRUE(order.isEmpty()) << "waits for the answer";
    // No save is started meanwhile, whatever changes.
    editor.text += QStringLiteral("b");
    autosave.contentDidChange();
    gate->open();
    ASSERT_TRUE(waitFor([&] { return !order.isEmpty(); }));
    ASSERT_TRUE(editor.post);
    EXPECT_EQ(order, QStringList{QStringLiteral("sent as draft %1").arg(editor.post->postID.toLongLong())});
    // A full minute passes both the 10 s countdown and the 30 s gap, so the pause is what holds
    // the next save back.
    env().clock().advance(60000);
    QCoreApplication::processEvents();
    EXPECT_EQ(saves().size(), 1);

    // The send ended (failed, or saved a draft): saving goes on.
    autosave.resumeAfterManualAction();
    // The "b" typed during the pause is not lost. Resuming finds it unsaved and sends it without
    // another contentDidChange().
    env().clock().advance(30000);
    ASSERT_TRUE(saveAnswered(autosave, 2));

    // A stop is for good: the status handler and a waiting send go with it.
    autosave.stop();
    editor.text += QStringLiteral("c");
    autosave.contentDidChange();
    env().clock().advance(60000);
    QCoreApplication::processEvents();
    EXPECT_EQ(saves().size(), 2);
}

// Both ways of measuring must agree with the limit. A text of n UTF-16 units holds at least half
// as many scalars and at most n, so 300 units can never pass 300 scalars and 601 always do (at
// least 301). Between those two lengths the pairs decide, which is why the cases sit at both ends.
TEST_F(KRServerAutosaveRulesTest, ANewPostIsLongEnoughPastThreeHundredScalarsHoweverItIsMeasured)
{
    const QString wide = QStringLiteral("\U0001F44D"); // one scalar in two UTF-16 units
    // With 299 letters and one wide emoji there are 301 units but 300 scalars, so the text is too
    // short. The lone surrogate has no second half to pair with, counts as one scalar and brings
    // 300 letters to 301.
    const struct
    {
        const char* name;
        QString text;
        bool longEnough;
    } cases[] = {
        {"300 units", QString(300, QLatin1Char('a')), false},
        {"301 units, 300 scalars", QString(299, QLatin1Char('a')) + wide, false},
        {"301 units and scalars", QString(301, QLatin1Char('a')), true},
        {"600 units, 300 scalars", wide.repeated(300), false},
        {"601 units, 301 scalars", wide.repeated(300) + QLatin1Char('a'), true},
        {"a lone surrogate counts once", QString(300, QLatin1Char('a')) + QChar(0xD83D), true},
        {"1,000,000 units", QString(1'000'000, QLatin1Char('a')), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KRServerAutosave::hasMoreCharactersThan(c.text, KRServerAutosave::kMinimumNewPostCharacters),
                  c.longEnough);
        EXPECT_EQ(KRServerAutosave::characterCountForText(c.text) > KRServerAutosave::kMinimumNewPostCharacters,
                  c.longEnough);
        // Takes the same text through a started autosave, so the rule it applies cannot drift from
        // the two counting functions.
        FakeEditor editor;
        editor.text = c.text;
        KRServerAutosave autosave(editor, nullptr);
        autosave.start({});
        EXPECT_EQ(autosave.canPerform(), c.longEnough);
    }
}

TEST_F(KRServerAutosaveRulesTest, AContentEqualsAnotherExactlyWhenItsFingerprintDoes)
{
    // The quotes, the accented letter and the emoji make the text need escaping and a surrogate
    // pair, so a fingerprint that lost any of them would not read back as the same content.
    const QVariantMap base{{QStringLiteral("title"), QStringLiteral("T")},
                           {QStringLiteral("text"), QStringLiteral("x \"quoted\" \u00E9\U0001F44D")},
                           {QStringLiteral("summary"), QStringLiteral("")},
                           {QStringLiteral("categories"), QStringList{QStringLiteral("a")}},
                           {QStringLiteral("crosspost_services"), QStringList()},
                           {QStringLiteral("attachment_count"), 0}};
    const KRAutosaveContent reference = KRAutosaveContent::fromPayload(base, QStringLiteral("ann.example"));
    // Read back from its fingerprint, it is the same content.
    EXPECT_EQ(KRAutosaveContent::fromFingerprint(reference.fingerprint()), reference);
    // Missing keys become empty text, empty lists and 0, so the fingerprint has all seven places
    // even for an empty payload.
    EXPECT_EQ(KRAutosaveContent::fromPayload({}, QString()).fingerprint(), QStringLiteral(R"(["","","","",[],[],0])"));
    // Reading back is strict: a null text, too few places, a number inside a list, a count written
    // as text and an object all give no value instead of half-filled content.
    for (const QString& notOne : {QString(), QStringLiteral("[]"), QStringLiteral(R"(["","","","",[],[1],0])"),
                                  QStringLiteral(R"(["","","","",[],[],"0"])"), QStringLiteral("{}")})
        EXPECT_FALSE(KRAutosaveContent::fromFingerprint(notOne).has_value()) << notOne.toStdString();

    const struct
    {
        const char* name;
        QString key;
        QVariant value;
    } changes[] = {
        {"the same title", QStringLiteral("title"), QStringLiteral("T")},
        {"a null summary for an empty one", QStringLiteral("summary"), QVariant()},
        {"another title", QStringLiteral("title"), QStringLiteral("U")},
        {"one more character", QStringLiteral("text"), QStringLiteral("x \"quoted\" \u00E9\U0001F44D!")},
        {"a text as long", QStringLiteral("text"), QStringLiteral("y \"quoted\" \u00E9\U0001F44D")},
        {"another summary", QStringLiteral("summary"), QStringLiteral("s")},
        {"another category", QStringLiteral("categories"), QStringList{QStringLiteral("b")}},
        {"a service", QStringLiteral("crosspost_services"), QStringList{QStringLiteral("m")}},
        {"an attachment", QStringLiteral("attachment_count"), 1},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        QVariantMap changed = base;
        changed.insert(c.key, c.value);
        const KRAutosaveContent content = KRAutosaveContent::fromPayload(changed, QStringLiteral("ann.example"));
        // Compares two verdicts instead of naming the expected one, so equality may not call a
        // content changed when its fingerprint is the same, nor the reverse. The text of equal
        // length is there because comparing lengths would miss it.
        EXPECT_EQ(content == reference, content.fingerprint() == reference.fingerprint());
        EXPECT_EQ(content.fingerprint(), KRServerAutosave::fingerprintForPayload(changed, QStringLiteral("ann.example")));
    }
    // The blog is part of the content: the same words for another site are not the same save.
    EXPECT_NE(KRAutosaveContent::fromPayload(base, QStringLiteral("blog.example")), reference);
}

TEST_F(KRServerAutosaveRulesTest, TheFingerprintTellsEveryPartOfTheContentApart)
{
    const QVariantMap base{{QStringLiteral("title"), QStringLiteral("T")},
                           {QStringLiteral("text"), QStringLiteral("x")},
                           {QStringLiteral("summary"), QStringLiteral("")},
                           {QStringLiteral("categories"), QStringList{QStringLiteral("a")}},
                           {QStringLiteral("crosspost_services"), QStringList()},
                           {QStringLiteral("attachment_count"), 0}};
    const QString reference = KRServerAutosave::fingerprintForPayload(base, QStringLiteral("ann.example"));
    EXPECT_NE(KRServerAutosave::fingerprintForPayload(base, QStringLiteral("blog.example")), reference);
    // Changes one part at a time, so a part left out of the fingerprint fails under its own key.
    // Even a trailing space in the text counts.
    for (const auto& [key, value] : std::initializer_list<std::pair<QString, QVariant>>{
             {QStringLiteral("title"), QStringLiteral("U")},
             {QStringLiteral("text"), QStringLiteral("x ")},
             {QStringLiteral("summary"), QStringLiteral("s")},
             {QStringLiteral("categories"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
             {QStringLiteral("crosspost_services"), QStringList{QStringLiteral("m")}},
             {QStringLiteral("attachment_count"), 1}}) {
        QVariantMap changed = base;
        changed.insert(key, value);
        EXPECT_NE(KRServerAutosave::fingerprintForPayload(changed, QStringLiteral("ann.example")), reference)
            << key.toStdString();
    }
    // Parts are kept apart: moving a character from the title to the text is a change.
    QVariantMap moved = base;
    moved.insert(QStringLiteral("title"), QStringLiteral("Tx"));
    moved.insert(QStringLiteral("text"), QStringLiteral(""));
    // Run together, "T" with "x" and "Tx" with nothing would read the same; the borders between
    // the parts tell them apart.
    EXPECT_NE(KRServerAutosave::fingerprintForPayload(moved, QStringLiteral("ann.example")), reference);
}
