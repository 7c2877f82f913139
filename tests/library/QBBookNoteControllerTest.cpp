// The book note sheet against the local service: what it sends, sealed with the
// notes key, and what a failure or a missing key leaves.

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "library/QBBookNoteController.h"
#include "library/QBBookshelvesNotifications.h"
#include "notes/QBNote.h"
#include "notes/QBNotesKeychain.h"
#include "platform/NotificationCenter.h"
#include "testing/LocalNotes.h"
#include "tests/support/QuillbyTest.h"

namespace {

// 64 hex digits, so 32 bytes. The tests put it into the keychain either bare or with "qkey" in
// front, and the sheet must accept both. decryptText is given the bare digits.
const QString kKey = QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// A keychain that holds a given key text, or nothing.
class FixedKeychain : public QBNotesKeychain
{
public:
    explicit FixedKeychain(QString text) : m_text(std::move(text)) {}
    KeychainStore::Result read() override
    {
        // An empty text returns the result as constructed, with neither status nor value set here.
        // That is how a test asks for a keychain without a key.
        KeychainStore::Result result;
        if (!m_text.isEmpty()) {
            result.status = KeychainStore::Status::Found;
            result.value = m_text;
        }
        return result;
    }

private:
    QString m_text;
};

} // namespace

// Each test builds its sheet through sheet() and then reads three records: the finish codes in
// m_codes, the count of RefreshNotes posts in m_refreshes, and the POST requests the local service
// received. A send that works leaves one entry in each; a send that fails may leave a request but
// no code and no refresh.
class QBBookNoteControllerTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("tok-ann"));
        // The handler writes to the fixture, so the count covers the whole test and does not start
        // again with each sheet.
        NotificationCenter::defaultCenter().addObserver(&m_observer, QBBookshelvesNotifications::RefreshNotes,
                                                        [this](const Notification&) { ++m_refreshes; });
        m_book.setTitle(QStringLiteral("Kindred"));
        m_book.setIsbn(QStringLiteral("9780807083697"));
        m_notebook.notebookID = 5;
        // The two colours are far apart in lightness, so the colour test can tell which of them
        // the sheet took.
        m_notebook.lightColor = QColor(QStringLiteral("#fdf6e3"));
        m_notebook.darkColor = QColor(QStringLiteral("#2b2b2b"));
    }

    // Makes a visible sheet whose key comes from keyText. The keychain is replaced before the
    // window is shown and before anything is sent, so the outcome does not depend on what the
    // machine's own keychain holds. The caller owns the sheet.
    std::unique_ptr<QBBookNoteController> sheet(const QString& keyText)
    {
        auto note = std::make_unique<QBBookNoteController>(m_book, m_notebook);
        note->setKeychain(std::make_shared<FixedKeychain>(keyText));
        // The handler captures the fixture and has no context object, so the sheet must not
        // outlive the fixture. Holding it in a local of the test ensures that.
        QObject::connect(note.get(), &QBBookNoteController::finished, [this](int code) { m_codes << code; });
        note->window()->show();
        return note;
    }
    QList<RecordedRequest> sentNotes() { return env().service().requests(QStringLiteral("POST"), QStringLiteral("/notes")); }

    QBBook m_book;
    QBNotebook m_notebook;
    QObject m_observer;
    int m_refreshes = 0;
    // Codes from finished, in order. The expected 1 equals QDialog::Accepted; an empty list means
    // the sheet has not finished.
    QList<int> m_codes;
};

TEST_F(QBBookNoteControllerTest, SendsTheSealedTextWithTheBookOnceAndClosesAfterTheAnswer)
{
    env().service().script(QStringLiteral("POST"), QStringLiteral("/notes"), ScriptedAnswer::json(QVariantMap{{"id", 9}}));
    // The prefixed form of the key. Decryption at the end uses the bare digits, which shows that
    // "qkey" is no part of the key itself.
    auto note = sheet(QStringLiteral("qkey") + kKey);
    EXPECT_FALSE(note->addButton()->isEnabled());
    // One letter turns the button on and deleting it turns it off again, so the button follows the
    // current text and not merely the fact that something was typed.
    QTest::keyClicks(note->noteTextView(), QStringLiteral("A"));
    EXPECT_TRUE(note->addButton()->isEnabled());
    QTest::keyClick(note->noteTextView(), Qt::Key_Backspace);
    EXPECT_FALSE(note->addButton()->isEnabled());
    // The button has to be on again after this, because a click on a disabled button does nothing.
    note->noteTextView()->setPlainText(QStringLiteral("Read it in one sitting."));

    // A second press while the note is on its way sends nothing more.
    QTest::mouseClick(note->addButton(), Qt::LeftButton);
    EXPECT_FALSE(note->addButton()->isEnabled());
    // Calling addBook() directly goes past the disabled button, so the sheet needs its own check
    // for a send in progress. Without one, two requests would be recorded below.
    note->addBook();
    // No events have been waited for since the click, so the answer is still outstanding. The
    // sheet must neither close nor ask for a refresh on the strength of sending alone.
    EXPECT_TRUE(note->window()->isVisible());
    EXPECT_EQ(m_refreshes, 0);
    ASSERT_TRUE(waitFor([&] { return !m_codes.isEmpty(); }));
    EXPECT_EQ(m_codes, QList<int>{1});
    EXPECT_FALSE(note->window()->isVisible());
    EXPECT_EQ(m_refreshes, 1);

    const QList<RecordedRequest> sent = sentNotes();
    ASSERT_EQ(sent.size(), 1);
    QStringList fields;
    // Takes the name before "=" from each pair of the form body, so "is_encrypted=1" gives
    // "is_encrypted". The names are sorted because their order in the body does not matter, and
    // the exact list also rules out extra fields such as a notebook.
    for (const QByteArray& pair : sent.first().body.split('&'))
        fields << QString::fromLatin1(pair.left(pair.indexOf('=')));
    fields.sort();
    EXPECT_EQ(fields, (QStringList{"attached_book_isbn", "is_encrypted", "text"}));
    EXPECT_EQ(sent.first().formValue(QStringLiteral("is_encrypted")), QStringLiteral("1"));
    EXPECT_EQ(sent.first().formValue(QStringLiteral("attached_book_isbn")), QStringLiteral("9780807083697"));
    const QString cipher = sent.first().formValue(QStringLiteral("text"));
    EXPECT_FALSE(cipher.contains(QStringLiteral("sitting")));
    // Decrypting the sent text checks the key and the content together, without tying the test to
    // one particular cipher text.
    EXPECT_EQ(QBNote::decryptText(cipher, kKey), QStringLiteral("Read it in one sitting."));
}

TEST_F(QBBookNoteControllerTest, AFailedSendKeepsTheSheetAndTheText)
{
    env().service().script(QStringLiteral("POST"), QStringLiteral("/notes"), ScriptedAnswer::json(QVariantMap{}, 500));
    auto note = sheet(kKey);
    note->noteTextView()->setPlainText(QStringLiteral("Keep me."));
    note->addBook();
    // The message becoming visible is the sign that the failure has been handled; the checks after
    // it would be too early otherwise.
    ASSERT_TRUE(waitFor([&] { return note->messageLabel()->isVisible(); }));
    EXPECT_TRUE(note->messageLabel()->text().startsWith(QStringLiteral("The note could not be added.")));
    EXPECT_TRUE(note->window()->isVisible());
    EXPECT_EQ(note->noteTextView()->toPlainText(), QStringLiteral("Keep me."));
    // The button comes back on so the user can try again with the text that was kept.
    EXPECT_TRUE(note->addButton()->isEnabled());
    EXPECT_EQ(m_refreshes, 0);
    EXPECT_TRUE(m_codes.isEmpty());
}

TEST_F(QBBookNoteControllerTest, WithoutAKeyTheSheetSaysSoAndSendsNothing)
{
    // The first key is absent. The second has the right prefix, but what follows is not hex, so it
    // must be treated like a missing key and not used as it is.
    for (const QString& key : {QString(), QStringLiteral("qkeynot-hex")}) {
        auto note = sheet(key);
        note->noteTextView()->setPlainText(QStringLiteral("Secret thoughts."));
        note->addBook();
        // No wait is needed here: the key is checked inside addBook(), before any request, so the
        // message is already up when the call returns.
        EXPECT_TRUE(note->messageLabel()->isVisible());
        EXPECT_TRUE(note->messageLabel()->text().contains(QStringLiteral("notes key")));
        EXPECT_TRUE(note->window()->isVisible());
        EXPECT_TRUE(note->addButton()->isEnabled());
    }
    EXPECT_TRUE(sentNotes().isEmpty());
    EXPECT_EQ(m_refreshes, 0);
}

TEST_F(QBBookNoteControllerTest, TheTextTakesTheReadingNotebooksColour)
{
    auto note = sheet(kKey);
    EXPECT_EQ(note->noteTextView()->palette().color(QPalette::Base), m_notebook.lightColor);
    const QColor header = note->bookHeader()->palette().color(QPalette::Window);
    // QColor's lightness is the mean of the largest and smallest channel. For #fdf6e3 that is (253
    // + 227) / 2 = 240, so the header must lie between 221 and 239: darker than the text's
    // background, but only slightly.
    EXPECT_LT(header.lightness(), m_notebook.lightColor.lightness());
    EXPECT_GT(header.lightness(), m_notebook.lightColor.lightness() - 20);
}

TEST_F(QBBookNoteControllerTest, TheServiceFilesTheNoteInTheReadingNotebookAndItsRefusalIsShown)
{
    // As the service keeps them: the note carries no notebook, the book's note goes to the reading one.
    ServiceState& state = env().service().state();
    // The ordinary notebook is added first, so a service that simply took the first one would fail
    // the check that it stays empty.
    const qint64 first = LocalNotes::addNotebook(state, QStringLiteral("ann"), QStringLiteral("Notes"));
    const qint64 reading = LocalNotes::addNotebook(state, QStringLiteral("ann"), QStringLiteral("Reading"),
                                                   QStringLiteral("#EEF6EC"), QStringLiteral("#1C2A1E"),
                                                   QStringLiteral("reading"));
    auto note = sheet(kKey);
    note->noteTextView()->setPlainText(QStringLiteral("Chapter three stays with me."));
    QTest::mouseClick(note->addButton(), Qt::LeftButton);
    // Waits for either outcome, so a refusal ends the wait at once and its message is printed by
    // the next check instead of a bare timeout.
    ASSERT_TRUE(waitFor([&] { return !m_codes.isEmpty() || note->messageLabel()->isVisible(); }));
    EXPECT_EQ(m_codes, QList<int>{1}) << note->messageLabel()->text().toStdString();
    EXPECT_TRUE(LocalNotes::notes(state, first).isEmpty());
    const QList<LocalNotes::Note> filed = LocalNotes::notes(state, reading);
    ASSERT_EQ(filed.size(), 1);
    EXPECT_EQ(filed.first().attachedBookISBN, QStringLiteral("9780807083697"));
    EXPECT_TRUE(filed.first().isEncrypted);
    EXPECT_EQ(QBNote::decryptText(filed.first().contentText, kKey), QStringLiteral("Chapter three stays with me."));

    // What the service says when it refuses is what the user reads.
    struct Case
    {
        ScriptedAnswer answer;
        QString shown;
    };
    // Three shapes of refusal. With "error" alone that text is shown; with "error_description"
    // beside it the description is shown instead; and the last case passes no status, so the
    // "error" field by itself must count as a refusal.
    const Case cases[] = {
        {ScriptedAnswer::json(QVariantMap{{"error", "Notebook not found."}}, 400), QStringLiteral("Notebook not found.")},
        {ScriptedAnswer::json(QVariantMap{{"error", "invalid_request"}, {"error_description", "The text is too long."}}, 422),
         QStringLiteral("The text is too long.")},
        {ScriptedAnswer::json(QVariantMap{{"error", "The notes service is resting."}}), QStringLiteral("The notes service is resting.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        // The earlier success left a 1 here. It has to go, or the check for no codes at the end of
        // the round would fail.
        m_codes.clear();
        env().service().script(QStringLiteral("POST"), QStringLiteral("/notes"), c.answer);
        auto refused = sheet(kKey);
        refused->noteTextView()->setPlainText(QStringLiteral("Keep me."));
        QTest::mouseClick(refused->addButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return refused->messageLabel()->isVisible(); }));
        EXPECT_TRUE(refused->messageLabel()->text().contains(c.shown)) << refused->messageLabel()->text().toStdString();
        EXPECT_TRUE(refused->window()->isVisible());
        EXPECT_EQ(refused->noteTextView()->toPlainText(), QStringLiteral("Keep me."));
        EXPECT_TRUE(m_codes.isEmpty());
    }
    // The count is still one: the refused texts were answered by script and none of them was
    // filed.
    EXPECT_EQ(LocalNotes::notes(state, reading).size(), 1);
}
