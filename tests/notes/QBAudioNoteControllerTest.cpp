/*
 * Drives QBAudioNoteController from its record sheet to its completion, with fake audio input, a
 * local service and a clock that the tests advance. A dictation passes through capture, upload,
 * polling for the transcript and saving of the note. start() opens the sheet and routes the
 * completion into m_ending, recordAndSave() goes on until audioID is set, and tick() makes one
 * poll. The moment audioID is set divides the endings: before it a cancel or an account switch
 * reports no error, after it a refused poll or an account switch reports one and leaves the
 * recording to be taken.
 */
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "notes/QBAudioNoteController.h"
#include "notes/QBAudioNoteWaveformView.h"
#include "platform/AppFolders.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/ShellNotifications.h"
#include "testing/AudioProbe.h"
#include "testing/FakeAudioInput.h"
#include "tests/notes/NotesServiceTest.h"

namespace {

// What the completion last handed over. calls is counted rather than flagged, so a completion that
// ran twice shows up as 2; it must be reset before another recorder is started in the same test.
struct Ending
{
    int calls = 0;
    std::optional<QBNote> note;
    QString transcript;
    QString error;
};

// Holds one recorder at a time. A test that needs another deletes m_recorder first, since start()
// overwrites the pointer without deleting what it pointed to.
class QBAudioNoteControllerTest : public NotesServiceTest
{
protected:
    void SetUp() override
    {
        NotesServiceTest::SetUp();
        m_notebookID = LocalNotes::addNotebook(state(), m_user, QStringLiteral("Personal"));
        m_window.resize(800, 600);
        m_window.show();
    }
    void TearDown() override
    {
        // Does nothing if the test already deleted the recorder, because the QPointer is null by
        // then. It comes before the base's TearDown, while the window, m_ending and the service
        // are still there for the recorder to use.
        delete m_recorder;
        NotesServiceTest::TearDown();
    }

    // The returned reference is the object behind m_recorder, so it dangles once a test deletes
    // m_recorder.
    QBAudioNoteController& start(const QString& key = kDigits)
    {
        m_recorder = new QBAudioNoteController(m_notebookID, key,
                                               [this](const std::optional<QBNote>& note, const QString& transcript,
                                                      const QString& error) {
                                                   ++m_ending.calls;
                                                   m_ending.note = note;
                                                   m_ending.transcript = transcript;
                                                   m_ending.error = error;
                                               });
        m_recorder->beginSheetForWindow(&m_window);
        return *m_recorder;
    }
    // Records `seconds` of a tone and presses "Save Note".
    void recordAndSave(QBAudioNoteController& recorder, double seconds = 2.0)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which then runs on with a
        // recorder that is not where it expects.
        ASSERT_TRUE(waitFor([&] { return env().audio().isCapturing(); }));
        env().audio().feed(FakeAudioInput::tone(seconds, 440));
        // The button stays disabled until sound has been heard, so waiting for it proves the fed
        // tone reached the recorder before upload() is called.
        ASSERT_TRUE(waitFor([&] { return recorder.uploadButton()->isEnabled(); }));
        recorder.upload();
        // A filled audioID is the sign that the service has answered the upload; the poll helpers
        // make sense from here on.
        ASSERT_TRUE(waitFor([&] { return !recorder.audioID().isEmpty(); })) << recorder.statusText().toStdString();
    }
    // Counts since the service log was last cleared, not since the recorder started.
    int polls() { return service().count(QStringLiteral("GET"), QStringLiteral("/notes/audio")); }
    // One tick of the poll timer, and its answer.
    void tick()
    {
        // The count is taken before the clock moves, so an earlier poll cannot satisfy the wait
        // below. Waiting for the answer as well matters, because a tick that falls while a request
        // is in flight asks nothing.
        const int before = polls();
        env().clock().advance(QBAudioNoteController::kPollIntervalMs);
        ASSERT_TRUE(waitFor([&] { return polls() > before && !m_recorder->isRequestInFlight(); }));
    }

    qint64 m_notebookID = 0;
    QWidget m_window;
    // Turns null when the recorder is deleted, which lets a test delete it early and TearDown
    // delete it again.
    QPointer<QBAudioNoteController> m_recorder;
    Ending m_ending;
};

} // namespace

TEST_F(QBAudioNoteControllerTest, ADictationBecomesASealedNoteOfTheNotebook)
{
    // The spaces in front and the line break at the end are there to show that the transcript
    // reaches the note untrimmed.
    state().audioTranscript = QStringLiteral("  Buy oat milk, and call Bo.\n");
    QBAudioNoteController& recorder = start();
    ASSERT_TRUE(recorder.sheet()->isVisible());
    EXPECT_EQ(recorder.sheet()->windowTitle(), QStringLiteral("Record Audio Note"));
    EXPECT_EQ(recorder.sheet()->size(), QSize(560, 240));
    ASSERT_TRUE(waitFor([&] { return env().audio().isCapturing(); }));
    ASSERT_TRUE(waitFor([&] { return recorder.statusText() == QStringLiteral("Recording…"); }));
    EXPECT_EQ(env().audio().capturingDevice(), QByteArray("fake-microphone"));

    // Nothing heard yet: nothing to save.
    EXPECT_FALSE(recorder.uploadButton()->isEnabled());
    const QString path = recorder.fileURL();
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(AppFolders::temporaryFolder()).absolutePath());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("quillby-audio-")));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(path); }));
    // An exact comparison, so a readable bit for group or others would fail it. Qt reports the
    // owner's rights a second time as the User flags, as the test runs as the owner of the file.
    EXPECT_EQ(QFile::permissions(path),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // The last half second is still held by the sound system when Save Note is pressed.
    env().audio().feed(FakeAudioInput::tone(1.5, 440));
    // 1.5 seconds fed and 0.5 held make the 2.0 that the probe expects below. Were the held tail
    // dropped, the file would last about 1.5 seconds, outside the tolerance of 0.1.
    env().audio().hold(FakeAudioInput::tone(0.5, 440));
    ASSERT_TRUE(waitFor([&] { return recorder.uploadButton()->isEnabled(); }));
    ASSERT_TRUE(waitFor([&] { return !recorder.waveformView()->levels().isEmpty(); }));
    recorder.upload();
    // A second press while the first is being worked on must add nothing; the check for a single
    // upload request below covers it.
    recorder.upload();
    ASSERT_TRUE(waitFor([&] { return !recorder.audioID().isEmpty(); }));
    EXPECT_FALSE(recorder.sheet()->isVisible());
    EXPECT_TRUE(recorder.isProcessing());

    // One upload of one part, which FFmpeg reads as two seconds of mono AAC.
    const QList<RecordedRequest> uploads = service().requests(QStringLiteral("POST"), QStringLiteral("/notes/audio"));
    ASSERT_EQ(uploads.size(), 1);
    const QList<MultipartPart> parts = uploads.first().multipartParts();
    ASSERT_EQ(parts.size(), 1);
    EXPECT_EQ(parts.first().disposition, QByteArray("form-data; name=\"file\"; filename=\"audio-note.m4a\""));
    EXPECT_EQ(parts.first().contentType, QByteArray("audio/mp4"));
    QTemporaryDir probeFolder;
    const QString copy = probeFolder.filePath(QStringLiteral("sent.m4a"));
    {
        // The inner block closes the file, which flushes its bytes to disk before the probe opens
        // it.
        QFile file(copy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(parts.first().data);
    }
    const AudioProbe sent = AudioProbe::ofFile(copy);
    EXPECT_EQ(sent.codec, QStringLiteral("aac")) << sent.error.toStdString();
    EXPECT_EQ(sent.sampleRate, 44100);
    EXPECT_EQ(sent.channels, 1);
    EXPECT_NEAR(sent.seconds, 2.0, 0.1);

    // Processing twice, then the transcript: the note is saved sealed.
    tick();
    tick();
    EXPECT_EQ(m_ending.calls, 0);
    // Not a tick(): this poll leads on to the saving of the note, so the completion is the thing
    // to wait for.
    env().clock().advance(QBAudioNoteController::kPollIntervalMs);
    ASSERT_TRUE(waitFor([&] { return m_ending.calls == 1; }));
    EXPECT_EQ(polls(), 3);
    ASSERT_TRUE(m_ending.note.has_value()) << m_ending.error.toStdString();
    // A null error, not merely an empty one, marks success.
    EXPECT_TRUE(m_ending.error.isNull());
    EXPECT_EQ(m_ending.note->text, QStringLiteral("  Buy oat milk, and call Bo.\n"));
    EXPECT_TRUE(m_ending.note->isEncrypted);
    EXPECT_EQ(m_ending.note->notebookID, m_notebookID);
    // Reads the service's own copy, to show that what was sent is cipher text that opens with the
    // key given to start().
    const std::optional<LocalNotes::Note> stored = LocalNotes::note(state(), *m_ending.note->noteID);
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->isEncrypted);
    EXPECT_EQ(NoteCipher::open(stored->contentText, kDigits), QStringLiteral("  Buy oat milk, and call Bo.\n"));
    // The recording is deleted once the note exists, but not necessarily before the completion
    // runs, hence the wait.
    ASSERT_TRUE(waitFor([&] { return !QFile::exists(path); }));
    EXPECT_FALSE(recorder.isProcessing());
}

TEST_F(QBAudioNoteControllerTest, PollsEndOnRefusalRetryOnServerErrorsAndTimeOut)
{
    const struct
    {
        const char* name;
        int status;
        // True where the status stops the polling for good. The error text is then compared with
        // the one in the answer's JSON; for the other case it is not looked at.
        bool ends;
        QString error;
    } cases[] = {
        {"401 ends", 401, true, QStringLiteral("Not signed in.")},
        {"403 ends", 403, true, QStringLiteral("Not signed in.")},
        {"500 is polled again", 500, false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would start with calls at 1 and its waits would pass at
        // once.
        m_ending = {};
        QBAudioNoteController& recorder = start();
        recordAndSave(recorder);
        const QString path = recorder.fileURL();
        // Scripted after the upload and before the clock moves, so the first poll gets it. The 500
        // case relies on later polls getting the service's ordinary answers again.
        service().script(QStringLiteral("GET"), QStringLiteral("/notes/audio"),
                         ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Not signed in.")}},
                                              c.status));
        env().clock().advance(QBAudioNoteController::kPollIntervalMs);
        if (c.ends) {
            ASSERT_TRUE(waitFor([&] { return m_ending.calls == 1; }));
            EXPECT_EQ(m_ending.error, c.error);
            EXPECT_FALSE(m_ending.note.has_value());
            // The service had the recording: it stays for the pane to offer.
            const QString kept = recorder.takeRecording();
            EXPECT_EQ(kept, path);
            EXPECT_TRUE(QFile::exists(kept));
            // The test deletes the file it was handed, so none is left lying between cases.
            QFile::remove(kept);
        } else {
            // Exactly 1 because clearLog() at the end of each round removes the polls of the round
            // before.
            ASSERT_TRUE(waitFor([&] { return polls() == 1 && !recorder.isRequestInFlight(); }));
            EXPECT_EQ(m_ending.calls, 0);
            // The next ticks ask again, and the task goes on to its note.
            for (int i = 0; i < 3; ++i)
                tick();
            ASSERT_TRUE(waitFor([&] { return m_ending.calls == 1; }));
            EXPECT_TRUE(m_ending.note.has_value()) << m_ending.error.toStdString();
        }
        delete m_recorder;
        service().clearLog();
    }

    // A task that never finishes: after 900 seconds the dictation ends.
    m_ending = {};
    // Far more polls than fit into the time limit, so the limit is what ends the dictation.
    state().audioPollsBeforeDone = 1000000;
    QBAudioNoteController& recorder = start();
    recordAndSave(recorder);
    tick();
    // Ticks while a poll is unanswered ask nothing more.
    env().clock().advance(QBAudioNoteController::kPollLimitSeconds * 1000);
    ASSERT_TRUE(waitFor([&] { return !recorder.isRequestInFlight(); }));
    // The long jump does not end the dictation by itself. The limit takes effect at the tick after
    // the outstanding answer is in.
    EXPECT_EQ(m_ending.calls, 0);
    env().clock().advance(QBAudioNoteController::kPollIntervalMs);
    ASSERT_TRUE(waitFor([&] { return m_ending.calls == 1; }));
    EXPECT_EQ(m_ending.error, QStringLiteral("Audio transcription timed out. Please try again later."));
}

TEST_F(QBAudioNoteControllerTest, EndingsBeforeTheServiceHasTheRecordingAreSilent)
{
    // No microphone: said on the sheet, and nothing to save.
    env().audio().setDevices({}, {});
    QBAudioNoteController& lonely = start();
    EXPECT_EQ(lonely.statusText(), QStringLiteral("No microphone input is available."));
    EXPECT_FALSE(lonely.uploadButton()->isEnabled());
    lonely.cancel();
    // Checked without waiting: cancel() runs the completion before it returns.
    EXPECT_EQ(m_ending.calls, 1);
    EXPECT_TRUE(m_ending.error.isNull());
    delete m_recorder;

    // Cancel while the file is being finished: the file goes, the completion
    // runs once with nothing.
    env().audio().setDevices({{QByteArrayLiteral("usb"), QStringLiteral("USB")},
                              {QByteArrayLiteral("built-in"), QStringLiteral("Built-in")}},
                             QByteArrayLiteral("missing"));
    m_ending = {};
    QBAudioNoteController& recorder = start();
    ASSERT_TRUE(waitFor([&] { return env().audio().isCapturing(); }));
    // Without the default among them, the first device records.
    EXPECT_EQ(env().audio().capturingDevice(), QByteArray("usb"));
    EXPECT_EQ(recorder.inputsPopup()->currentText(), QStringLiteral("USB"));
    env().audio().feed(FakeAudioInput::tone(1.0, 440));
    ASSERT_TRUE(waitFor([&] { return recorder.uploadButton()->isEnabled(); }));
    const QString path = recorder.fileURL();
    recorder.upload();
    // No event loop runs between upload() and this call, so the file is still being finished. The
    // repeated cancel must not run the completion again.
    recorder.cancel();
    recorder.cancel();
    EXPECT_EQ(m_ending.calls, 1);
    EXPECT_FALSE(m_ending.note.has_value());
    EXPECT_TRUE(m_ending.error.isNull());
    ASSERT_TRUE(waitFor([&] { return !QFile::exists(path); }));
    EXPECT_TRUE(recorder.takeRecording().isEmpty());
    // Gives a wrongly queued upload the chance to go out before the requests are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(service().count(QStringLiteral("POST"), QStringLiteral("/notes/audio")), 0);

    // An account switch while recording ends it without a word.
    delete m_recorder;
    m_ending = {};
    start();
    ASSERT_TRUE(waitFor([&] { return env().audio().isCapturing(); }));
    NotificationCenter::defaultCenter().post(ShellNotifications::SwitchAccount);
    // The notification reaches the recorder within post(), so the ending is already recorded here,
    // while the capture itself may stop a little later.
    EXPECT_EQ(m_ending.calls, 1);
    EXPECT_TRUE(m_ending.error.isNull());
    ASSERT_TRUE(waitFor([&] { return !env().audio().isCapturing(); }));
}

TEST_F(QBAudioNoteControllerTest, AfterTheServiceHasTheRecordingNoEndingIsSilent)
{
    // The transcript arrived, the note's save is under way, and the account changes.
    auto gate = std::make_shared<AnswerGate>();
    service().script(QStringLiteral("POST"), QStringLiteral("/notes"), ScriptedAnswer::held(gate));
    // With 0 the first poll already brings the transcript, so one poll interval is enough to reach
    // the save.
    state().audioPollsBeforeDone = 0;
    state().audioTranscript = QStringLiteral("Remember the keys");
    QBAudioNoteController& recorder = start();
    recordAndSave(recorder);
    const QString path = recorder.fileURL();
    env().clock().advance(QBAudioNoteController::kPollIntervalMs);
    ASSERT_TRUE(waitFor([&] { return service().count(QStringLiteral("POST"), QStringLiteral("/notes")) == 1; }));
    NotificationCenter::defaultCenter().post(ShellNotifications::SwitchAccount);
    gate->open();
    ASSERT_EQ(m_ending.calls, 1);
    EXPECT_FALSE(m_ending.note.has_value());
    // The text is handed over with the error, so a dictation whose note was not confirmed is not
    // lost.
    EXPECT_EQ(m_ending.transcript, QStringLiteral("Remember the keys"));
    EXPECT_EQ(m_ending.error, QBAudioNoteController::stoppedText());
    // Lets the released answer come in first: even then the recording must still be there to take.
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.takeRecording(), path);
    EXPECT_TRUE(QFile::exists(path));

    // A recording nobody took goes with the recorder.
    QFile::remove(path);
}
