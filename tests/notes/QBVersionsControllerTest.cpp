/*
 * Runs the versions sheet against the test service: a note and its versions are stored, the sheet
 * loads them, a row is selected and restore() is called. The tests then look at the sheet's state,
 * the requests the service recorded and the number of RefreshNotes notifications. Versions must be
 * stored before the sheet is built, and its list is read only once isLoading() is false.
 */
#include <QListWidget>
#include <QPushButton>

#include "notes/QBNotesNotifications.h"
#include "notes/QBVersionsController.h"
#include "platform/DateUtilities.h"
#include "platform/NotificationCenter.h"
#include "tests/notes/NotesServiceTest.h"

namespace {

class QBVersionsControllerTest : public NotesServiceTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the notebook is added to its state and for its
        // user.
        NotesServiceTest::SetUp();
        m_notebookID = LocalNotes::addNotebook(state(), m_user, QStringLiteral("Personal"));
        NotificationCenter::defaultCenter().addObserver(&m_observer, QBNotesNotifications::RefreshNotes,
                                                        [this](const Notification&) { ++m_refreshes; });
    }
    void TearDown() override
    {
        // The callback captures this fixture, so it must be gone from the shared center before the
        // fixture is destroyed.
        NotificationCenter::defaultCenter().removeObserver(&m_observer);
        NotesServiceTest::TearDown();
    }

    QBNote addNote(const QString& text, bool encrypted) { return storeNote(m_notebookID, text, encrypted); }
    // Stores the text just as given: a test that wants a sealed version seals it first.
    void addVersion(const QBNote& note, const QString& storedText, const char* date)
    {
        LocalNotes::addVersion(state(), *note.noteID, storedText,
                               DateUtilities::dateFromRFC3339(QString::fromLatin1(date)));
    }
    static void select(QBVersionsController& sheet, int row)
    {
        sheet.tableView()->setCurrentRow(row);
    }

    qint64 m_notebookID = 0;
    // Serves only to identify the registration, so that TearDown can remove it.
    QObject m_observer;
    int m_refreshes = 0;
};

} // namespace

TEST_F(QBVersionsControllerTest, ListsLatestFirstAndRestoresOnlyWhatTheServiceTook)
{
    const QBNote note = addNote(QStringLiteral("Today's text"), true);
    // Stored in the order 5, 7, 6 January, so the expected rows 7, 6, 5 come from sorting and not
    // from the order of storing.
    addVersion(note, NoteCipher::seal(QStringLiteral("Monday's text"), kDigits).value(), "2026-01-05T09:00:00Z");
    addVersion(note, NoteCipher::seal(QStringLiteral("Sealed with an old key"), kOtherDigits).value(), "2026-01-07T09:00:00Z");
    addVersion(note, NoteCipher::seal(QStringLiteral("Tuesday's text"), kDigits).value(), "2026-01-06T09:00:00Z");

    QBVersionsController sheet(note, kDigits);
    ASSERT_TRUE(waitFor([&] { return !sheet.isLoading(); }));
    ASSERT_EQ(sheet.versions().size(), 3);
    EXPECT_TRUE(sheet.versions().at(0).isUnreadable);
    EXPECT_EQ(sheet.versions().at(1).text, QStringLiteral("Tuesday's text"));
    EXPECT_EQ(sheet.versions().at(2).text, QStringLiteral("Monday's text"));
    EXPECT_EQ(sheet.tableView()->count(), 3);
    EXPECT_FALSE(sheet.restoreButton()->isEnabled());

    // The version under another key cannot be restored.
    select(sheet, 0);
    EXPECT_FALSE(sheet.restoreButton()->isEnabled());
    // Called directly, past the disabled button, to show that restore() itself also turns down an
    // unreadable version.
    sheet.restore();
    EXPECT_TRUE(noteSends().isEmpty());

    // A refused restore keeps the sheet, says why and asks for no refetch.
    select(sheet, 1);
    ASSERT_TRUE(sheet.restoreButton()->isEnabled());
    // This answer serves one POST only, so the first restore is refused with a 500 and the second
    // one below goes through.
    service().script(QStringLiteral("POST"), QStringLiteral("/notes"),
                     ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Try later.")}}, 500));
    // Minus one means the dialog has not finished. The wait further down relies on the Restored
    // code being zero or more.
    int finished = -1;
    QObject::connect(&sheet, &QDialog::finished, [&](int code) { finished = code; });
    sheet.restore();
    ASSERT_TRUE(waitFor([&] { return !sheet.isRestoring(); }));
    EXPECT_EQ(sheet.statusText(), QStringLiteral("Try later."));
    EXPECT_EQ(finished, -1);
    EXPECT_EQ(m_refreshes, 0);
    // The selection survives the refusal, so the same version can be tried again without choosing
    // it anew.
    EXPECT_TRUE(sheet.restoreButton()->isEnabled());

    sheet.restore();
    ASSERT_TRUE(waitFor([&] { return finished >= 0; }));
    EXPECT_EQ(finished, int(QBVersionsController::Restored));
    EXPECT_EQ(m_refreshes, 1);
    const QList<RecordedRequest> sends = noteSends();
    // Both attempts were recorded, the refused one and the accepted one; the checks below read the
    // second.
    ASSERT_EQ(sends.size(), 2);
    EXPECT_EQ(formValue(sends.last(), "id"), QString::number(*note.noteID));
    EXPECT_EQ(formValue(sends.last(), "notebook_id"), QString::number(m_notebookID));
    EXPECT_EQ(formValue(sends.last(), "is_encrypted"), QStringLiteral("1"));
    EXPECT_EQ(sentText(sends.last()), QStringLiteral("Tuesday's text"));
    // One fetch in all: neither the refusal nor the success loaded the list again.
    EXPECT_EQ(service().count(QStringLiteral("GET"), QStringLiteral("/notes/%1/versions").arg(*note.noteID)), 1);
}

TEST_F(QBVersionsControllerTest, APlainNotesVersionGoesAsItIs)
{
    const QBNote note = addNote(QStringLiteral("Now"), false);
    const QString address = QStringLiteral("https://example.com/a/long/address/with/no/spaces at all");
    addVersion(note, address, "2026-01-05T09:00:00Z");

    // A usable key is passed here too, so it is the note's own flag that keeps the text from being
    // sealed.
    QBVersionsController sheet(note, kDigits);
    ASSERT_TRUE(waitFor([&] { return !sheet.isLoading(); }));
    ASSERT_EQ(sheet.versions().size(), 1);
    select(sheet, 0);
    sheet.restore();
    // The notification follows an accepted restore, so by then the request has been recorded.
    ASSERT_TRUE(waitFor([&] { return m_refreshes == 1; }));
    ASSERT_EQ(noteSends().size(), 1);
    EXPECT_EQ(formValue(noteSends().first(), "is_encrypted"), QStringLiteral("0"));
    EXPECT_EQ(formValue(noteSends().first(), "text"), address);
}

TEST_F(QBVersionsControllerTest, AVersionThatCannotBeSealedIsNotSent)
{
    const QBNote note = addNote(QStringLiteral("Now"), true);
    // This text was stored unsealed, so it can be read without a key and restore() gets as far as
    // sealing, which is the step that fails.
    addVersion(note, QStringLiteral("Written before the notes were sealed"), "2026-01-05T09:00:00Z");

    // Without a usable key, the version cannot be sealed again.
    QBVersionsController sheet(note, QStringLiteral("not a key"));
    ASSERT_TRUE(waitFor([&] { return !sheet.isLoading(); }));
    ASSERT_EQ(sheet.versions().size(), 1);
    select(sheet, 0);
    sheet.restore();
    // Checked without waiting: the failure is reported before restore() returns, and no request is
    // started.
    EXPECT_EQ(sheet.statusText(), QBVersionsController::encryptionFailureText());
    EXPECT_FALSE(sheet.isRestoring());
    EXPECT_TRUE(noteSends().isEmpty());
}
