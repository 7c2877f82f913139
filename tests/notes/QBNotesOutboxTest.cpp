/*
 * Checks how edited notes travel to the service: which form a note becomes, which answers count as
 * sent, and what the outbox keeps, retries or drops. The form and the answer are judged by static
 * functions, tested with tables and no request. The other tests drive an outbox against a scripted
 * service: noteEdited leaves a version waiting, sendDue sends what is due, sendNow sends at once,
 * and the result comes back as noteSent or noteFailed. The retry delay runs on the test clock,
 * which a test moves by hand.
 */
#include <QSignalSpy>

#include "notes/QBNotesOutbox.h"
#include "platform/HttpError.h"
#include "tests/notes/NotesServiceTest.h"

class QBNotesOutboxTest : public NotesServiceTest
{
protected:
    void SetUp() override
    {
        NotesServiceTest::SetUp();
        m_notebook = LocalNotes::addNotebook(state(), m_user, QStringLiteral("Notes"));
        // The outbox gets a callback instead of a copy of the key, so a test can change m_key
        // after SetUp and the next encryption uses the new value.
        m_outbox = std::make_unique<QBNotesOutbox>([this] { return m_key; });
        m_outbox->setUsername(m_user);
    }
    void TearDown() override
    {
        // The outbox is destroyed while the base fixture still stands, the reverse of the order in
        // SetUp.
        m_outbox.reset();
        NotesServiceTest::TearDown();
    }

    QBNote savedNote(const QString& text, bool encrypted = true) { return storeNote(m_notebook, text, encrypted); }
    // The count is a total since the test began, so a second send is awaited with 2. A request is
    // counted before its answer has been handled, hence the isSending check: without it the
    // assertions that follow could run too early.
    bool waitForSends(int count)
    {
        return waitFor([&] { return noteSends().size() >= count && !m_outbox->isSending(); });
    }

    qint64 m_notebook = 0;
    QString m_key = kDigits;
    std::unique_ptr<QBNotesOutbox> m_outbox;
};

TEST_F(QBNotesOutboxTest, FormsCarryCipherTextFlagsAndIds)
{
    QBNote base;
    base.noteID = 42;
    base.notebookID = 7;
    base.text = QStringLiteral("Grüße");
    base.isEncrypted = true;

    struct Case
    {
        const char* name;
        std::function<void(QBNote&)> change;
        QString encrypted;
        // A missing field reads from the map as an invalid QVariant, whose toString() is an empty
        // string, so one comparison covers both a flag of "1" and an absent one.
        QString sharing;   // "" when absent
        QString unsharing; // "" when absent
        bool hasID;
    };
    const Case cases[] = {
        {"encrypted note", [](QBNote&) {}, QStringLiteral("1"), {}, {}, true},
        {"plain note", [](QBNote& n) { n.isEncrypted = false; }, QStringLiteral("0"), {}, {}, true},
        {"a new note is always encrypted", [](QBNote& n) { n.noteID.reset(); n.isEncrypted = false; },
         QStringLiteral("1"), {}, {}, false},
        {"sharing sends plain text", [](QBNote& n) { n.isSharing = true; n.isEncrypted = false; },
         QStringLiteral("0"), QStringLiteral("1"), {}, true},
        {"unsharing sends cipher text", [](QBNote& n) { n.isUnsharing = true; }, QStringLiteral("1"), {},
         QStringLiteral("1"), true},
        {"sharing wins over unsharing", [](QBNote& n) { n.isSharing = true; n.isUnsharing = true; n.isEncrypted = false; },
         QStringLiteral("0"), QStringLiteral("1"), {}, true},
    };
    for (const Case& c : cases) {
        // Each case starts from a new copy of base, so a flag set by one change never reaches the
        // next case.
        QBNote note = base;
        c.change(note);
        const std::optional<QVariantMap> form = QBNotesOutbox::sendForm(note, kDigits);
        ASSERT_TRUE(form) << c.name;
        EXPECT_EQ(form->value(QStringLiteral("is_encrypted")).toString(), c.encrypted) << c.name;
        EXPECT_EQ(form->value(QStringLiteral("is_sharing")).toString(), c.sharing) << c.name;
        EXPECT_EQ(form->value(QStringLiteral("is_unsharing")).toString(), c.unsharing) << c.name;
        EXPECT_EQ(form->contains(QStringLiteral("id")), c.hasID) << c.name;
        EXPECT_EQ(form->value(QStringLiteral("notebook_id")).toLongLong(), 7) << c.name;
        const QString text = form->value(QStringLiteral("text")).toString();
        // Cipher text is opened with the same key before it is compared, and a text that doesn't
        // open becomes an empty string and fails. Plain text is compared as it is. The umlaut and
        // the sharp s show that characters outside ASCII survive the trip.
        EXPECT_EQ(c.encrypted == QLatin1String("1") ? NoteCipher::open(text, kDigits).value_or(QString()) : text,
                  QStringLiteral("Grüße"))
            << c.name;
    }
    // Without a usable key an encrypted note has no form at all.
    EXPECT_FALSE(QBNotesOutbox::sendForm(base, kDigits.left(62)));
}

TEST_F(QBNotesOutboxTest, OnlyA2xxJsonAnswerWithANewIdCountsAsSent)
{
    // Builds a response with an error that fits its status: 200 and 201 get none, 500 gets a
    // bad-status error holding the parsed body. The transport failure is tested first, because its
    // status of 0 would otherwise count as a bad status.
    const auto answer = [](int status, const QVariant& parsed, bool transportFailed = false) {
        HttpResponse response;
        response.hasResponse = !transportFailed;
        response.statusCode = status;
        response.parsed = parsed;
        if (transportFailed)
            response.error = HttpError::transport(HttpError::CannotConnectToHost, QStringLiteral("refused"));
        else if (status < 200 || status > 299)
            response.error = HttpError::badStatus(status, parsed);
        return response;
    };
    const QVariantMap withID{{QStringLiteral("id"), 12}};
    struct Case
    {
        const char* name;
        HttpResponse response;
        bool hadID;
        bool sent;
        // A null string means that the wording isn't checked, only that there is some. The
        // transport failure uses this.
        QString failure;
    };
    const Case cases[] = {
        {"update answered with an object", answer(200, QVariantMap{}), true, true, {}},
        {"new note answered with its id", answer(201, withID), false, true, {}},
        {"new note answered without an id", answer(200, QVariantMap{}), false, false,
         QStringLiteral("The server returned an unexpected response.")},
        {"new note answered with id 0", answer(200, QVariantMap{{QStringLiteral("id"), 0}}), false, false,
         QStringLiteral("The server returned an unexpected response.")},
        {"text instead of JSON", answer(200, QStringLiteral("OK")), true, false,
         QStringLiteral("The server returned an unexpected response.")},
        {"service error with its text", answer(500, QVariantMap{{QStringLiteral("error"), QStringLiteral("Busy")}}),
         true, false, QStringLiteral("Busy")},
        {"transport failure", answer(0, QVariant(), true), true, false, QString()},
    };
    for (const Case& c : cases) {
        // Declared inside the loop, so an id taken from an earlier answer can't satisfy a later
        // case.
        std::optional<qint64> newID;
        EXPECT_EQ(QBNotesOutbox::isSuccessfulAnswer(c.response, c.hadID, &newID), c.sent) << c.name;
        // The id matters only for a note that had none before: the answer to a new note must hand
        // over its 12, while an update already knows its note.
        if (c.sent && !c.hadID) {
            EXPECT_EQ(newID, 12) << c.name;
        }
        if (!c.sent) {
            const QString failure = QBNotesOutbox::failureTextForAnswer(c.response);
            EXPECT_FALSE(failure.isEmpty()) << c.name;
            if (!c.failure.isNull()) {
                EXPECT_EQ(failure, c.failure) << c.name;
            }
        }
    }
}

TEST_F(QBNotesOutboxTest, ANewNoteTakesItsIdAndLaterEditsUpdateIt)
{
    QSignalSpy sent(m_outbox.get(), &QBNotesOutbox::noteSent);
    QBNote fresh;
    fresh.notebookID = m_notebook;
    fresh.isEncrypted = true;
    fresh.text = QStringLiteral("");
    // The local id is copied into the typed version below, so both can be recognised as one note
    // while neither has a noteID.
    fresh.localID = QBNote::makeLocalID();

    // The first send is held while the user types.
    auto gate = std::make_shared<AnswerGate>();
    service().script(QStringLiteral("POST"), QStringLiteral("/notes"), ScriptedAnswer::held(gate));
    m_outbox->sendNow(fresh);
    // Waits for the request alone. waitForSends would also want the outbox to be idle, which can't
    // happen while the gate holds the answer back.
    ASSERT_TRUE(waitFor([&] { return noteSends().size() == 1; }));
    QBNote typed = fresh;
    typed.text = QStringLiteral("Hello");
    m_outbox->noteEdited(typed);
    m_outbox->sendDue();
    EXPECT_EQ(noteSends().size(), 1) << "one send of a note at a time";
    gate->open();
    ASSERT_TRUE(waitFor([&] { return sent.size() == 1; }));
    // The signal carries the note as it stands after the answer, now with the noteID that the
    // second send has to use.
    const QBNote created = sent.at(0).at(0).value<QBNote>();
    ASSERT_TRUE(created.noteID);
    EXPECT_FALSE(hasField(noteSends().at(0), "id"));
    EXPECT_EQ(formValue(noteSends().at(0), "is_encrypted"), QStringLiteral("1"));

    // The edit made meanwhile goes to the note the service made, not to a new one.
    m_outbox->sendDue();
    ASSERT_TRUE(waitForSends(2));
    EXPECT_EQ(formValue(noteSends().at(1), "id"), QString::number(*created.noteID));
    EXPECT_EQ(sentText(noteSends().at(1)), QStringLiteral("Hello"));
    // The creation and the later edit must end up in one local note, not in two.
    EXPECT_EQ(LocalNotes::notes(state(), m_notebook).size(), 1);
    EXPECT_FALSE(m_outbox->hasWaitingNotes());
}

TEST_F(QBNotesOutboxTest, AFailedSendWaitsThirtySecondsAndKeepsItsReason)
{
    QSignalSpy failed(m_outbox.get(), &QBNotesOutbox::noteFailed);
    QBNote note = savedNote(QStringLiteral("before"));
    note.text = QStringLiteral("after");
    service().script(QStringLiteral("POST"), QStringLiteral("/notes"),
                     ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Try later.")}}, 500));
    m_outbox->noteEdited(note);
    m_outbox->sendDue();
    ASSERT_TRUE(waitFor([&] { return failed.size() == 1; }));
    EXPECT_EQ(m_outbox->failureText(note), QStringLiteral("Try later."));
    EXPECT_TRUE(m_outbox->isWaiting(note));

    // One millisecond short of the delay the note isn't due yet; the single millisecond added
    // below makes it due, so the limit itself counts as elapsed.
    env().clock().advance(QBNotesOutbox::kRetryDelayMs - 1);
    m_outbox->sendDue();
    // Gives a send that started too early a chance to show up before the requests are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(noteSends().size(), 1);
    env().clock().advance(1);
    m_outbox->sendDue();
    ASSERT_TRUE(waitForSends(2));
    EXPECT_EQ(sentText(noteSends().at(1)), QStringLiteral("after"));
    EXPECT_TRUE(m_outbox->failureText(note).isEmpty());
    EXPECT_FALSE(m_outbox->hasWaitingNotes());
    // The local store holds cipher text too, so its content has to be opened before it can be
    // compared with the edit.
    EXPECT_EQ(NoteCipher::open(LocalNotes::note(state(), *note.noteID)->contentText, kDigits), QStringLiteral("after"));
}

TEST_F(QBNotesOutboxTest, AnEncryptionFailureKeepsTheEditAndSaysWhy)
{
    QSignalSpy failed(m_outbox.get(), &QBNotesOutbox::noteFailed);
    // The key is cut to its first 62 digits, which the form test also uses as an unusable key.
    m_key = kDigits.left(62);
    QBNote note = savedNote(QStringLiteral("secret"));
    note.text = QStringLiteral("secret, edited");
    m_outbox->noteEdited(note);
    m_outbox->sendDue();
    // No waiting here: encryption fails inside sendDue, before a request exists, so the signal has
    // already arrived.
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).at(1).toString(), QStringLiteral("The note could not be encrypted. Check your notes key."));
    EXPECT_TRUE(failed.at(0).at(2).toBool());
    EXPECT_TRUE(noteSends().isEmpty()) << "nothing goes out without its cipher text";
    EXPECT_EQ(m_outbox->waitingVersion(note)->text, QStringLiteral("secret, edited"));
}

TEST_F(QBNotesOutboxTest, SendsCarryTheTokenOfTheOutboxsAccount)
{
    // The second account has a token of its own, so the header sent later tells which account was
    // used.
    signIn(QStringLiteral("bob_") + m_user, QStringLiteral("bob-token"));
    QBNote note = savedNote(QStringLiteral("mine"));
    // The current account changes; the outbox still belongs to the first one.
    UserDefaults::standard().setObject(QStringLiteral("bob_") + m_user, SettingsKeys::CurrentUsername);
    m_outbox->sendNow(note);
    ASSERT_TRUE(waitForSends(1));
    EXPECT_EQ(noteSends().at(0).header("authorization"), QByteArray("Token ") + m_token.toUtf8());

    // Another account drops what waited and ignores what is still to come.
    note.text = QStringLiteral("changed");
    m_outbox->noteEdited(note);
    // No send is started between the edit and this call, so an empty outbox afterwards is due to
    // the change of account and not to a finished send.
    m_outbox->setUsername(QStringLiteral("bob_") + m_user);
    EXPECT_FALSE(m_outbox->hasWaitingNotes());
}
