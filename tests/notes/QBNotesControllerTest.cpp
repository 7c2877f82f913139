/*
 * Drives the notes pane as a user would, against a local service with scripted answers, a fake
 * keychain, recorded alerts and a clock the tests move by hand. A test fills the service and the
 * cache first, then opens the pane, which starts fetching at once, and afterwards compares four
 * places: the pane's lists, the cache, the requests received and what the service holds. Gates
 * hold an answer back until the test opens them, which fixes the order in which a send, a page and
 * a click meet. Because time stands still between advances, a send or a retry that hangs on a
 * timer happens only when a test moves the clock.
 */
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "notes/QBAudioNoteController.h"
#include "notes/QBNoteLists.h"
#include "notes/QBNotesController.h"
#include "notes/QBNotesDatabase.h"
#include "notes/QBNotesListModel.h"
#include "notes/QBNotesOutboxFile.h"
#include "notes/QBNotesTextView.h"
#include "platform/AppFolders.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRAccount.h"
#include "shell/accounts/KRSettings.h"
#include "shell/helpers/ShellNotifications.h"
#include "testing/AudioProbe.h"
#include "testing/DemoData.h"
#include "tests/notes/FakeNotesKeychain.h"
#include "tests/notes/NotesServiceTest.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScriptedSavePanel.h"
#include "timeline/KRMenuCell.h"
#include "timeline/KRSectionPanes.h"
#include "timeline/KRSections.h"
#include "timeline/KRTimelineController.h"
#include "timeline/QBProgressSpinner.h"

namespace {

// A dictation that the test ends by hand.
class FakeRecorder : public QBAudioNoteRecorder
{
public:
    // The completion is the pane's way to hear of the end. Keeping it lets a test choose the
    // moment and the outcome, with no microphone or service involved.
    explicit FakeRecorder(Completion completion) : m_completion(std::move(completion)) {}
    void beginSheetForWindow(QWidget* window) override { sheetWindow = window; }
    bool isProcessing() const override { return false; }
    // A cancelled dictation reports no note, no transcript and no error, which sets it apart from
    // a failure.
    void cancel() override { finish(std::nullopt, QString(), QString()); }
    void finish(const std::optional<QBNote>& note, const QString& transcript, const QString& error)
    {
        m_completion(note, transcript, error);
    }
    // Becomes null when the window is deleted, so a test that compares it does not read a dead
    // pointer.
    QPointer<QWidget> sheetWindow;

private:
    Completion m_completion;
};

} // namespace

// Builds the pane on demand, so that a test can prepare notes, cache and scripted answers before
// the first request goes out. The window owns the pane; resetting the window destroys both, and
// the next call of pane() starts a new one over the same keychain, cache and service, as a second
// run of the program would.
class QBNotesControllerTest : public NotesServiceTest
{
protected:
    // The keychain holds the key in the form with the "qkey" prefix, while the pane's secretKey()
    // and the ciphers work with the bare digits. Notebook A is added first, and the tests count on
    // the pane opening with it; those about notebook B switch to it.
    void SetUp() override
    {
        NotesServiceTest::SetUp();
        m_keychain = std::make_shared<FakeNotesKeychain>();
        m_keychain->value = QStringLiteral("qkey") + kDigits;
        m_notebookA = LocalNotes::addNotebook(state(), m_user, QStringLiteral("Notes"));
        m_notebookB = LocalNotes::addNotebook(state(), m_user, QStringLiteral("Ideas"));
    }
    // The window and its pane go first, and the events they leave behind are handled while the
    // service and the test environment are still there. Only then may the base class take those
    // down.
    void TearDown() override
    {
        m_window.reset();
        QCoreApplication::processEvents();
        NotesServiceTest::TearDown();
    }

    // Creates the window and pane on the first call and returns the same pane afterwards. m_pane
    // turns null when the window is destroyed, and that is what makes the next call build anew.
    // Scripts for the first requests must be in place before this is called.
    QBNotesController& pane()
    {
        if (!m_pane) {
            m_window = std::make_unique<QWidget>();
            m_window->resize(900, 600);
            auto* layout = new QVBoxLayout(m_window.get());
            QBNotesController::Services services;
            services.keychain = m_keychain;
            // With real recorders the factory stays unset, and the pane then makes a
            // QBAudioNoteController itself.
            if (!m_realRecorders)
            services.makeAudioRecorder = [this](qint64 notebookID, const QString& key,
                                                QBAudioNoteRecorder::Completion completion) {
                // The notebook, the key and the recorder are noted at the same index in three
                // lists, so a test can check what the pane passed for each dictation.
                auto* recorder = new FakeRecorder(std::move(completion));
                m_recorders << recorder;
                m_recorderNotebooks << notebookID;
                m_recorderKeys << key;
                return recorder;
            };
            m_pane = new QBNotesController(services);
            // The layout makes the pane a child of the window, which then deletes it.
            layout->addWidget(m_pane);
            m_window->show();
        }
        return *m_pane;
    }
    // Opens the pane and waits until its fetch came to its last page.
    QBNotesController& loadedPane()
    {
        pane();
        EXPECT_TRUE(waitForFetch());
        return *m_pane;
    }
    // A fetch has two stages with a flag each: one until the first page is shown, the other while
    // later pages come in the background. Looking at the first alone would end the wait with a
    // notebook of 250 notes only partly read.
    bool waitForFetch()
    {
        return waitFor([&] { return !m_pane->isFetchingNotes() && !m_pane->isPagingNotesInBackground(); });
    }

    // Gives the offsets in the order the pane asked for them and checks on the way that each
    // request wanted 100 notes. A request is counted when the service receives it, even if a gate
    // still holds its answer.
    QList<int> pageOffsets(qint64 notebookID)
    {
        QList<int> offsets;
        for (const RecordedRequest& request :
             service().requests(QStringLiteral("GET"), QStringLiteral("/notes/notebooks/%1").arg(notebookID))) {
            EXPECT_EQ(request.queryValue(QStringLiteral("count")), QStringLiteral("100"));
            offsets << request.queryValue(QStringLiteral("offset")).toInt();
        }
        return offsets;
    }
    // Notes that the cache holds, as a fresh handle reads them.
    static QList<QBNote> cached(qint64 notebookID)
    {
        QBNotesDatabase cache;
        return cache.notesWithNotebookID(notebookID);
    }
    static void cache(const QBNote& note)
    {
        QBNotesDatabase cache;
        ASSERT_TRUE(cache.saveNote(note));
    }
    // Marked encrypted, though the text is the readable one: the cache holds opened texts. The
    // date is a fixed one, 1000 seconds after the epoch, so the row does not depend on the clock.
    static QBNote cachedNote(qint64 id, qint64 notebookID, const QString& text)
    {
        QBNote note;
        note.noteID = id;
        note.notebookID = notebookID;
        note.text = text;
        note.isEncrypted = true;
        note.updatedAt = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
        return note;
    }
    // Finds the row in the list as shown, after the search filter, by the exact text. The result
    // is -1 when no row has it, so it must be checked before it goes to selectRow().
    qsizetype rowOfText(const QString& text) const
    {
        const QList<QBNote>& notes = m_pane->currentNotes();
        for (qsizetype i = 0; i < notes.size(); ++i) {
            if (notes.at(i).text == text)
                return i;
        }
        return -1;
    }
    // Inserts at the end through the text view itself, so the pane learns of the change as it does
    // when a person types. The text goes to the note shown at that moment; a note has to be
    // selected first.
    void type(const QString& text)
    {
        m_pane->detailTextView()->moveCursor(QTextCursor::End);
        m_pane->detailTextView()->insertPlainText(text);
    }
    // The service counts a request before the pane has handled its answer, and a held one before
    // there is an answer. Waiting for the progress sign to go as well means that the checks that
    // follow see the pane after the answer.
    bool waitForSends(int count)
    {
        return waitFor([&] { return noteSends().size() >= count && !m_pane->isShowingNotesProgress(); });
    }
    void editRacingAPage(bool pageFirst);

    // Shared with the pane, so a test can set the stored key beforehand and read afterwards
    // whether the pane replaced it.
    std::shared_ptr<FakeNotesKeychain> m_keychain;
    qint64 m_notebookA = 0;
    qint64 m_notebookB = 0;
    // Owns the pane. Resetting it stands for closing the window or ending the program.
    std::unique_ptr<QWidget> m_window;
    QPointer<QBNotesController> m_pane;
    QList<QPointer<FakeRecorder>> m_recorders;
    // The pane records for real, from the test's microphone.
    bool m_realRecorders = false;
    // Filled by the factory in pane() only, each entry at the index of its recorder in
    // m_recorders.
    QList<qint64> m_recorderNotebooks;
    QStringList m_recorderKeys;
};

TEST_F(QBNotesControllerTest, TheMainWindowCanHostThePane)
{
    // The question is answered from the class's meta-object alone, without a pane being built. An
    // empty list means that the main window misses nothing in it.
    EXPECT_TRUE(KRSectionPanes::faultsOf(int(KRSectionKind::Notes), QBNotesController::staticMetaObject).isEmpty());
}

// Walks a fetch of three pages and stops it before the third. The point is the order: cached notes
// show together with the first page, and a cached note that the service did not list may be
// deleted only once the last page proves that it is gone.
TEST_F(QBNotesControllerTest, ShowsTheCacheThenPagesAndRemovesStaleNotesOnlyAfterTheLastPage)
{
    // 250 notes in pages of 100 make three requests, at offsets 0, 100 and 200.
    const QList<qint64> ids = LocalNotes::addNotes(state(), m_notebookA, 250, kDigits);
    LocalNotes::addNotes(state(), m_notebookB, 3, kDigits);
    // The cache knows one note the service still has and one it no longer has.
    cache(cachedNote(99999, m_notebookA, QStringLiteral("deleted elsewhere")));
    cache(cachedNote(ids.at(120), m_notebookA, QStringLiteral("Note 121")));
    auto lastPage = std::make_shared<AnswerGate>();
    const QString path = QStringLiteral("/notes/notebooks/%1").arg(m_notebookA);
    // Scripted answers are used up in the order they were added. Two go through a gate that is
    // open from the start and pass at once, so that the third request is the one held.
    auto open = std::make_shared<AnswerGate>();
    open->open();
    service().script(QStringLiteral("GET"), path, ScriptedAnswer::held(open));
    service().script(QStringLiteral("GET"), path, ScriptedAnswer::held(open));
    service().script(QStringLiteral("GET"), path, ScriptedAnswer::held(lastPage));

    pane();
    ASSERT_TRUE(waitFor([&] { return pageOffsets(m_notebookA).size() == 3; }));
    // The first page is merged into the cache's notes; the later pages wait for the last.
    ASSERT_TRUE(waitFor([&] { return m_pane->allNotes().size() == 102; }));
    // 102 notes are the 100 of the first page and the two cached ones. Note 121 belongs to the
    // second page, so until the end only its cached copy is listed. Both cached notes come after
    // the page, hence the stale one at index 100 or later.
    EXPECT_EQ(m_pane->allNotes().first().text, QStringLiteral("Note 1"));
    EXPECT_GE(QBNoteLists::indexOfNoteID(m_pane->allNotes(), 99999), 100);
    EXPECT_EQ(QBNoteLists::indexOfNoteID(cached(m_notebookA), 99999) >= 0, true) << "nothing deleted before the last page";
    EXPECT_TRUE(m_pane->isPagingNotesInBackground());
    EXPECT_FALSE(m_pane->isFetchingNotes());

    lastPage->open();
    ASSERT_TRUE(waitForFetch());
    EXPECT_EQ(pageOffsets(m_notebookA), (QList<int>{0, 100, 200}));
    ASSERT_EQ(m_pane->allNotes().size(), 250);
    // Index 120 is note 121. Its cached copy has moved to the place the service gives it and is
    // not listed a second time, or the count would be 251.
    EXPECT_EQ(m_pane->allNotes().at(120).text, QStringLiteral("Note 121"));
    EXPECT_EQ(m_pane->allNotes().last().text, QStringLiteral("Note 250"));
    const QList<QBNote> rows = cached(m_notebookA);
    EXPECT_EQ(rows.size(), 250);
    EXPECT_EQ(QBNoteLists::indexOfNoteID(rows, 99999), -1);
    EXPECT_EQ(m_pane->notebooks().size(), 2);
    EXPECT_EQ(m_pane->notebooksPopup()->currentText(), QStringLiteral("Notes"));
}

// A page still on its way when the user picks another notebook belongs to a list that is no longer
// shown. It must not be mixed into the new list, lead to a request for the third page, or count as
// the complete list from which stale notes are worked out.
TEST_F(QBNotesControllerTest, ANotebookChosenMidFetchDropsTheOldPagesAndDeletesNothing)
{
    // A dropped page leaves no trace in the pane, so the log line is what tells the test that the
    // page arrived. The category's debug output is switched on for this, and the rules, which hold
    // for the whole process, are cleared at the end.
    QLoggingCategory::setFilterRules(QStringLiteral("quillby.notes.fetch.debug=true"));
    LocalNotes::addNotes(state(), m_notebookA, 250, kDigits);
    LocalNotes::addNotes(state(), m_notebookB, 2, kDigits);
    cache(cachedNote(99999, m_notebookA, QStringLiteral("stale")));
    const QString path = QStringLiteral("/notes/notebooks/%1").arg(m_notebookA);
    auto open = std::make_shared<AnswerGate>();
    open->open();
    auto secondPage = std::make_shared<AnswerGate>();
    service().script(QStringLiteral("GET"), path, ScriptedAnswer::held(open));
    service().script(QStringLiteral("GET"), path, ScriptedAnswer::held(secondPage));

    pane();
    ASSERT_TRUE(waitFor([&] { return pageOffsets(m_notebookA).size() == 2; }));
    // The switch happens while the second page of notebook A is held. The wait that follows is for
    // notebook B's own fetch, which the held answer must not block.
    m_pane->currentNotebookChanged(m_notebookB);
    ASSERT_TRUE(waitForFetch());
    EXPECT_EQ(m_pane->currentNotebook()->notebookID, m_notebookB);
    EXPECT_EQ(UserDefaults::standard().objectForKey(SettingsKeys::CurrentNotebookID).toLongLong(), m_notebookB);

    // Listening starts before the gate opens, as the line could otherwise be written before there
    // is a listener.
    LogCapture log("quillby.notes.fetch");
    secondPage->open();
    ASSERT_TRUE(waitFor([&] { return log.hasLineContaining(QStringLiteral("Dropped a page of notes")); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(pageOffsets(m_notebookA), (QList<int>{0, 100})) << "the old fetch asks for nothing more";
    EXPECT_EQ(m_pane->allNotes().size(), 2);
    // The two notes are those of notebook B, so the 100 already read from notebook A have left the
    // list too.
    EXPECT_EQ(m_pane->allNotes().first().notebookID, m_notebookB);
    EXPECT_GE(QBNoteLists::indexOfNoteID(cached(m_notebookA), 99999), 0) << "the old fetch deletes nothing";
    QLoggingCategory::setFilterRules(QString());
}

// Covers the two ways an edit leaves the pane: the send timer, and choosing another note before
// the timer is due. What goes out is sealed, while the cache keeps the readable text.
TEST_F(QBNotesControllerTest, TypingSendsCipherTextWithinThreeSecondsAndLeavingSendsItOnce)
{
    LocalNotes::addNotes(state(), m_notebookA, 2, kDigits);
    loadedPane();
    m_pane->selectRow(0);
    ASSERT_EQ(m_pane->detailTextView()->toPlainText(), QStringLiteral("Note 1"));
    type(QStringLiteral(" is longer — ✓"));
    // One millisecond short of the interval nothing may have been sent; the next advance, of that
    // one millisecond, must send. The pair fixes the interval from both sides.
    env().clock().advance(QBNotesController::kSendIntervalMs - 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(noteSends().isEmpty());
    env().clock().advance(1);
    ASSERT_TRUE(waitForSends(1));
    const RecordedRequest first = noteSends().at(0);
    EXPECT_EQ(formValue(first, "is_encrypted"), QStringLiteral("1"));
    EXPECT_EQ(NoteCipher::open(formValue(first, "text"), kDigits), QStringLiteral("Note 1 is longer — ✓"));
    EXPECT_EQ(formValue(first, "notebook_id"), QString::number(m_notebookA));
    EXPECT_EQ(first.header("authorization"), QByteArray("Token ") + m_token.toUtf8());
    const QList<QBNote> rows = cached(m_notebookA);
    // The row is looked up by id, as the order of the cache's rows is not what is checked here.
    EXPECT_EQ(rows.at(QBNoteLists::indexOfNoteID(rows, m_pane->selectedNote()->noteID)).text,
              QStringLiteral("Note 1 is longer — ✓"));

    // Another note shown sooner than the timer: the edit goes first, once.
    type(QStringLiteral("!"));
    m_pane->selectRow(1);
    ASSERT_TRUE(waitForSends(2));
    EXPECT_EQ(sentText(noteSends().at(1)), QStringLiteral("Note 1 is longer — ✓!"));
    EXPECT_EQ(m_pane->detailTextView()->toPlainText(), QStringLiteral("Note 2"));
    // The edit went when the row changed. A full interval later the timer must not send it again,
    // so the count stays at two.
    env().clock().advance(QBNotesController::kSendIntervalMs);
    QCoreApplication::processEvents();
    EXPECT_EQ(noteSends().size(), 2);

    // Undo stays inside the note shown.
    m_pane->detailTextView()->undo();
    // Showing a note has to start a new undo history. Otherwise undo would bring the text of Note
    // 1 into Note 2, and the next send would store it there.
    EXPECT_EQ(m_pane->detailTextView()->toPlainText(), QStringLiteral("Note 2"));
}

// An edit belongs to the account it was typed under. On a switch the pane has to send it with the
// old token first and only then drop its lists and read those of the new account.
TEST_F(QBNotesControllerTest, SwitchingAccountsSendsUnderTheFirstTokenThenReloadsForTheSecond)
{
    const QString other = QStringLiteral("bob_") + m_user;
    signIn(other, QStringLiteral("bob-token"));
    LocalNotes::addNotebook(state(), other, QStringLiteral("Bob's notes"));
    LocalNotes::addNotes(state(), m_notebookA, 3, kDigits);
    loadedPane();
    m_pane->selectRow(0);
    type(QStringLiteral(" (edited)"));

    // The setting already names the second account when the pane hears of the switch. A pane that
    // looked up the user or token at the moment of sending would send the edit under the wrong
    // account.
    UserDefaults::standard().setObject(other, SettingsKeys::CurrentUsername);
    NotificationCenter::defaultCenter().post(ShellNotifications::SwitchAccount, nullptr,
                                             {{ShellNotifications::KeyUsername, other}});
    ASSERT_TRUE(waitFor([&] { return m_pane->username() == other; }));
    // No time was advanced, so this send comes from the switch and not from the timer.
    ASSERT_EQ(noteSends().size(), 1);
    EXPECT_EQ(noteSends().at(0).header("authorization"), QByteArray("Token ") + m_token.toUtf8());
    EXPECT_EQ(sentText(noteSends().at(0)), QStringLiteral("Note 1 (edited)"));

    ASSERT_TRUE(waitFor([&] { return m_pane->notebooks().size() == 1; }));
    ASSERT_TRUE(waitForFetch());
    EXPECT_EQ(m_pane->notebooks().first().name, QStringLiteral("Bob's notes"));
    // The second account's notebook is empty. Notes left over here would be those of the first
    // account.
    EXPECT_TRUE(m_pane->allNotes().isEmpty());
    EXPECT_TRUE(m_pane->currentNotes().isEmpty());
    EXPECT_FALSE(m_pane->selectedNote());
    EXPECT_FALSE(m_pane->secretKey().isEmpty()) << "the key was looked up again";
    // Goes through each request of the test, not only the last: those with the second account's
    // token may read notes, but none may be a POST.
    for (const RecordedRequest& request : service().requests()) {
        if (request.path.startsWith(QStringLiteral("/notes")) && request.header("authorization").contains("bob")) {
            EXPECT_NE(request.method, QStringLiteral("POST")) << "no edit went under the second account";
        }
    }
}

// The service still has "Note 1" while the pane has the longer text it could not send. A refetch
// therefore brings an older text for the same id, which must not replace the edit in the lists, in
// the text view or in what is sent later.
TEST_F(QBNotesControllerTest, AnUnsentEditKeepsItsTextThroughARefetchAndIsMarked)
{
    LocalNotes::addNotes(state(), m_notebookA, 2, kDigits);
    loadedPane();
    m_pane->selectRow(0);
    // One scripted answer fails one send. The retry at the end finds no script left and gets the
    // service's ordinary answer.
    service().script(QStringLiteral("POST"), QStringLiteral("/notes"),
                     ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Server trouble.")}}, 500));
    type(QStringLiteral(" — mine"));
    env().clock().advance(QBNotesController::kSendIntervalMs);
    ASSERT_TRUE(waitFor([&] { return !m_pane->failureText(*m_pane->selectedNote()).isEmpty(); }));
    EXPECT_EQ(m_pane->failureText(*m_pane->selectedNote()), QStringLiteral("Server trouble."));
    EXPECT_EQ(m_pane->currentNotes().first().text, QStringLiteral("Note 1 — mine"));
    const QModelIndex row = m_pane->tableView()->model()->index(0, 0);
    // The same reason reaches the user in two ways, as data of the list row and in the line by the
    // text, and both go once the note is sent.
    EXPECT_EQ(row.data(QBNotesListModel::UnsentRole).toString(), QStringLiteral("Server trouble."));
    EXPECT_FALSE(m_pane->unsentField()->isHidden());

    m_pane->fetchNotes();
    ASSERT_TRUE(waitForFetch());
    EXPECT_EQ(m_pane->allNotes().first().text, QStringLiteral("Note 1 — mine"));
    EXPECT_EQ(m_pane->currentNotes().first().text, QStringLiteral("Note 1 — mine"));
    EXPECT_EQ(m_pane->detailTextView()->toPlainText(), QStringLiteral("Note 1 — mine"));
    EXPECT_TRUE(m_pane->hasUnsentNotes());

    // Tried again no sooner than 30 seconds later, and then it arrives.
    env().clock().advance(27000);
    QCoreApplication::processEvents();
    EXPECT_EQ(noteSends().size(), 1);
    // 27,000 and 3,000 milliseconds make the 30 seconds. At 27 the count is still one, so the
    // regular send timer does not retry a failed note at its own shorter interval.
    env().clock().advance(3000);
    ASSERT_TRUE(waitForSends(2));
    ASSERT_TRUE(waitFor([&] { return !m_pane->hasUnsentNotes(); }));
    EXPECT_TRUE(m_pane->failureText(*m_pane->selectedNote()).isEmpty());
    EXPECT_TRUE(m_pane->unsentField()->isHidden());
}

// Two notes in one notebook, sealed with different keys. The one that does not open must not be
// shown as cipher text, edited, shared, sent back or written over its cached copy. The second half
// changes the key and expects the stored one to be replaced only when the new one opens something
// the old one did not.
TEST_F(QBNotesControllerTest, ANoteUnderAnotherKeyIsLeftAloneUntilThatKeyIsGiven)
{
    const QList<qint64> mine = LocalNotes::addNotes(state(), m_notebookA, 1, kDigits);
    LocalNotes::Note foreign;
    foreign.notebookID = m_notebookA;
    foreign.isEncrypted = true;
    foreign.contentText = *NoteCipher::seal(QStringLiteral("From the other key"), kOtherDigits);
    const qint64 foreignID = LocalNotes::addNote(state(), foreign);
    // What this machine cached of it earlier stays as it was.
    cache(cachedNote(foreignID, m_notebookA, QStringLiteral("cached long ago")));

    loadedPane();
    const qsizetype row = QBNoteLists::indexOfNoteID(m_pane->currentNotes(), foreignID);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(m_pane->currentNotes().at(row).isUndecryptable);
    EXPECT_TRUE(m_pane->isKeyLineShown());
    EXPECT_EQ(m_pane->keyLineText(), QStringLiteral("1 note could not be opened with your notes key."));
    const qsizetype cachedRow = QBNoteLists::indexOfNoteID(cached(m_notebookA), foreignID);
    ASSERT_GE(cachedRow, 0);
    // The fetch brought the note with its cipher text. Saving that over the row would lose the
    // readable text the cache still has.
    EXPECT_EQ(cached(m_notebookA).at(cachedRow).text, QStringLiteral("cached long ago"));

    m_pane->selectRow(int(row));
    // An empty field that could be typed in would replace the note on the service with whatever
    // was typed, so it is read-only.
    EXPECT_TRUE(m_pane->detailTextView()->isReadOnly());
    EXPECT_TRUE(m_pane->detailTextView()->toPlainText().isEmpty());
    EXPECT_FALSE(m_pane->validateCommand(QBNotesController::Command::Share));
    env().clock().advance(QBNotesController::kSendIntervalMs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(noteSends().isEmpty());

    // A key that opens nothing more leaves the stored key alone.
    QString reason;
    // 64 digits make a well-formed key, and the call returns true although the key opens nothing.
    // True therefore does not mean that the key was taken; the keychain, secretKey() and the key
    // line tell that.
    EXPECT_TRUE(m_pane->tryAnotherKey(QStringLiteral("qkey") + QString(64, QLatin1Char('1')), &reason));
    EXPECT_EQ(*m_keychain->value, QStringLiteral("qkey") + kDigits);
    EXPECT_TRUE(m_pane->keyLineText().contains(QStringLiteral("so your notes key was kept")));
    EXPECT_EQ(m_pane->secretKey(), kDigits);

    // The key that opens it replaces the stored one, and the notes are read again.
    EXPECT_TRUE(m_pane->tryAnotherKey(QStringLiteral("qkey") + kOtherDigits, &reason));
    EXPECT_EQ(*m_keychain->value, QStringLiteral("qkey") + kOtherDigits);
    EXPECT_EQ(m_pane->secretKey(), kOtherDigits);
    // The stored key changes at once, but the notes have to be fetched again to be opened with it,
    // hence the wait.
    ASSERT_TRUE(waitFor([&] {
        const qsizetype at = QBNoteLists::indexOfNoteID(m_pane->allNotes(), foreignID);
        return at >= 0 && m_pane->allNotes().at(at).text == QStringLiteral("From the other key");
    }));
    // One key is in use at a time: the note that opened before is now the one that does not.
    EXPECT_TRUE(m_pane->allNotes().at(QBNoteLists::indexOfNoteID(m_pane->allNotes(), mine.first())).isUndecryptable);
}

// A new note that cannot be sealed must not go out in plain text instead. It stays in the list as
// unsent, and the alert points to the key.
TEST_F(QBNotesControllerTest, AnEncryptionFailureShowsItsTextAndKeepsTheNote)
{
    // 62 hex digits are 31 bytes, a length no AES key has, so sealing fails whatever the text is.
    m_keychain->value = QStringLiteral("qkey") + kDigits.left(62);
    LocalNotes::addNotes(state(), m_notebookA, 1, QString());
    loadedPane();
    m_pane->startNewNote();
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("The note could not be encrypted. Check your notes key."));
    EXPECT_TRUE(noteSends().isEmpty());
    EXPECT_TRUE(m_pane->hasUnsentNotes());
    // The note the service has and the new one, which is kept although it could not be sent.
    EXPECT_EQ(m_pane->allNotes().size(), 2);
}

// Follows one note from sealed to shared and back, with a look at the form fields of each request.
// Sharing sends the readable text with is_encrypted 0; unsharing sends cipher text with
// is_encrypted 1, so that the service ends up without a readable copy.
TEST_F(QBNotesControllerTest, SharingSendsPlainTextAndUnsharingSealsItAgain)
{
    LocalNotes::addNotes(state(), m_notebookA, 1, kDigits);
    loadedPane();
    m_pane->selectRow(0);
    EXPECT_EQ(m_pane->shareTitle(), QStringLiteral("Share"));
    EXPECT_FALSE(m_pane->validateCommand(QBNotesController::Command::OpenInBrowser));

    m_pane->shareOrUnshare();
    ASSERT_TRUE(waitFor([&] { return m_pane->selectedNote()->isShared && !m_pane->sharedFooter()->isHidden(); }));
    const RecordedRequest share = noteSends().at(0);
    EXPECT_EQ(formValue(share, "is_sharing"), QStringLiteral("1"));
    EXPECT_EQ(formValue(share, "is_encrypted"), QStringLiteral("0"));
    EXPECT_EQ(formValue(share, "text"), QStringLiteral("Note 1"));
    EXPECT_FALSE(hasField(share, "is_unsharing"));
    // The shared mark and the address are waited for separately, since the note can count as
    // shared before the address is known. The checks of the link would otherwise look at an empty
    // string.
    ASSERT_TRUE(waitFor([&] { return !m_pane->selectedNote()->sharedURL.isEmpty(); }));
    EXPECT_TRUE(m_pane->selectedNote()->sharedURL.startsWith(service().baseUrl() + QStringLiteral("/notes/shared/")));
    EXPECT_EQ(m_pane->sharedLinkButton()->text(), m_pane->selectedNote()->sharedURL);
    EXPECT_EQ(m_pane->shareTitle(), QStringLiteral("Unshare"));
    ASSERT_TRUE(waitForFetch());
    m_pane->sharedLinkClicked();
    ASSERT_EQ(env().opener().opened().size(), 1);
    EXPECT_EQ(env().opener().opened().first().toString(), m_pane->selectedNote()->sharedURL);

    // The same command works as a switch: what it does depends on whether the selected note is
    // shared at that moment.
    m_pane->shareOrUnshare();
    ASSERT_TRUE(waitFor([&] { return noteSends().size() == 2 && !m_pane->selectedNote()->isShared; }));
    const RecordedRequest unshare = noteSends().at(1);
    EXPECT_EQ(formValue(unshare, "is_unsharing"), QStringLiteral("1"));
    EXPECT_EQ(formValue(unshare, "is_encrypted"), QStringLiteral("1"));
    EXPECT_EQ(sentText(unshare), QStringLiteral("Note 1"));
    EXPECT_TRUE(m_pane->selectedNote()->isEncrypted);
    ASSERT_TRUE(waitForFetch());
    EXPECT_TRUE(m_pane->sharedFooter()->isHidden());
    // Looks at what the service stored, not at what the pane believes.
    EXPECT_TRUE(LocalNotes::notes(state(), m_notebookA).first().isEncrypted);
}

// The address of a shared note comes from the service and could name something on this machine. It
// may be copied as text, but a scheme that is not a web one must not reach the desktop's opener.
TEST_F(QBNotesControllerTest, SharedAddressesOpenOnlyOnTheWeb)
{
    const QList<qint64> ids = LocalNotes::addNotes(state(), m_notebookA, 1, QString());
    {
        // The service's state is guarded by a mutex, so it is changed under the lock. The block
        // ends before the pane opens, because the service needs the same state to answer it.
        std::lock_guard guard(state().mutex);
        QVariantMap& item = state().notes[m_notebookA].first();
        QVariantMap extension = item.value(QStringLiteral("_quillby")).toMap();
        extension.insert(QStringLiteral("is_shared"), true);
        extension.insert(QStringLiteral("shared_url"), QStringLiteral("file:///etc/passwd"));
        item.insert(QStringLiteral("_quillby"), extension);
    }
    loadedPane();
    m_pane->selectRow(0);
    m_pane->openInBrowser();
    // Both ways to open the link are tried, the command and the click on the address, since a
    // check in one of them alone would leave the other open.
    m_pane->sharedLinkClicked();
    EXPECT_TRUE(env().opener().opened().isEmpty());

    QBNote note = *m_pane->selectedNote();
    ASSERT_EQ(note.noteID, ids.first());
    // Copying puts the address on the clipboard unchanged; nothing is opened by that.
    m_pane->copyLink();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("file:///etc/passwd"));
}

// Deletes the same note twice, refused first and accepted then. The note may leave the list and
// the cache only after the service agreed, or a refused note would be missing here until the next
// fetch.
TEST_F(QBNotesControllerTest, DeletingNeedsA2xxAnswer)
{
    const QList<qint64> ids = LocalNotes::addNotes(state(), m_notebookA, 2, kDigits);
    loadedPane();
    m_pane->selectRow(0);

    // A refusal keeps the note in the list and in the cache.
    service().script(QStringLiteral("DELETE"), QStringLiteral("/notes/%1").arg(ids.first()),
                     ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Not yours.")}}, 403));
    m_pane->deleteSelectedNote();
    // The first alert is the question, which is asked at once. The error comes as the second one,
    // after the service's answer, and is therefore waited for.
    ASSERT_GE(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().shown().first().title, QStringLiteral("Delete \"Note 1\"?"));
    EXPECT_EQ(env().alerts().shown().first().message, QStringLiteral("This note will be deleted from Quillby."));
    ASSERT_TRUE(waitFor([&] { return env().alerts().shown().size() == 2; }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Deleting Note"));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("Not yours."));
    EXPECT_GE(QBNoteLists::indexOfNoteID(m_pane->allNotes(), ids.first()), 0);
    EXPECT_GE(QBNoteLists::indexOfNoteID(cached(m_notebookA), ids.first()), 0);

    // Accepted: gone from the list, the cache and the service.
    m_pane->selectRow(0);
    m_pane->deleteSelectedNote();
    ASSERT_TRUE(waitFor([&] { return QBNoteLists::indexOfNoteID(m_pane->allNotes(), ids.first()) < 0; }));
    ASSERT_TRUE(waitForFetch());
    EXPECT_EQ(QBNoteLists::indexOfNoteID(cached(m_notebookA), ids.first()), -1);
    // Gone from the service as well, so the fetch before this could not bring it back.
    EXPECT_FALSE(LocalNotes::note(state(), ids.first()));
    EXPECT_FALSE(m_pane->selectedNote());
    // One request for the refusal and one for the success: the refused delete is not tried again
    // on its own.
    EXPECT_EQ(service().count(QStringLiteral("DELETE"), QStringLiteral("/notes/%1").arg(ids.first())), 2);
}

// The copies hold the opened text of encrypted notes, so no other user of the machine may read
// them. File and folder are checked separately, since each gets its own permissions.
TEST_F(QBNotesControllerTest, MarkdownCopiesAreTheUsersAloneAndNamedByTheirId)
{
    const QList<qint64> ids = LocalNotes::addNotes(state(), m_notebookA, 2, kDigits);
    // As the program registers it at launch.
    UserDefaults::standard().registerDefaults({{SettingsKeys::SaveNotesToFolder, true}});
    loadedPane();
    const QString folder = KRAccount::notesFolder();
    const QString path = folder + QStringLiteral("/%1.md").arg(ids.first());
    // The file of the last note is the sign that the copies were written; the pane's fetch can be
    // over before that.
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(folder + QStringLiteral("/%1.md").arg(ids.last())); }));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("Note 1"));
    // On Unix Qt reports the owner's rights twice, as Owner and as User for the person running the
    // program. Nothing for group or others means mode 600 for the file and, with the right to
    // enter it, 700 for the folder.
    EXPECT_EQ(QFileInfo(path).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(QFileInfo(folder).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser
                                                   | QFile::WriteUser | QFile::ExeUser);
    // Two notes, two files: no temporary file stays behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

// The command comes before there is a notebook to put the note in, so it has to wait for the first
// page. The second page then arrives with a list that does not contain the new note, and must
// neither remove it nor move the selection.
TEST_F(QBNotesControllerTest, ANewNoteMadeWhileFetchingStaysOnTopAndIsShownForWriting)
{
    LocalNotes::addNotes(state(), m_notebookA, 150, kDigits);
    const QString path = QStringLiteral("/notes/notebooks/%1").arg(m_notebookA);
    auto open = std::make_shared<AnswerGate>();
    open->open();
    auto secondPage = std::make_shared<AnswerGate>();
    service().script(QStringLiteral("GET"), path, ScriptedAnswer::held(open));
    service().script(QStringLiteral("GET"), path, ScriptedAnswer::held(secondPage));

    // Asked for before any list was shown: made once the first page is.
    pane().startNewNote();
    ASSERT_TRUE(waitFor([&] { return noteSends().size() == 1 && m_pane->selectedNote(); }));
    // Without an id the service takes the text as a new note and gives it one.
    EXPECT_FALSE(hasField(noteSends().first(), "id"));
    EXPECT_EQ(sentText(noteSends().first()), QString());
    EXPECT_TRUE(m_pane->isPagingNotesInBackground());

    secondPage->open();
    ASSERT_TRUE(waitForFetch());
    // 150 notes from the service and the new one, listed once although the service may know it by
    // now.
    ASSERT_EQ(m_pane->allNotes().size(), 151);
    EXPECT_TRUE(m_pane->allNotes().first().noteID);
    // Same id at the top and in the selection: the note that is open for writing is the one that
    // got the service's id.
    EXPECT_EQ(m_pane->allNotes().first().noteID, m_pane->selectedNote()->noteID);
    EXPECT_EQ(m_pane->selectedRow(), 0);
    EXPECT_FALSE(m_pane->detailTextView()->isReadOnly());
}

// The service takes the send but does not answer. Leaving must neither hang on that nor lose the
// edit silently, so the wait ends after a fixed time and the caller hears that not everything was
// sent.
TEST_F(QBNotesControllerTest, LeavingWaitsAtMostFiveSecondsForAnswers)
{
    LocalNotes::addNotes(state(), m_notebookA, 1, kDigits);
    loadedPane();
    m_pane->selectRow(0);
    auto gate = std::make_shared<AnswerGate>();
    service().script(QStringLiteral("POST"), QStringLiteral("/notes"), ScriptedAnswer::held(gate));
    type(QStringLiteral(" and more"));

    // Empty until the callback has run, which tells "not answered yet" from the answer false.
    std::optional<bool> allSent;
    m_pane->sendPendingEdits([&](bool sent) { allSent = sent; });
    ASSERT_TRUE(waitFor([&] { return noteSends().size() == 1; }));
    // One millisecond before the limit the callback is still silent, and at the limit it says
    // false. The gate stays closed, so only the clock can have caused it.
    env().clock().advance(QBNotesController::kLeaveTimeoutMs - 1);
    EXPECT_FALSE(allSent);
    env().clock().advance(1);
    ASSERT_TRUE(allSent);
    EXPECT_FALSE(*allSent);

    // Quitting with the send still unanswered asks after 5 seconds.
    std::optional<bool> quit;
    type(QStringLiteral(" again"));
    // The answer is queued beforehand, as the alert takes it when it appears. The second button is
    // Cancel, as the list of buttons below shows, so the answer to the caller is false.
    env().alerts().answerNext(Alerts::kSecondButton);
    m_pane->confirmQuit([&](bool answer) { quit = answer; });
    env().clock().advance(QBNotesController::kLeaveTimeoutMs - 1);
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    env().clock().advance(1);
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Quit Without Sending Your Notes?"));
    EXPECT_EQ(env().alerts().last().buttons, (QStringList{QStringLiteral("Quit"), QStringLiteral("Cancel")}));
    EXPECT_EQ(quit, false);

    // Answered in time, the same question says everything arrived.
    gate->open();
    ASSERT_TRUE(waitFor([&] {
        // The edit typed meanwhile goes with the next tick of the send timer.
        env().clock().advance(QBNotesController::kSendIntervalMs);
        return !m_pane->hasUnsentNotes();
    }));
    std::optional<bool> again;
    // Nothing is left to send, so the callback runs within the call and no clock or wait is
    // needed.
    m_pane->sendPendingEdits([&](bool sent) { again = sent; });
    EXPECT_EQ(again, true);
    quit.reset();
    m_pane->confirmQuit([&](bool answer) { quit = answer; });
    EXPECT_EQ(quit, true);
    // Still the one question from before: with everything sent, quitting asks nothing.
    EXPECT_EQ(env().alerts().shown().size(), 1);
}

// A dictated note needs a key to be sealed with and a notebook to go to. Without the notebooks the
// pane waits for a limited time and then says so, instead of recording something it could not
// store.
TEST_F(QBNotesControllerTest, DictationStartsOnlyWithAKeyAndANotebook)
{
    LocalNotes::addNotes(state(), m_notebookA, 1, kDigits);
    // The notebooks have not arrived yet.
    auto gate = std::make_shared<AnswerGate>();
    // Only the list of notebooks is held. The key is already in the keychain, so the notebook is
    // what is missing.
    service().script(QStringLiteral("GET"), QStringLiteral("/notes/notebooks"), ScriptedAnswer::held(gate));
    pane();
    m_pane->recordAudioNote();
    EXPECT_TRUE(m_recorders.isEmpty()) << "only for accounts that use AI";

    KRSettings::setBool(true, SettingsKeys::IsUsingAI);
    m_pane->recordAudioNote();
    EXPECT_TRUE(m_pane->isWaitingToRecordAudioNote());
    // Asking again during the wait opens no recorder either.
    m_pane->recordAudioNote();
    env().clock().advance(QBNotesController::kRecordRetryMs);
    EXPECT_TRUE(m_recorders.isEmpty());
    ASSERT_FALSE(env().alerts().shown().isEmpty());
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Notes Not Ready"));
    EXPECT_EQ(env().alerts().last().message,
              QStringLiteral("Set up your notes encryption key and wait for your notebooks to load before recording."));
}

// Ends two dictations by hand, one with a note and one with an error. The pane has to take the
// note into list and cache from the completion itself, without a fetch.
TEST_F(QBNotesControllerTest, ADictatedNoteJoinsTheListAndAFailureOffersTheTranscript)
{
    LocalNotes::addNotes(state(), m_notebookA, 1, kDigits);
    KRSettings::setBool(true, SettingsKeys::IsUsingAI);
    loadedPane();
    m_pane->recordAudioNote();
    ASSERT_EQ(m_recorders.size(), 1);
    EXPECT_EQ(m_recorderNotebooks.first(), m_notebookA);
    EXPECT_EQ(m_recorderKeys.first(), kDigits);
    EXPECT_EQ(m_recorders.first()->sheetWindow, m_window.get());
    EXPECT_EQ(m_pane->runningRecorders(), 1);

    // The service knows no note 777, so the note can reach the list and the cache only through the
    // recorder's completion.
    QBNote dictated;
    dictated.noteID = 777;
    dictated.notebookID = m_notebookA;
    dictated.text = QStringLiteral("Spoken words");
    dictated.isEncrypted = true;
    m_recorders.first()->finish(dictated, QStringLiteral("Spoken words"), QString());
    // Counted down within the completion. A recorder still counted would make the pane believe
    // that a dictation is going on.
    EXPECT_EQ(m_pane->runningRecorders(), 0);
    EXPECT_EQ(m_pane->currentNotes().first().noteID, 777);
    EXPECT_GE(QBNoteLists::indexOfNoteID(cached(m_notebookA), 777), 0);

    m_pane->recordAudioNote();
    ASSERT_EQ(m_recorders.size(), 2);
    // Chooses Copy Transcript, the second of the two buttons, which puts the words on the
    // clipboard although no note was saved.
    env().alerts().answerNext(Alerts::kSecondButton);
    m_recorders.last()->finish(std::nullopt, QStringLiteral("Half a thought"), QStringLiteral("Saving failed."));
    ASSERT_FALSE(env().alerts().shown().isEmpty());
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Creating Audio Note"));
    EXPECT_EQ(env().alerts().last().buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Copy Transcript")}));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Half a thought"));
}

// Of twelve notes, "NOTE 1" matches 1, 10, 11 and 12, without regard to case. Note 2 was selected
// and is not among them, so the selection is cleared.
TEST_F(QBNotesControllerTest, FindInTheNoteMovesToTheSearchWhichKeepsTheSelection)
{
    LocalNotes::addNotes(state(), m_notebookA, 12, kDigits);
    loadedPane();
    m_pane->selectRow(1);
    ASSERT_EQ(m_pane->selectedNote()->text, QStringLiteral("Note 2"));
    m_pane->searchField()->setText(QStringLiteral("NOTE 1"));
    // "Note 1", "Note 10", "Note 11", "Note 12"
    EXPECT_EQ(m_pane->currentNotes().size(), 4);
    EXPECT_FALSE(m_pane->selectedNote()) << "the shown note left the list";
    m_pane->selectRow(1);
    // Another spelling with the same hits makes the list anew. The selection has to follow the
    // note, not merely the row number, and both are checked.
    m_pane->searchField()->setText(QStringLiteral("note 1"));
    EXPECT_EQ(m_pane->selectedNote()->text, QStringLiteral("Note 10"));
    EXPECT_EQ(m_pane->currentNotes().at(m_pane->selectedRow()).text, QStringLiteral("Note 10"));
}

// The demo's notes were sealed with a key that is also written down for users. This opens each of
// them with that key, so neither can be changed without the other.
TEST_F(QBNotesControllerTest, TheDemoNotesOpenWithTheDemoKey)
{
    // The key the README and the demo give.
    const QString demoKey = QStringLiteral("qkey3f5a9c0e71d2b84663a0f1e95c27d8b4a6e13f09c58d72b1e4a69f30d7c2b815");
    // A service of its own, apart from the fixture's, whose state holds what other tests prepare.
    LocalService demo;
    DemoData::install(demo);
    std::lock_guard guard(demo.state().mutex);
    int notes = 0;
    for (const QList<QVariantMap>& notebook : std::as_const(demo.state().notes)) {
        for (const QVariantMap& item : notebook) {
            // cleanKey() turns the written form of the key into the one that opens notes.
            const QBNote note = QBNote::noteWithDictionary(item, 1, QBNote::cleanKey(demoKey));
            EXPECT_FALSE(note.isUndecryptable);
            EXPECT_FALSE(note.text.isEmpty());
            ++notes;
        }
    }
    EXPECT_GE(notes, 4);
    EXPECT_EQ(QString::fromLatin1(DemoData::demoNotesKey()), demoKey);
}

// Uses the real recorder with a made-up microphone, once to its good end and once stopped while
// the note is being saved. In the second case the words and the sound exist only here, so both
// must be offered before the recorder goes.
TEST_F(QBNotesControllerTest, DictationEndsInANoteOrOffersWhatTheServiceHad)
{
    LocalNotes::addNotes(state(), m_notebookA, 1, kDigits);
    KRSettings::setBool(true, SettingsKeys::IsUsingAI);
    m_realRecorders = true;
    loadedPane();
    // Takes one dictation up to the point where the service has the sound: start, one second of
    // tone, upload, and the id the service gives it. It returns null if the recorder ended on the
    // way, so callers check the result before they use it.
    const auto dictate = [&](const QString& transcript) -> QBAudioNoteController* {
        state().audioTranscript = transcript;
        // The new recorder, not an earlier one still waiting for its deletion.
        const QList<QBAudioNoteController*> earlier = m_pane->findChildren<QBAudioNoteController*>();
        m_pane->recordAudioNote();
        // The recorder can delete itself while a wait runs the event loop. This pointer turns null
        // then, which the waits below check before each use.
        QPointer<QBAudioNoteController> recorder;
        for (QBAudioNoteController* candidate : m_pane->findChildren<QBAudioNoteController*>()) {
            if (!earlier.contains(candidate))
                recorder = candidate;
        }
        EXPECT_TRUE(recorder);
        if (!recorder)
            return nullptr;
        EXPECT_TRUE(waitFor([&] { return env().audio().isCapturing(); }));
        env().audio().feed(FakeAudioInput::tone(1.0, 440));
        EXPECT_TRUE(waitFor([&] { return !recorder || recorder->uploadButton()->isEnabled(); }));
        if (!recorder)
            return nullptr;
        recorder->upload();
        EXPECT_TRUE(waitFor([&] { return !recorder || !recorder->audioID().isEmpty(); }));
        return recorder.data();
    };
    // Moves the clock by one interval and waits until the service got the question and the
    // recorder has the answer. Without the second part the next advance could come while a request
    // is still in flight and not lead to a new one.
    const auto poll = [&](QBAudioNoteController* recorder) {
        const int before = service().count(QStringLiteral("GET"), QStringLiteral("/notes/audio"));
        env().clock().advance(QBAudioNoteController::kPollIntervalMs);
        EXPECT_TRUE(waitFor([&] {
            return service().count(QStringLiteral("GET"), QStringLiteral("/notes/audio")) > before
                   && (!recorder || !recorder->isRequestInFlight());
        }));
    };

    QPointer<QBAudioNoteController> recorder = dictate(QStringLiteral("Pick up the parcel"));
    ASSERT_TRUE(recorder);
    EXPECT_TRUE(m_pane->hasDictationInProgress());
    // Quitting now would end the dictation without its note: asked first, and
    // Cancel keeps it going.
    std::optional<bool> quit;
    env().alerts().answerNext(Alerts::kSecondButton);
    m_pane->confirmQuit([&](bool answer) { quit = answer; });
    // The question comes within the call, and its second button, Cancel, leaves the recorder as it
    // was. The polls below go on with the same one.
    EXPECT_EQ(quit, false);
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Quit During Dictation?"));
    EXPECT_EQ(env().alerts().last().buttons, (QStringList{QStringLiteral("Quit"), QStringLiteral("Cancel")}));
    env().alerts().clear();
    poll(recorder);
    poll(recorder);
    // This last step does not go through poll(): its answer completes the dictation, and what is
    // waited for is the recorder's end with its note.
    env().clock().advance(QBAudioNoteController::kPollIntervalMs);
    ASSERT_TRUE(waitFor([&] { return m_pane->runningRecorders() == 0; }));
    EXPECT_EQ(m_pane->currentNotes().first().text, QStringLiteral("Pick up the parcel"));
    EXPECT_GE(QBNoteLists::indexOfNoteID(cached(m_notebookA), *m_pane->currentNotes().first().noteID), 0);
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    ASSERT_TRUE(waitFor([&] { return QDir(AppFolders::temporaryFolder()).entryList({QStringLiteral("quillby-audio-*")}).isEmpty(); }));

    // The transcript arrived, the note's save is under way, and the account changes:
    // the alert offers the transcript and the recording, over the whole program.
    auto gate = std::make_shared<AnswerGate>();
    service().script(QStringLiteral("POST"), QStringLiteral("/notes"), ScriptedAnswer::held(gate));
    // The transcript is ready at the first question now, so a single interval leads straight to
    // the saving of the note.
    state().audioPollsBeforeDone = 0;
    recorder = dictate(QStringLiteral("Call the plumber"));
    ASSERT_TRUE(recorder);
    // Read now, because the recorder is gone by the time the file is checked.
    const QString recording = recorder->fileURL();
    const qsizetype savesBefore = noteSends().size();
    env().clock().advance(QBAudioNoteController::kPollIntervalMs);
    // From here on the note's save is at the service and held by the gate: the transcript is here,
    // but no saved note is confirmed.
    ASSERT_TRUE(waitFor([&] { return noteSends().size() == savesBefore + 1; }));
    ScriptedSavePanel savePanel;
    const QString chosen = env().root() + QStringLiteral("/Saved dictation.m4a");
    // Panel and alert both get their answers before the switch is announced, as both appear while
    // it is being handled. The third button is Save Recording, which in turn opens the panel.
    savePanel.answerNext(chosen);
    env().alerts().answerNext(Alerts::kThirdButton);
    NotificationCenter::defaultCenter().post(ShellNotifications::SwitchAccount, nullptr,
                                             {{ShellNotifications::KeyUsername, m_user}});
    gate->open();
    ASSERT_EQ(env().alerts().shown().size(), 1);
    const Alerts::Request alert = env().alerts().last();
    EXPECT_EQ(alert.title, QStringLiteral("Error Creating Audio Note"));
    EXPECT_EQ(alert.message, QStringLiteral("The dictation was stopped before its note was saved."));
    EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Copy Transcript"),
                                          QStringLiteral("Save Recording…")}));
    // No window: the alert must not hang on a pane that is about to change or go.
    EXPECT_FALSE(alert.window);
    ASSERT_EQ(savePanel.asked().size(), 1);
    EXPECT_TRUE(QFile::exists(chosen));
    EXPECT_EQ(AudioProbe::ofFile(chosen).codec, QStringLiteral("aac"));
    // The recording was saved where the user chose, and the temporary file is removed afterwards.
    // In the other order there would be nothing left to copy.
    EXPECT_FALSE(QFile::exists(recording));
}

// Here the whole window is destroyed while the service still transcribes. The recorder is a child
// of the pane and goes with it, so its last act has to be the alert that offers the recording.
TEST_F(QBNotesControllerTest, ADictationTheServiceHasDoesNotGoSilentlyWithItsWindow)
{
    LocalNotes::addNotes(state(), m_notebookA, 1, kDigits);
    KRSettings::setBool(true, SettingsKeys::IsUsingAI);
    m_realRecorders = true;
    loadedPane();
    m_pane->recordAudioNote();
    QPointer<QBAudioNoteController> recorder = m_pane->findChild<QBAudioNoteController*>();
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(waitFor([&] { return env().audio().isCapturing(); }));
    env().audio().feed(FakeAudioInput::tone(1.0, 440));
    ASSERT_TRUE(waitFor([&] { return recorder->uploadButton()->isEnabled(); }));
    recorder->upload();
    ASSERT_TRUE(waitFor([&] { return !recorder->audioID().isEmpty(); }));
    // The path outlives the recorder, which is destroyed with the window below.
    const QString recording = recorder->fileURL();
    ASSERT_TRUE(QFile::exists(recording));

    // Signing out closes the main window, and the pane goes with it while the
    // service transcribes.
    env().alerts().answerNext(Alerts::kFirstButton);
    m_window.reset();
    // The alert is raised while the window is being destroyed, so it is there as soon as the reset
    // returns and its answer had to be queued before.
    ASSERT_EQ(env().alerts().shown().size(), 1);
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Creating Audio Note"));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("The dictation was stopped before its note was saved."));
    // No Copy Transcript here, unlike the case with a saved transcript: the service had not sent
    // one yet.
    EXPECT_EQ(env().alerts().last().buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Save Recording…")}));
    EXPECT_FALSE(env().alerts().last().window);
    // OK: the recording goes.
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(recording); }));
}

TEST_F(QBNotesControllerTest, ReturnInTheQuitQuestionKeepsTheProgramAndTheNotes)
{
    LocalNotes::addNotes(state(), m_notebookA, 1, kDigits);
    loadedPane();
    m_pane->selectRow(0);
    // Quitting first tries to send. The refusal makes that fail at once, so the question appears
    // without the clock being moved.
    service().script(QStringLiteral("POST"), QStringLiteral("/notes"),
                     ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Down.")}}, 503));
    type(QStringLiteral(" unsent"));

    // The desktop's own message box, answered from the keyboard as a person would.
    DialogAlerts dialogs;
    // Puts the real dialogs in place of the test's alerts until the end of this scope.
    Alerts::Scoped installed(&dialogs);
    std::optional<bool> quit;
    m_pane->confirmQuit([&](bool answer) { quit = answer; });
    QMessageBox* box = nullptr;
    // The box opens only after the failed send was answered, so the visible top-level windows are
    // searched again on each round.
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<QMessageBox*>(widget); candidate && candidate->isVisible())
                box = candidate;
        }
        return box != nullptr;
    }));
    EXPECT_EQ(box->text(), QStringLiteral("Quit Without Sending Your Notes?"));
    // Return presses the default button. Were that Quit, an absent-minded key press would lose the
    // edit.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return quit.has_value(); }));
    EXPECT_FALSE(*quit);
    EXPECT_TRUE(m_pane->hasUnsentNotes());
    EXPECT_EQ(m_pane->detailTextView()->toPlainText(), QStringLiteral("Note 1 unsent"));
}

// Signing out and switching go through the same steps as quitting: send, and ask only if something
// could not be sent. Cancel must leave the note, its text and its unsent state as they were, which
// the second round checks again on the same edit.
TEST_F(QBNotesControllerTest, SignOutAndSwitchWithAnUnsentEditAskAndCancelKeepsEverything)
{
    LocalNotes::addNotes(state(), m_notebookA, 1, kDigits);
    loadedPane();
    m_pane->selectRow(0);
    // Each question sends first: both tries find the service down.
    for (int i = 0; i < 2; ++i)
        service().script(QStringLiteral("POST"), QStringLiteral("/notes"),
                         ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Down.")}}, 503));
    type(QStringLiteral(" kept"));

    struct Case
    {
        KRAccountChange change;
        QString title;
        QString button;
    };
    const Case cases[] = {
        {KRAccountChange::SignOut, QStringLiteral("Sign Out Without Sending Your Notes?"), QStringLiteral("Sign Out")},
        {KRAccountChange::SwitchAccount, QStringLiteral("Switch Accounts Without Sending Your Notes?"),
         QStringLiteral("Switch")},
    };
    for (const Case& c : cases) {
        // Each round starts with an empty record of alerts, so that a count of one means one
        // question for this change.
        env().alerts().clear();
        env().alerts().answerNext(Alerts::kSecondButton);
        std::optional<bool> proceed;
        m_pane->confirmAccountChange(c.change, [&](bool answer) { proceed = answer; });
        ASSERT_TRUE(waitFor([&] { return proceed.has_value(); })) << c.title.toStdString();
        EXPECT_FALSE(*proceed) << c.title.toStdString();
        ASSERT_EQ(env().alerts().shown().size(), 1) << c.title.toStdString();
        EXPECT_EQ(env().alerts().last().title, c.title);
        EXPECT_EQ(env().alerts().last().buttons, (QStringList{c.button, QStringLiteral("Cancel")}));
        // Counted from 0, button 1 is Cancel.
        EXPECT_EQ(env().alerts().last().defaultButton, 1) << "Return keeps the notes";
        EXPECT_TRUE(m_pane->hasUnsentNotes());
        EXPECT_EQ(m_pane->currentNotes().first().text, QStringLiteral("Note 1 kept"));
        EXPECT_EQ(m_pane->detailTextView()->toPlainText(), QStringLiteral("Note 1 kept"));
    }

    // With everything sent, nothing is asked.
    service().clearScripts();
    env().alerts().clear();
    std::optional<bool> proceed;
    m_pane->confirmAccountChange(KRAccountChange::SignOut, [&](bool answer) { proceed = answer; });
    ASSERT_TRUE(waitFor([&] { return proceed.has_value(); }));
    EXPECT_TRUE(*proceed);
    EXPECT_TRUE(env().alerts().shown().isEmpty());
    EXPECT_FALSE(m_pane->hasUnsentNotes());
    EXPECT_EQ(sentText(noteSends().last()), QStringLiteral("Note 1 kept"));
}

namespace {

// A page of the notebook as the service held it at this moment, answered only
// when `gate` opens: a read that left the service before a later change.
ScriptedAnswer pageAsItIsNow(ServiceState& state, qint64 notebookID, std::shared_ptr<AnswerGate> gate)
{
    // The items are collected now and stored in the answer, so an edit that the service takes
    // later does not show in it, however late the gate opens. The result is one page with the
    // whole notebook, which suits the two notes of the test below.
    QVariantList items;
    for (const LocalNotes::Note& note : LocalNotes::notes(state, notebookID))
        items.append(LocalNotes::item(note));
    ScriptedAnswer answer = ScriptedAnswer::json(QVariantMap{{QStringLiteral("items"), items}});
    answer.gate = std::move(gate);
    return answer;
}

} // namespace

// An edit is sent while a refetch is out; the page of that refetch was read by
// the service before it had the edit, and arrives while the send is out
// (`pageFirst`) or after its answer.
void QBNotesControllerTest::editRacingAPage(bool pageFirst)
{
    // Two gates, one for the send and one for the page, let the test choose which of the two
    // answers comes first. Whatever the order, the edited text must win in both lists, in the text
    // view and in the next send.
    LocalNotes::addNotes(state(), m_notebookA, 2, kDigits);
    loadedPane();
    m_pane->selectRow(0);
    auto sendGate = std::make_shared<AnswerGate>();
    service().script(QStringLiteral("POST"), QStringLiteral("/notes"), ScriptedAnswer::held(sendGate));
    type(QStringLiteral(" edited"));
    env().clock().advance(QBNotesController::kSendIntervalMs);
    // The send has to be at the service before the refetch begins, or the two would not overlap.
    ASSERT_TRUE(waitFor([&] { return noteSends().size() == 1; }));

    auto pageGate = std::make_shared<AnswerGate>();
    service().script(QStringLiteral("GET"), QStringLiteral("/notes/notebooks/%1").arg(m_notebookA),
                     pageAsItIsNow(state(), m_notebookA, pageGate));
    // loadedPane() has already asked for this notebook, so only a higher count proves that the new
    // request arrived.
    const int pagesBefore = int(pageOffsets(m_notebookA).size());
    m_pane->fetchNotes();
    ASSERT_TRUE(waitFor([&] { return pageOffsets(m_notebookA).size() > pagesBefore; }));
    // With the page first, the edit is still unsent when the old text comes. With the send first,
    // nothing is unsent any more, yet the page is just as old.
    if (pageFirst) {
        pageGate->open();
        ASSERT_TRUE(waitForFetch());
        EXPECT_EQ(m_pane->allNotes().first().text, QStringLiteral("Note 1 edited"));
        sendGate->open();
        ASSERT_TRUE(waitFor([&] { return !m_pane->hasUnsentNotes(); }));
    } else {
        sendGate->open();
        ASSERT_TRUE(waitFor([&] { return !m_pane->hasUnsentNotes(); }));
        pageGate->open();
        ASSERT_TRUE(waitForFetch());
    }
    EXPECT_EQ(m_pane->allNotes().first().text, QStringLiteral("Note 1 edited"));
    EXPECT_EQ(m_pane->currentNotes().first().text, QStringLiteral("Note 1 edited"));
    EXPECT_EQ(m_pane->detailTextView()->toPlainText(), QStringLiteral("Note 1 edited"));

    // Another note, then back: the edit is what shows, and what the next key adds to.
    m_pane->selectRow(1);
    m_pane->selectRow(0);
    EXPECT_EQ(m_pane->detailTextView()->toPlainText(), QStringLiteral("Note 1 edited"));
    // A text taken back to the page's copy would now give "Note 1!" and send it, which would undo
    // the edit on the service too.
    type(QStringLiteral("!"));
    env().clock().advance(QBNotesController::kSendIntervalMs);
    ASSERT_TRUE(waitForSends(2));
    EXPECT_EQ(sentText(noteSends().last()), QStringLiteral("Note 1 edited!"));
}

// The old page meets an edit whose send has no answer yet, so the pane can still tell from its own
// unsent state that its text is the newer one.
TEST_F(QBNotesControllerTest, APageAnsweredWhileAnEditIsOutDoesNotRevertIt)
{
    editRacingAPage(true);
}

// The harder order: the send is answered and the edit no longer counts as unsent when the old page
// comes. The page must be recognised as asked for before that answer.
TEST_F(QBNotesControllerTest, APageReadBeforeAnEditWasAnsweredDoesNotRevertItAfterTheAnswer)
{
    editRacingAPage(false);
}

// An edit must survive the end of the pane that could not send it. It is written to an outbox
// file, and the next pane reads it back with the reason of the failure, shows it and sends it.
TEST_F(QBNotesControllerTest, AnEditLeftUnsentWhenThePaneWentIsSentByTheNextOne)
{
    const QList<qint64> ids = LocalNotes::addNotes(state(), m_notebookA, 1, kDigits);
    loadedPane();
    m_pane->selectRow(0);
    // The first refusal meets the timer's send. The others are there for tries made while the pane
    // closes or the next one starts, so that the edit is still unsent when it is looked for below.
    for (int i = 0; i < 3; ++i)
        service().script(QStringLiteral("POST"), QStringLiteral("/notes"),
                         ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Down.")}}, 503));
    type(QStringLiteral(" — written offline"));
    env().clock().advance(QBNotesController::kSendIntervalMs);
    ASSERT_TRUE(waitFor([&] { return !m_pane->failureText(*m_pane->selectedNote()).isEmpty(); }));

    // The program goes (its window and pane with it) while the service is down;
    // the next run finds the edit, marked unsent, and sends it.
    m_window.reset();
    // Lets the destroyed pane's remaining events run before the outbox is looked at.
    QCoreApplication::processEvents();
    // Waits until the file exists and checks that the typed word cannot be read in it: the outbox
    // must not hold the text of an encrypted note in the clear.
    ASSERT_TRUE(waitFor([&] {
        const QString folder = QBNotesOutboxFile::folderPath();
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.outbox")}, QDir::Files);
        if (files.isEmpty())
            return false;
        QFile file(folder + QLatin1Char('/') + files.first());
        return file.open(QIODevice::ReadOnly) && !file.readAll().contains("offline");
    }));
    // The old pane went with its window, so this builds a new one, which finds the edit in the
    // outbox while the service still has "Note 1".
    loadedPane();
    ASSERT_TRUE(waitFor([&] {
        return m_pane->currentNotes().size() == 1
               && m_pane->currentNotes().first().text == QStringLiteral("Note 1 — written offline");
    }));
    EXPECT_TRUE(m_pane->hasUnsentNotes());
    // Marked unsent, with the reason the earlier run was given.
    EXPECT_EQ(m_pane->failureText(m_pane->currentNotes().first()), QStringLiteral("Down."));
    // The clock moves on inside the wait, since refusals may be left and a failed send waits
    // before its next try. One fixed advance would not be enough for both.
    ASSERT_TRUE(waitFor([&] {
        env().clock().advance(QBNotesController::kSendIntervalMs);
        return !m_pane->hasUnsentNotes();
    }));
    EXPECT_EQ(sentText(noteSends().last()), QStringLiteral("Note 1 — written offline"));
    EXPECT_EQ(NoteCipher::open(LocalNotes::note(state(), ids.first())->contentText, kDigits),
              QStringLiteral("Note 1 — written offline"));
}

// Sharing turns a sealed note into readable text, so a refusal must take that back entirely. Were
// the wish to share kept with the unsent edit, a later retry could publish the note without a
// click.
TEST_F(QBNotesControllerTest, ARefusedShareLeavesTheNoteSealedSaysWhyAndIsNotTriedAgain)
{
    const QList<qint64> ids = LocalNotes::addNotes(state(), m_notebookA, 1, kDigits);
    loadedPane();
    m_pane->selectRow(0);
    type(QStringLiteral(" — private"));
    service().script(QStringLiteral("POST"), QStringLiteral("/notes"),
                     ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Sharing is off.")}},
                                          403));
    m_pane->shareOrUnshare();
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Sharing Note"));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("Sharing is off."));
    // The unsent edit and the share went in one request; there was no separate send of the edit
    // before it.
    ASSERT_EQ(noteSends().size(), 1);
    EXPECT_EQ(formValue(noteSends().first(), "is_sharing"), QStringLiteral("1"));
    // As before the click.
    EXPECT_TRUE(m_pane->selectedNote()->isEncrypted);
    EXPECT_FALSE(m_pane->selectedNote()->isShared);
    EXPECT_EQ(m_pane->shareTitle(), QStringLiteral("Share"));
    EXPECT_TRUE(m_pane->sharedFooter()->isHidden());
    EXPECT_FALSE(m_pane->isShowingNotesProgress());

    // Typed on, and a minute later: whatever goes is sealed, and no share is asked again.
    type(QStringLiteral(" still"));
    for (int i = 0; i < 20; ++i)
        env().clock().advance(QBNotesController::kSendIntervalMs);
    ASSERT_TRUE(waitFor([&] { return !m_pane->hasUnsentNotes(); }));
    // Starts at 1, because request 0 is the refused share itself.
    for (qsizetype i = 1; i < noteSends().size(); ++i) {
        EXPECT_EQ(formValue(noteSends().at(i), "is_encrypted"), QStringLiteral("1")) << i;
        EXPECT_FALSE(hasField(noteSends().at(i), "is_sharing")) << i;
    }
    EXPECT_EQ(sentText(noteSends().last()), QStringLiteral("Note 1 — private still"));
    // The service's own copy has to be sealed and unshared too, whatever the pane shows.
    const std::optional<LocalNotes::Note> stored = LocalNotes::note(state(), ids.first());
    EXPECT_TRUE(stored->isEncrypted);
    EXPECT_FALSE(stored->isShared);
}

// A note without an id is unknown to the service, so each refresh brings a list without it. It
// must stay on top, selected and with the words typed so far, until a send succeeds and gives it
// an id.
TEST_F(QBNotesControllerTest, ANewNoteTheServiceDidNotTakeYetStaysThroughRefreshesWithItsText)
{
    LocalNotes::addNotes(state(), m_notebookA, 2, kDigits);
    loadedPane();
    for (int i = 0; i < 2; ++i)
        service().script(QStringLiteral("POST"), QStringLiteral("/notes"),
                         ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Down.")}}, 503));
    m_pane->startNewNote();
    ASSERT_TRUE(waitFor([&] { return m_pane->selectedNote() && !m_pane->detailTextView()->isReadOnly(); }));
    // Without an id the pane can tell this note only by what it gave it itself, and the refreshes
    // below have to find it by that.
    EXPECT_FALSE(m_pane->selectedNote()->noteID);
    type(QStringLiteral("Idea for a post"));

    // Refreshed twice while the service does not take it, typed on in between.
    QString written = QStringLiteral("Idea for a post");
    // Each round expects the text so far and then adds a dot, so the second round sees what was
    // typed after the first refresh, and the final text ends in two dots.
    for (int i = 0; i < 2; ++i) {
        m_pane->fetchNotes();
        ASSERT_TRUE(waitForFetch());
        ASSERT_EQ(m_pane->currentNotes().size(), 3) << i;
        EXPECT_EQ(m_pane->currentNotes().first().text, written) << i;
        EXPECT_EQ(m_pane->selectedRow(), 0) << i;
        EXPECT_EQ(m_pane->detailTextView()->toPlainText(), written) << i;
        EXPECT_FALSE(m_pane->failureText(m_pane->currentNotes().first()).isEmpty()) << i;
        type(QStringLiteral("."));
        written += QLatin1Char('.');
    }
    // Refreshing is no reason to send again. The clock has not moved either, so the second refusal
    // is still waiting for the retry below.
    EXPECT_EQ(noteSends().size(), 1);

    // The service is back: the note is made once, with its text, and stays listed.
    ASSERT_TRUE(waitFor([&] {
        env().clock().advance(QBNotesController::kSendIntervalMs);
        return !m_pane->hasUnsentNotes();
    }));
    // Two notes and the new one: several tries, but only one note made by them.
    EXPECT_EQ(LocalNotes::notes(state(), m_notebookA).size(), 3);
    EXPECT_EQ(sentText(noteSends().last()), QStringLiteral("Idea for a post.."));
    m_pane->fetchNotes();
    ASSERT_TRUE(waitForFetch());
    // Now the service lists the note under its id. It must replace the local entry and not join it
    // as a fourth row.
    ASSERT_EQ(m_pane->currentNotes().size(), 3);
    EXPECT_TRUE(m_pane->currentNotes().first().noteID);
    EXPECT_EQ(m_pane->currentNotes().first().text, QStringLiteral("Idea for a post.."));
    EXPECT_EQ(m_pane->detailTextView()->toPlainText(), QStringLiteral("Idea for a post.."));
}

// A success status alone does not prove the deletion: an answer with an error in its body counts
// as a refusal, and its text is shown.
TEST_F(QBNotesControllerTest, ADeleteAnsweredWithAnErrorKeepsTheNoteAndSaysWhy)
{
    const QList<qint64> ids = LocalNotes::addNotes(state(), m_notebookA, 2, kDigits);
    loadedPane();
    m_pane->selectRow(0);
    // Refused, though with a success status.
    service().script(QStringLiteral("DELETE"), QStringLiteral("/notes/%1").arg(ids.first()),
                     ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("The note is locked.")}},
                                          200));
    m_pane->deleteSelectedNote();
    ASSERT_TRUE(waitFor([&] { return env().alerts().shown().size() == 2; }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Deleting Note"));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("The note is locked."));
    // Gives a late removal the chance to happen before the lists are checked.
    QCoreApplication::processEvents();
    EXPECT_GE(QBNoteLists::indexOfNoteID(m_pane->allNotes(), ids.first()), 0);
    EXPECT_GE(QBNoteLists::indexOfNoteID(m_pane->currentNotes(), ids.first()), 0);
    EXPECT_GE(QBNoteLists::indexOfNoteID(cached(m_notebookA), ids.first()), 0);
    EXPECT_FALSE(m_pane->isShowingNotesProgress());
}

// Runs the pane inside the main window, because the spinner belongs to the sidebar row and not to
// the pane. Asking for an action on notes that are already loaded starts no fetch whose end would
// stop a spinner.
TEST_F(QBNotesControllerTest, NewNoteAndDictateFromTheMenuStopTheSidebarSpinnerOfLoadedNotes)
{
    LocalNotes::addNotes(state(), m_notebookA, 2, kDigits);
    KRSettings::setBool(true, SettingsKeys::IsUsingAI);
    KRSectionPanes panes;
    // The window creates the pane through this factory when Notes is first shown. It stores the
    // pane in m_pane for the checks, while m_window stays empty and the main window's parts own
    // the pane.
    panes.provide<QBNotesController>(int(KRSectionKind::Notes), [this] {
        QBNotesController::Services services;
        services.keychain = m_keychain;
        services.makeAudioRecorder = [this](qint64, const QString&, QBAudioNoteRecorder::Completion completion) {
            auto* recorder = new FakeRecorder(std::move(completion));
            m_recorders << recorder;
            return recorder;
        };
        m_pane = new QBNotesController(services);
        return m_pane.data();
    });
    KRTimelineController window(panes);
    window.resize(1000, 700);
    window.show();
    // The row is found by its section number, which does not change with the title shown.
    KRMenuCell* notesRow = nullptr;
    for (KRMenuCell* cell : window.findChildren<KRMenuCell*>()) {
        if (cell->sidebarRow() == int(KRSectionKind::Notes))
            notesRow = cell;
    }
    ASSERT_TRUE(notesRow);
    const auto spinning = [&] { return notesRow->progressSpinner()->isAnimating(); };

    window.showNotes();
    ASSERT_TRUE(m_pane);
    // Waits for the first load to end with the spinner at rest. Otherwise a spinner seen later
    // could still be the one of the load.
    ASSERT_TRUE(waitFor([&] { return m_pane->currentNotes().size() == 2 && !spinning(); }));

    // File > New Note with Notes shown and loaded: a note to write in, and no
    // spinner left turning.
    window.showNotesAndStartNewNote();
    ASSERT_TRUE(waitFor([&] { return noteSends().size() == 1 && m_pane->selectedNote(); }));
    // A spinner started by a posted event would show only after the events have run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(spinning());

    // Dictate likewise.
    window.showNotesAndRecordAudioNote();
    ASSERT_EQ(m_recorders.size(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(spinning());
    // Ends the dictation while the pane is alive, as the completion belongs to it.
    m_recorders.first()->cancel();
}

TEST_F(QBNotesControllerTest, ANoteOfOneLongRunShowsWrappedAnywhere)
{
    // A pasted blob of 100,000 characters without a place to break a line:
    // laid out word by word it takes seconds, wrapped anywhere a moment.
    LocalNotes::Note blob;
    blob.notebookID = m_notebookA;
    blob.isEncrypted = true;
    blob.contentText = *NoteCipher::seal(QString(100000, QLatin1Char('z')), kDigits);
    LocalNotes::addNote(state(), blob);
    LocalNotes::addNotes(state(), m_notebookA, 1, kDigits);
    loadedPane();
    const qsizetype row = rowOfText(QString(100000, QLatin1Char('z')));
    ASSERT_GE(row, 0);
    m_pane->selectRow(int(row));
    // The wrap mode is set from the text of the note shown, so checking the mode replaces
    // measuring the time of the layout.
    EXPECT_EQ(m_pane->detailTextView()->wordWrapMode(), QTextOption::WrapAnywhere);
    // A note of words breaks between its words again.
    m_pane->selectRow(int(1 - row));
    EXPECT_EQ(m_pane->detailTextView()->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
}

// Titles, addresses and error texts come from the service. Qt labels guess by default whether a
// text is rich text, so markup in them would be drawn as bold words or links unless plain text is
// set.
TEST_F(QBNotesControllerTest, TheServicesTextsShowAsTextNotMarkup)
{
    LocalNotes::Note note;
    note.notebookID = m_notebookA;
    note.isEncrypted = true;
    note.contentText = *NoteCipher::seal(QStringLiteral("About a book"), kDigits);
    note.attachedBookISBN = QStringLiteral("9780140449136");
    note.attachedBookTitle = QStringLiteral("<b>Bold</b> & <a href=\"file:///etc/passwd\">linked</a>");
    note.isShared = true;
    note.sharedURL = service().baseUrl() + QStringLiteral("/notes/shared/ab?x=1&y=<i>2</i>");
    LocalNotes::addNote(state(), note);
    loadedPane();
    m_pane->selectRow(0);
    auto* bookTitle = m_pane->findChild<QLabel*>(QStringLiteral("bookTitleField"));
    ASSERT_TRUE(bookTitle);
    EXPECT_EQ(bookTitle->textFormat(), Qt::PlainText);
    // Compared with its tags and its ampersand in place: nothing is removed from the title, it is
    // only not interpreted.
    EXPECT_EQ(bookTitle->text(), note.attachedBookTitle);
    EXPECT_FALSE(m_pane->bookHeader()->isHidden());
    // An "&" of the address is shown, not taken as a keyboard mnemonic.
    EXPECT_EQ(m_pane->sharedLinkButton()->text(), QString(note.sharedURL).replace(QStringLiteral("&"), QStringLiteral("&&")));

    service().script(QStringLiteral("POST"), QStringLiteral("/notes"),
                     ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("<h1>Down</h1>")}}, 503));
    type(QStringLiteral("."));
    env().clock().advance(QBNotesController::kSendIntervalMs);
    ASSERT_TRUE(waitFor([&] { return !m_pane->unsentField()->isHidden(); }));
    // The same holds for the line with the error, which is filled only when a send fails; hence
    // the scripted refusal.
    EXPECT_EQ(m_pane->unsentField()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(m_pane->unsentField()->text().contains(QStringLiteral("<h1>Down</h1>")));
}


// Unlike the scripted refusal above, this one comes from a rule the service keeps for the
// notebook. The pane knows nothing of it beforehand, asks, and has to go back to the sealed state
// on the answer.
TEST_F(QBNotesControllerTest, ANotebookTheServiceWillNotShareKeepsItsNotesPrivate)
{
    // As the demo's "Journal" notebook: the service refuses, and says why.
    const QList<qint64> ids = LocalNotes::addNotes(state(), m_notebookB, 1, kDigits);
    {
        // Changed under the service's lock, which is released before the pane sends its first
        // request.
        std::lock_guard guard(state().mutex);
        state().notebooksRefusingShares.insert(m_notebookB);
    }
    loadedPane();
    // The pane opens with notebook A, so the one that refuses shares has to be chosen first.
    m_pane->currentNotebookChanged(m_notebookB);
    ASSERT_TRUE(waitForFetch());
    m_pane->selectRow(0);
    m_pane->shareOrUnshare();
    ASSERT_TRUE(waitFor([&] { return !env().alerts().shown().isEmpty(); }));
    EXPECT_EQ(env().alerts().last().title, QStringLiteral("Error Sharing Note"));
    EXPECT_EQ(env().alerts().last().message, QStringLiteral("Notes in this notebook cannot be shared."));
    EXPECT_TRUE(m_pane->selectedNote()->isEncrypted);
    // The request carried the readable text. The stored note shows that the service, having
    // refused, did not keep it.
    const std::optional<LocalNotes::Note> stored = LocalNotes::note(state(), ids.first());
    EXPECT_TRUE(stored->isEncrypted);
    EXPECT_FALSE(stored->isShared);
}
