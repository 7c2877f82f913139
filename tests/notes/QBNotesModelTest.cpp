/*
 * Drives a QBNotesModel by hand: it edits notes, steps the test clock by the send interval, lets
 * the service refuse with 503, and then compares what the service stores with the outbox files on
 * disk. Edits the service has not taken lie in an outbox file sealed with the key, and a later
 * model for the same account reads and sends them. Destroying m_model plays the end of the
 * program, so the next model knows only what the disk, the settings, the service and the key it is
 * given tell it. The last test checks the file format alone, without a model.
 */
#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSignalSpy>

#include "notes/QBNoteLists.h"
#include "notes/QBNotesModel.h"
#include "notes/QBNotesOutboxFile.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/helpers/ShellNotifications.h"
#include "tests/notes/FakeNotesKeychain.h"
#include "tests/notes/NotesServiceTest.h"

// The notes model without any window, against the local service: what it
// lists, and that no edit is lost when the model goes (a quit, a crash), when
// the account changes, or when the service refuses.
class QBNotesModelTest : public NotesServiceTest
{
protected:
    void SetUp() override
    {
        // Has to come first, since the notebook below is added to the state and the user it
        // prepares.
        NotesServiceTest::SetUp();
        m_notebook = LocalNotes::addNotebook(state(), m_user, QStringLiteral("Notes"));
        m_ids = LocalNotes::addNotes(state(), m_notebook, 2, kDigits);
        m_keychain = std::make_shared<FakeNotesKeychain>();
        // Only a model begun with start() reads this keychain. The other tests hand the key over
        // with setSecretKey().
        m_keychain->value = QStringLiteral("qkey") + kDigits;
    }
    void TearDown() override
    {
        // The model goes while the service is still there, and the events it leaves queued are
        // delivered before the fixture is taken down.
        m_model.reset();
        QCoreApplication::processEvents();
        NotesServiceTest::TearDown();
    }

    // A model as the program makes it at start, with the notes fetched.
    QBNotesModel& loadedModel()
    {
        m_model = std::make_unique<QBNotesModel>();
        m_model->setSecretKey(kDigits);
        m_model->fetchNotes();
        // Both flags have to be clear, as further pages may still be loading in the background
        // after the fetch itself has ended. EXPECT is used because ASSERT cannot return from a
        // function that yields a reference.
        EXPECT_TRUE(waitFor([&] { return !m_model->isFetchingNotes() && !m_model->isPagingNotesInBackground(); }));
        return *m_model;
    }
    // Queues one 503 for each of the next posts to /notes. Once they are used up, the service
    // answers normally again.
    void serviceDown(int sends)
    {
        for (int i = 0; i < sends; ++i)
            service().script(QStringLiteral("POST"), QStringLiteral("/notes"),
                             ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Down.")}}, 503));
    }
    // Lists waiting files and those set aside as ".unopened", with full paths. A folder that does
    // not exist yet gives an empty list.
    static QStringList outboxFiles()
    {
        QStringList files;
        const QString folder = QBNotesOutboxFile::folderPath();
        for (const QString& name : QDir(folder).entryList(
                 {QStringLiteral("Outbox-*.outbox"), QStringLiteral("Outbox-*.unopened")}, QDir::Files))
            files << folder + QLatin1Char('/') + name;
        return files;
    }
    // Waits until the account's file holds `text` (read with the key), and
    // checks that its bytes do not.
    bool waitForSavedText(const QString& text)
    {
        return waitFor([&] {
            const QStringList files = outboxFiles();
            // A missing, locked or half-written file is no failure here, just a reason to try
            // again until waitFor gives up.
            if (files.isEmpty())
                return false;
            // Looks at the first file only, so it suits tests in which one account has saved
            // edits.
            QFile file(files.first());
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const QByteArray data = file.readAll();
            // Checked on every round of the wait, so clear text in an earlier state of the file is
            // noticed too.
            EXPECT_FALSE(data.contains(text.toUtf8()));
            QList<QBNotesOutboxFile::Entry> entries;
            if (QBNotesOutboxFile::decode(data, m_user, kDigits, &entries) != QBNotesOutboxFile::LoadStatus::Loaded)
                return false;
            return std::any_of(entries.cbegin(), entries.cend(),
                               [&](const QBNotesOutboxFile::Entry& entry) { return entry.note.text == text; });
        });
    }
    // Goes by position in the model's list, so the same index can mean another note once the list
    // has changed.
    QBNote note(int index) const { return m_model->allNotes().at(index); }
    bool waitUntilSent()
    {
        return waitFor([&] {
            env().clock().advance(QBNotesModel::kSendIntervalMs);
            return !m_model->hasUnsentNotes();
        });
    }

    qint64 m_notebook = 0;
    QList<qint64> m_ids;
    std::shared_ptr<FakeNotesKeychain> m_keychain;
    std::unique_ptr<QBNotesModel> m_model;
};

TEST_F(QBNotesModelTest, EditsTheServiceDidNotTakeAreSentByTheNextRunWithoutAWindow)
{
    loadedModel();
    // One refusal for each of the two edits below. The next run then meets a working service.
    serviceDown(2);
    m_model->editNote(note(0), QStringLiteral("Note 1, first thoughts"));
    // The new note goes to the front: the edited one moves from index 0 to 1, which is why the
    // next edit again uses note(0).
    m_model->startNewNote();
    ASSERT_EQ(m_model->allNotes().size(), 3);
    m_model->editNote(note(0), QStringLiteral("A new note"));
    env().clock().advance(QBNotesModel::kSendIntervalMs);
    ASSERT_TRUE(waitFor([&] { return !m_model->failureText(note(1)).isEmpty() && !m_model->failureText(note(0)).isEmpty(); }));
    // Unsent does not mean lost: the service refused both edits, but the outbox carries them over
    // to the next run.
    EXPECT_FALSE(m_model->wouldLoseUnsentNotes());

    // The program goes; nothing of the notes' text lies on disk in the clear.
    ASSERT_TRUE(waitForSavedText(QStringLiteral("Note 1, first thoughts")));
    ASSERT_TRUE(waitForSavedText(QStringLiteral("A new note")));
    // Reset before the next model is made. Assigning a new one directly would construct it while
    // the old one still existed, and both would work on the same file.
    m_model.reset();
    // One file for the account holds both edits.
    ASSERT_EQ(outboxFiles().size(), 1);
    QFile file(outboxFiles().first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    for (const char* words : {"first thoughts", "A new note", "Note 1"})
        EXPECT_FALSE(saved.contains(words)) << words;
    // Qt reports the current user's rights beside the owner's, so both pairs are taken out.
    // Anything left would be an execute bit or access for group or others.
    EXPECT_EQ(file.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());

    // The next run, before any window: the key from the keychain, then both sends.
    const int before = int(noteSends().size());
    // The refused posts are in noteSends() too, so the two new ones are counted from here.
    m_model = std::make_unique<QBNotesModel>();
    m_model->start(m_keychain);
    ASSERT_TRUE(waitFor([&] { return noteSends().size() >= before + 2 && !m_model->hasUnsentNotes(); }));
    const QList<LocalNotes::Note> stored = LocalNotes::notes(state(), m_notebook);
    // Two notes from SetUp and one new. Had the new note been posted and accepted twice, there
    // would be four.
    ASSERT_EQ(stored.size(), 3) << "the new note is made once";
    QStringList texts;
    for (const LocalNotes::Note& kept : stored)
        texts << NoteCipher::open(kept.contentText, kDigits).value_or(QString());
    EXPECT_TRUE(texts.contains(QStringLiteral("Note 1, first thoughts"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("A new note"))) << texts.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(waitFor([&] { return outboxFiles().isEmpty(); })) << "nothing waits any more";
}

TEST_F(QBNotesModelTest, SavedEditsUnderAnotherKeyAreKeptAsideNotOverwritten)
{
    loadedModel();
    serviceDown(1);
    m_model->editNote(note(0), QStringLiteral("sealed under the first key"));
    env().clock().advance(QBNotesModel::kSendIntervalMs);
    ASSERT_TRUE(waitFor([&] { return !m_model->failureText(note(0)).isEmpty(); }));
    ASSERT_TRUE(waitForSavedText(QStringLiteral("sealed under the first key")));
    m_model.reset();
    const QStringList files = outboxFiles();
    ASSERT_EQ(files.size(), 1);

    // A run with another key cannot open them, sends nothing of them, and
    // leaves them for the key that opens them.
    m_model = std::make_unique<QBNotesModel>();
    // With the key known, the model tries the saved file, cannot open it and renames it to end in
    // ".unopened".
    m_model->setSecretKey(kOtherDigits);
    ASSERT_TRUE(waitFor([&] { return outboxFiles().size() == 1 && outboxFiles().first().endsWith(QStringLiteral(".unopened")); }));
    // The edits set aside do not count as unsent in this model, yet the sign-out question below
    // still has to take them into account.
    EXPECT_FALSE(m_model->hasUnsentNotes());
    QList<QBNotesOutboxFile::Entry> entries;
    QFile aside(outboxFiles().first());
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The renamed file keeps its sealed content, so the first key still opens it.
    EXPECT_EQ(QBNotesOutboxFile::decode(aside.readAll(), m_user, kDigits, &entries), QBNotesOutboxFile::LoadStatus::Loaded);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().note.text, QStringLiteral("sealed under the first key"));
    // Signing out, asked first, counts them too.
    env().alerts().answerNext(Alerts::kSecondButton);
    // Stays empty until the callback runs, which tells an answer of no from no answer yet.
    std::optional<bool> proceed;
    m_model->confirmAccountChange(KRAccountChange::SignOut, [&](bool answer) { proceed = answer; });
    ASSERT_TRUE(waitFor([&] { return proceed.has_value(); }));
    // The second button declines, so the account change must not go on.
    EXPECT_FALSE(*proceed);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Sign Out Without Sending Your Notes?"));
}

TEST_F(QBNotesModelTest, AnAccountThatLeftSendsItsEditsWhenItComesBack)
{
    const QString bob = QStringLiteral("bob_") + m_user;
    signIn(bob, QStringLiteral("bob-token-") + m_user);
    LocalNotes::addNotebook(state(), bob, QStringLiteral("Bob's"));
    // Signing bob in may have changed the current account, so ann's is set again before the model
    // reads it.
    UserDefaults::standard().setObject(m_user, SettingsKeys::CurrentUsername);
    loadedModel();
    ASSERT_EQ(m_model->username(), m_user);
    // More refusals than the one awaited below, because the edit may be tried again while the
    // switch is being asked. What remains is cleared before ann returns.
    serviceDown(3);
    m_model->editNote(note(0), QStringLiteral("Note 1 for ann"));
    env().clock().advance(QBNotesModel::kSendIntervalMs);
    ASSERT_TRUE(waitFor([&] { return !m_model->failureText(note(0)).isEmpty(); }));

    // The switch, asked and confirmed: the edit stays with ann's account.
    env().alerts().answerNext(Alerts::kFirstButton);
    std::optional<bool> proceed;
    m_model->confirmAccountChange(KRAccountChange::SwitchAccount, [&](bool answer) { proceed = answer; });
    ASSERT_TRUE(waitFor([&] { return proceed.has_value(); }));
    ASSERT_TRUE(*proceed);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Switch Accounts Without Sending Your Notes?"));
    EXPECT_TRUE(env().alerts().last().message.contains(QStringLiteral("@") + m_user));
    UserDefaults::standard().setObject(bob, SettingsKeys::CurrentUsername);
    // The setting changes at once, but the model lets go of the old account only after some time,
    // so the clock has to move inside the wait.
    ASSERT_TRUE(waitFor([&] {
        env().clock().advance(QBNotesModel::kSendIntervalMs);
        return m_model->username() == bob;
    }));
    EXPECT_FALSE(m_model->hasUnsentNotes()) << "bob has none";
    EXPECT_TRUE(m_model->allNotes().isEmpty());
    // Bob gets the same key, so a wrong key cannot be the reason why ann's edit stays back.
    m_model->setSecretKey(kDigits);
    // Twenty send intervals give a misdirected edit ample chance to go out under bob's token.
    for (int i = 0; i < 20; ++i)
        env().clock().advance(QBNotesModel::kSendIntervalMs);
    QCoreApplication::processEvents();
    for (const RecordedRequest& send : noteSends())
        EXPECT_FALSE(send.header("authorization").contains("bob")) << "ann's edit never goes as bob's";

    // Back to ann: the edit goes, under ann's token.
    service().clearScripts();
    UserDefaults::standard().setObject(m_user, SettingsKeys::CurrentUsername);
    ASSERT_TRUE(waitFor([&] { return m_model->username() == m_user; }));
    // The key is given again after the switch back. With it the model can open ann's saved file
    // and send what is in it.
    m_model->setSecretKey(kDigits);
    ASSERT_TRUE(waitFor([&] {
        // The note listed first is also the first id the service made, so this reads the one
        // edited above.
        return NoteCipher::open(LocalNotes::note(state(), m_ids.first())->contentText, kDigits)
               == QStringLiteral("Note 1 for ann");
    }));
    EXPECT_EQ(noteSends().last().header("authorization"), QByteArray("Token ") + m_token.toUtf8());
}

TEST_F(QBNotesModelTest, TheSignOutQuestionWaitsForNothingWhenEverythingArrived)
{
    loadedModel();
    m_model->editNote(note(0), QStringLiteral("Note 1 sent"));
    std::optional<bool> proceed;
    // The clock has not moved since the edit, so asking is what sends it. With everything
    // delivered the answer is yes, and no question is shown.
    m_model->confirmAccountChange(KRAccountChange::SignOut, [&](bool answer) { proceed = answer; });
    ASSERT_TRUE(waitFor([&] { return proceed.has_value(); }));
    EXPECT_TRUE(*proceed);
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    EXPECT_EQ(sentText(noteSends().last()), QStringLiteral("Note 1 sent"));

    // Signed out (asked first), every account's saved edits go with the cache.
    serviceDown(1);
    m_model->editNote(note(0), QStringLiteral("Note 1 unsent"));
    env().clock().advance(QBNotesModel::kSendIntervalMs);
    ASSERT_TRUE(waitForSavedText(QStringLiteral("Note 1 unsent")));
    m_model.reset();
    ASSERT_FALSE(outboxFiles().isEmpty());
    // Needs no model: it clears the saved files from the disk by itself.
    QBNotesModel::forgetSavedEdits();
    EXPECT_TRUE(outboxFiles().isEmpty());
}

TEST_F(QBNotesModelTest, ASignOutAnsweredSignOutLeavesNoEditBehind)
{
    loadedModel();
    serviceDown(1);
    m_model->editNote(note(0), QStringLiteral("Note 1 unsent"));
    env().clock().advance(QBNotesModel::kSendIntervalMs);
    ASSERT_TRUE(waitForSavedText(QStringLiteral("Note 1 unsent")));
    ASSERT_TRUE(waitFor([&] { return !m_model->failureText(note(0)).isEmpty(); }));
    // Counted after the refusal has arrived, so a later post of any kind would change the number.
    const qsizetype sends = noteSends().size();

    // The user answered Sign Out: the edits go with the cache while the model
    // still holds them, and the account's leaving neither saves nor sends them.
    m_model->forgetEdits();
    KRSettings::removeAccount(KRAccount(m_user));
    ASSERT_TRUE(waitFor([&] {
        env().clock().advance(QBNotesModel::kSendIntervalMs);
        return m_model->username() != m_user;
    }));
    // Goes past the leave timeout five times, so that a save or send still waiting on a timer
    // would happen before the checks.
    for (int i = 0; i < 5; ++i) {
        env().clock().advance(QBNotesModel::kLeaveTimeoutMs);
        QCoreApplication::processEvents();
    }
    std::optional<bool> quit;
    // A quit answered yes without an alert shows that the model no longer holds an edit to ask
    // about.
    m_model->confirmQuit([&](bool answer) { quit = answer; });
    ASSERT_TRUE(waitFor([&] { return quit.has_value(); }));
    EXPECT_TRUE(*quit);
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    EXPECT_TRUE(outboxFiles().isEmpty());
    EXPECT_EQ(noteSends().size(), sends);
}

TEST_F(QBNotesModelTest, AnOutboxFileReadsBackOnlyWithItsKeyAndAccount)
{
    // An edit of a note the service knows, with an id, a failure text and a creation time whose
    // 123 ms have to survive.
    QBNotesOutboxFile::Entry edit;
    edit.note.noteID = 42;
    edit.note.notebookID = 7;
    edit.note.text = QStringLiteral("Grüße, with a\nsecond line");
    edit.note.isEncrypted = true;
    edit.note.createdAt = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    edit.failureText = QStringLiteral("Down.");
    // A note made here that was never sent: it has no service id and its text is empty.
    QBNotesOutboxFile::Entry made;
    made.note.notebookID = 7;
    made.note.text = QStringLiteral("");
    made.note.isEncrypted = true;
    const QByteArray data = QBNotesOutboxFile::encode({edit, made}, m_user, kDigits);
    ASSERT_FALSE(data.isEmpty());
    EXPECT_FALSE(data.contains("second line")) << "sealed";

    struct Case
    {
        const char* name;
        QByteArray data;
        QString username;
        QString key;
        QBNotesOutboxFile::LoadStatus status;
    };
    QByteArray damaged = data;
    const qsizetype middle = damaged.size() / 2;
    // Puts 'A' in the middle, or 'B' if an 'A' was there already, so the byte is certain to
    // change.
    damaged[middle] = damaged.at(middle) == 'A' ? 'B' : 'A';
    // The two failures differ. Unopened means the sealed part did not open, by a wrong key or by
    // damage, and the model keeps such a file aside. Unreadable means the data is no outbox file
    // for this account, as with bob's name or foreign JSON.
    const Case cases[] = {
        {"its own", data, m_user, kDigits, QBNotesOutboxFile::LoadStatus::Loaded},
        {"another key", data, m_user, kOtherDigits, QBNotesOutboxFile::LoadStatus::Unopened},
        {"another account", data, QStringLiteral("bob"), kDigits, QBNotesOutboxFile::LoadStatus::Unreadable},
        {"damaged", damaged, m_user, kDigits, QBNotesOutboxFile::LoadStatus::Unopened},
        {"not a file of ours", QByteArrayLiteral("{\"notes\": []}"), m_user, kDigits,
         QBNotesOutboxFile::LoadStatus::Unreadable},
        {"without a key", QBNotesOutboxFile::encode({edit}, m_user, QString()), m_user, kDigits,
         QBNotesOutboxFile::LoadStatus::Unreadable},
    };
    for (const Case& c : cases) {
        QList<QBNotesOutboxFile::Entry> entries;
        EXPECT_EQ(QBNotesOutboxFile::decode(c.data, c.username, c.key, &entries), c.status) << c.name;
        // Entries come back exactly when the status is Loaded. A failed read leaves the list
        // empty, never half filled.
        EXPECT_EQ(entries.isEmpty(), c.status != QBNotesOutboxFile::LoadStatus::Loaded) << c.name;
    }
    QList<QBNotesOutboxFile::Entry> entries;
    ASSERT_EQ(QBNotesOutboxFile::decode(data, m_user, kDigits, &entries), QBNotesOutboxFile::LoadStatus::Loaded);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).note.noteID, 42);
    EXPECT_EQ(entries.at(0).note.notebookID, 7);
    EXPECT_EQ(entries.at(0).note.text, edit.note.text);
    EXPECT_EQ(entries.at(0).note.createdAt, edit.note.createdAt);
    EXPECT_EQ(entries.at(0).failureText, QStringLiteral("Down."));
    // The missing id has to stay missing, since it marks a note the service has yet to create.
    EXPECT_FALSE(entries.at(1).note.noteID);
    EXPECT_NE(entries.at(1).note.localID, 0u) << "a note made here gets an identity of this run";
    // A name the service gave never becomes a path.
    const QString path = QBNotesOutboxFile::pathForUsername(QStringLiteral("../../etc/passwd"));
    // Slashes and dots in the name do not lead out of the folder, and the name does not appear in
    // the path as it was given.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QBNotesOutboxFile::folderPath());
    EXPECT_FALSE(path.contains(QStringLiteral("passwd")));
}
