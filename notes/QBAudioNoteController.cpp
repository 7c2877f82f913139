/*
 * Records a spoken note in a sheet, uploads the sound file, waits for its transcript and saves
 * that, encrypted, as a note. The main thread handles the sheet, the requests and the timers,
 * while the microphone and the file writer are set up and torn down on m_captureQueue. The path
 * runs from startRecording through upload, uploadRecordedFile, beginPolling and pollForTranscript
 * to saveTranscribedNote. Success, cancelling and final errors meet in finishWithNote, which
 * reports to the completion once. The sheet closes when the service accepts the file, and the work
 * goes on without it.
 */
#include "notes/QBAudioNoteController.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "notes/QBAudioNoteWaveformView.h"
#include "notes/QBNotesOutbox.h"
#include "platform/AacFileWriter.h"
#include "platform/AppFolders.h"
#include "platform/AudioInput.h"
#include "platform/Dispatch.h"
#include "platform/MediaModule.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/Uuid.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/helpers/ShellNotifications.h"
#include "shell/service/KRClient.h"
#include "timeline/QBProgressSpinner.h"

namespace {

// Levels go to the display at most 30 times a second of recorded sound.
constexpr qint64 kLevelIntervalUs = 1000000 / 30;

// Ends the recorder when the window the sheet belongs to closes.
class WindowCloseWatcher : public QObject
{
public:
    // As a child of the window the watcher goes with it, unless the controller deletes it earlier.
    WindowCloseWatcher(QWidget* window, std::function<void()> closed)
        : QObject(window), m_closed(std::move(closed))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The callback leads to finishWithNote, which deletes this watcher, so it is queued and
        // does not run inside the filter. Moving it out of m_closed lets it outlive the watcher
        // during the call and leaves nothing for a second close event to run.
        if (event->type() == QEvent::Close && m_closed)
            QMetaObject::invokeMethod(this, [this] {
                if (m_closed)
                    std::exchange(m_closed, {})();
            }, Qt::QueuedConnection);
        // The event is only observed; the window handles its closing as usual.
        return false;
    }

private:
    std::function<void()> m_closed;
};

} // namespace

QBAudioNoteController::QBAudioNoteController(qint64 notebookID, const QString& secretKey, Completion completion,
                                             QObject* parent)
    : QBAudioNoteRecorder(parent), m_notebookID(notebookID), m_secretKey(secretKey),
      m_username(KRSettings::stringForKey(SettingsKeys::AccountUsername)), m_completion(std::move(completion)),
      m_captureQueue(std::make_unique<SerialQueue>(QStringLiteral("app.quillby.audio-note")))
{
    // Signing out or switching accounts cancels at any stage, even when the sheet is already
    // closed and the transcript is awaited. finishWithNote and the destructor remove these
    // observers.
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, ShellNotifications::SignOut, [this](const Notification&) { cancel(); });
    center.addObserver(this, ShellNotifications::SwitchAccount, [this](const Notification&) { cancel(); });
    // The microphones and the audio encoder are in the media module: its loading
    // overlaps the sheet's, instead of holding the sheet once it shows.
    MediaModule::loadInBackground();
}

QBAudioNoteController::~QBAudioNoteController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // Set before the cleanup is queued, so that a capture setup still waiting in the queue returns
    // without opening the microphone.
    m_cancelled = true;
    if (m_pollTimer)
        Clock::current().cancel(*m_pollTimer);
    // The capture side ends on its own queue, the recording with it unless the
    // caller took it.
    m_captureQueue->async([this] {
        m_recording = false;
        if (m_capture)
            m_capture->stop();
        if (m_writer && m_writer->status() == AacFileWriter::Status::Writing)
            m_writer->cancel();
        m_capture.reset();
        m_writer.reset();
    });
    // The queued jobs use this object through a bare pointer, so they must be over before its
    // members go and before the file is removed below.
    m_captureQueue.reset();
    // The recording goes with the recorder, unless the caller took it.
    if (!m_fileURL.isEmpty() && !m_recordingTaken)
        QFile::remove(m_fileURL);
    delete m_closeWatcher;
    delete m_window;
}

QBAudioNoteRecorder::Factory QBAudioNoteController::factory()
{
    return [](qint64 notebookID, const QString& secretKey, Completion completion) -> QBAudioNoteRecorder* {
        return new QBAudioNoteController(notebookID, secretKey, std::move(completion));
    };
}

QString QBAudioNoteController::stoppedText()
{
    return QStringLiteral("The dictation was stopped before its note was saved.");
}

QString QBAudioNoteController::statusText() const
{
    return m_statusField ? m_statusField->text() : QString();
}

bool QBAudioNoteController::isProcessing() const
{
    // True from the first wait for the transcript until the end, the saving of the note included.
    return m_pollingStartedAt.isValid() && !m_finished;
}

QString QBAudioNoteController::takeRecording()
{
    // Works once per kept recording: the path is handed out and cleared, and a second call gets an
    // empty string. From then on the file belongs to the caller, as m_recordingTaken keeps the
    // destructor from removing it.
    if (m_keptRecording.isEmpty())
        return {};
    m_recordingTaken = true;
    return std::exchange(m_keptRecording, QString());
}

// MARK: - The sheet

void QBAudioNoteController::loadWindow()
{
    if (m_window)
        return;
    auto* window = new QDialog;
    window->setWindowTitle(tr("Record Audio Note"));
    window->setObjectName(QStringLiteral("RecordAudioNoteWindow"));
    window->setAttribute(Qt::WA_QuitOnClose, false);
    window->setFixedSize(560, 240);

    m_statusField = new QLabel(window);
    m_statusField->setWordWrap(true);
    m_statusField->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_waveformView = new QBAudioNoteWaveformView(window);
    m_inputsPopup = new QComboBox(window);
    m_inputsPopup->setAccessibleName(tr("Microphone input"));
    m_inputsPopup->setFixedWidth(270);
    m_inputsPopup->setEnabled(false);
    m_progressSpinner = new QBProgressSpinner(window);
    m_progressSpinner->setFixedSize(16, 16);
    m_cancelButton = new QPushButton(tr("Cancel"), window);
    // An auto-default button becomes the default when it gets the focus; without this, Cancel
    // could take that place from "Save Note".
    m_cancelButton->setAutoDefault(false);
    m_uploadButton = new QPushButton(tr("Save Note"), window);
    m_uploadButton->setDefault(true);
    m_uploadButton->setEnabled(false);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(0);
    controls->addWidget(m_inputsPopup);
    controls->addStretch(1);
    controls->addWidget(m_progressSpinner);
    controls->addSpacing(12);
    controls->addWidget(m_cancelButton);
    controls->addSpacing(8);
    controls->addWidget(m_uploadButton);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    layout->addWidget(m_statusField);
    layout->addSpacing(12);
    layout->addWidget(m_waveformView, 1);
    layout->addSpacing(20);
    layout->addLayout(controls);

    connect(m_cancelButton, &QPushButton::clicked, this, &QBAudioNoteController::cancel);
    connect(m_uploadButton, &QPushButton::clicked, this, &QBAudioNoteController::upload);
    // activated reports choices of the user and not changes made by code, so filling the list in
    // startRecording does not switch the microphone.
    connect(m_inputsPopup, &QComboBox::activated, this, &QBAudioNoteController::changeInput);
    // Escape and the window's close button cancel.
    connect(window, &QDialog::rejected, this, &QBAudioNoteController::cancel);
    m_window = window;
}

void QBAudioNoteController::beginSheetForWindow(QWidget* window)
{
    loadWindow();
    m_parentWindow = window;
    if (window) {
        const QPointer<QBAudioNoteController> self(this);
        delete m_closeWatcher;
        m_closeWatcher = new WindowCloseWatcher(window, [self] {
            if (self)
                self->cancel();
        });
        // The flags are passed along because setParent without them would turn the dialog into an
        // embedded child of the window.
        m_window->setParent(window, m_window->windowFlags() | Qt::Sheet | Qt::Dialog);
        m_window->setWindowModality(Qt::WindowModal);
    }
    // open() returns at once, unlike exec(), so recording starts while the sheet is up.
    m_window->open();
    // Linux asks no permission of a program for the microphone: on at once.
    startRecording();
}

void QBAudioNoteController::dismissSheet()
{
    // The sheet goes with the window it was on.
    if (!m_window)
        return;
    m_progressSpinner->stopAnimation();
    if (m_window->isVisible()) {
        // rejected is connected to cancel. This also runs after an accepted upload, when the work
        // still goes on, and a rejected emitted while hiding would end it.
        const QSignalBlocker blocker(m_window);
        m_window->hide();
    }
}

// MARK: - Recording

void QBAudioNoteController::startRecording()
{
    AudioInput& input = AudioInput::current();
    const QList<AudioInput::Device> devices = input.devices();
    const QByteArray defaultID = input.defaultDeviceID();
    m_inputsPopup->clear();
    for (const AudioInput::Device& device : devices) {
        m_inputsPopup->addItem(device.name, device.id);
        // The item just added is the last one: with two devices and the second as default, the
        // count is 2 and index 1 is chosen. If no device matches the default, the combo box stays
        // on the first item, so the index below 0 tested next means an empty list.
        if (device.id == defaultID)
            m_inputsPopup->setCurrentIndex(m_inputsPopup->count() - 1);
    }
    if (m_inputsPopup->currentIndex() < 0) {
        showRecordingError(QStringLiteral("No microphone input is available."));
        return;
    }
    const QByteArray deviceID = m_inputsPopup->currentData().toByteArray();
    QString problem;
    const QString folder = AppFolders::temporaryFolder(&problem);
    if (folder.isEmpty()) {
        showRecordingError(problem);
        return;
    }
    // The fresh identifier keeps recordings apart in the shared temporary folder.
    m_fileURL = folder + QStringLiteral("/quillby-audio-%1.m4a").arg(Uuid::newString());
    const QString path = m_fileURL;
    // The queue gets its own copy of the path in m_queueFilePath, so its jobs need not read
    // m_fileURL, which the main thread uses.
    m_captureQueue->async([this, deviceID, path] {
        m_queueFilePath = path;
        setUpCapture(deviceID);
    });
}

void QBAudioNoteController::setUpCapture(const QByteArray& deviceID)
{
    // The sheet may have been cancelled while this job waited in the queue.
    if (m_cancelled)
        return;
    // The writer has to be running before the capture starts, because the sample callback appends
    // to it.
    m_writer = std::make_unique<AacFileWriter>(m_queueFilePath);
    if (!m_writer->start()) {
        const QString error = m_writer->errorText();
        recordingFailed(error.isEmpty() ? QStringLiteral("The audio file could not be created.") : error);
        return;
    }
    m_capture = AudioInput::current().makeCapture();
    QString error;
    const bool started = m_capture && m_capture->start(
        deviceID, [this](const float* samples, qsizetype count, qint64 timestampUs) {
            // m_recording is set after start has succeeded and cleared before a stop, so buffers
            // outside that span are dropped.
            if (!m_recording || m_cancelled)
                return;
            // Every buffer that gets here goes to the file; the limit below thins out the levels
            // for the display alone.
            captureBuffer(samples, count);
            // The largest sample of the buffer, at most 30 times a second.
            if (m_lastWaveformUpdateMs >= 0 && timestampUs - m_lastWaveformUpdateMs < kLevelIntervalUs)
                return;
            // Holds microseconds, like the timestamps it is compared with. The interval is 33333,
            // so of buffers at 0, 10000, 20000, 30000 and 40000 the first and the last send a
            // level. A negative value lets the first buffer through.
            m_lastWaveformUpdateMs = timestampUs;
            float level = 0;
            // The sign is ignored: samples of 0.5 and -0.8 give a level of 0.8. Peaks above full
            // scale are cut to 1 afterwards.
            for (qsizetype i = 0; i < count; ++i)
                level = std::max(level, std::fabs(samples[i]));
            level = std::min(level, 1.0f);
            const QPointer<QBAudioNoteController> self(this);
            Dispatch::main([self, level] {
                // A level posted just before "Save Note" was pressed can arrive after it and is
                // then dropped.
                if (self && !self->m_finished && !self->m_uploading)
                    self->m_waveformView->appendLevel(level);
            });
        },
        [this](const QString&) {
            recordingFailed(QStringLiteral("The microphone stopped recording. Please cancel and try again."));
        },
        &error);
    if (!started) {
        recordingFailed(error.isEmpty() ? QStringLiteral("The microphone could not be started.") : error);
        return;
    }
    m_recording = true;
    const QPointer<QBAudioNoteController> self(this);
    Dispatch::main([self] {
        // Once the upload or the end has begun, the status text and the input list belong to that
        // later state and must not be set back.
        if (!self || self->m_finished || self->m_uploading)
            return;
        self->m_inputsPopup->setEnabled(true);
        self->m_statusField->setText(tr("Recording…"));
    });
}

void QBAudioNoteController::captureBuffer(const float* samples, qsizetype count)
{
    // An empty buffer does not count as sound and must not enable "Save Note".
    if (count <= 0)
        return;
    if (!m_writer->append(samples, count)) {
        const QString error = m_writer->errorText();
        recordingFailed(error.isEmpty() ? QStringLiteral("Could not record audio.") : error);
        return;
    }
    // "Save Note" only once sound has actually arrived.
    if (!m_receivedAudio) {
        // upload also tests this flag before it finishes the file, so a recording without sound is
        // reported instead of sent.
        m_receivedAudio = true;
        const QPointer<QBAudioNoteController> self(this);
        Dispatch::main([self] {
            if (self && !self->m_finished && !self->m_uploading)
                self->m_uploadButton->setEnabled(true);
        });
    }
}

void QBAudioNoteController::changeInput()
{
    const QByteArray deviceID = m_inputsPopup->currentData().toByteArray();
    // Only the device changes; the writer and its file stay, so sound from both microphones ends
    // up in one recording. If the recording has ended by the time the job runs, the choice has no
    // effect.
    m_captureQueue->async([this, deviceID] {
        if (!m_recording || m_cancelled || !m_capture)
            return;
        QString error;
        if (!m_capture->setDevice(deviceID, &error))
            recordingFailed(error.isEmpty() ? QStringLiteral("The microphone could not be selected.") : error);
    });
}

// Called from the capture side: it stops further samples from being written at once and leaves the
// message to the main thread, as widgets may be touched only there.
void QBAudioNoteController::recordingFailed(const QString& text)
{
    m_recording = false;
    const QPointer<QBAudioNoteController> self(this);
    Dispatch::main([self, text] {
        if (self && !self->m_finished)
            self->showRecordingError(text);
    });
}

// Shows the error without ending the recorder: m_finished stays false and the completion is not
// called. The sheet stays open with Cancel as its one enabled control, and cancelling then does
// the cleanup.
void QBAudioNoteController::showRecordingError(const QString& text)
{
    m_statusField->setText(text);
    m_uploadButton->setEnabled(false);
    m_inputsPopup->setEnabled(false);
    m_progressSpinner->stopAnimation();
    // Stopping the capture is a job for the queue, which orders it after a setup or device change
    // that is still running.
    m_captureQueue->async([this] {
        m_recording = false;
        if (m_capture)
            m_capture->stop();
    });
}

void QBAudioNoteController::upload()
{
    // Besides repeated presses, this refuses a call before sound has arrived or after a recording
    // error, since the button is disabled in both cases.
    if (m_uploading || m_finished || !m_uploadButton->isEnabled())
        return;
    // From here on late levels and a late "Recording…" are ignored by the blocks already posted to
    // the main thread.
    m_uploading = true;
    m_uploadButton->setEnabled(false);
    m_inputsPopup->setEnabled(false);
    m_statusField->setText(tr("Uploading…"));
    m_progressSpinner->startAnimation();
    const QPointer<QBAudioNoteController> self(this);
    m_captureQueue->async([this, self] {
        // What the microphone heard last belongs in the file too.
        if (m_capture && m_recording)
            m_capture->flush();
        // Cleared after the flush and not before, because the sample callback drops whatever
        // arrives while m_recording is false.
        m_recording = false;
        if (m_capture)
            m_capture->stop();
        if (m_cancelled)
            return;
        if (m_writer && m_writer->status() == AacFileWriter::Status::Completed) {
            // Finished by an earlier try whose upload failed: the same file goes again.
            Dispatch::main(self, [self] { self->uploadRecordedFile(); });
            return;
        }
        // Left for the error at the end are a writer that was never made or has failed, and a file
        // no sound was written to.
        if (m_writer && m_writer->status() == AacFileWriter::Status::Writing && m_receivedAudio) {
            // While the file is being finished, the cleanup job of finishWithNote returns when it
            // sees this flag, so the writer is not destroyed in use. A cancelled recording is then
            // deleted by the check after finish().
            m_finishingFile = true;
            const bool finished = m_writer->finish();
            m_finishingFile = false;
            if (m_cancelled) {
                deleteTemporaryFile();
                return;
            }
            // The text is read here, on the queue that uses the writer, and copied into the block
            // for the main thread.
            const QString error = m_writer->errorText();
            Dispatch::main(self, [self, finished, error] {
                if (finished)
                    self->uploadRecordedFile();
                else
                    self->showRecordingError(error.isEmpty() ? QStringLiteral("The audio file could not be saved.")
                                                             : error);
            });
            return;
        }
        Dispatch::main(self, [self] {
            self->showRecordingError(QStringLiteral("No audio was recorded. Please cancel and try again."));
        });
    });
}

void QBAudioNoteController::cancel()
{
    // Set directly, ahead of finishWithNote, so that a job already on the queue notices it as
    // early as possible. The null error marks a stop without a reason of its own.
    m_cancelled = true;
    finishWithNote(std::nullopt, QString());
}

// Runs on the capture queue. The capture is stopped and the writer released before the file goes,
// so nothing writes to it any more. A repeated call finds nothing left to do.
void QBAudioNoteController::deleteTemporaryFile()
{
    if (m_capture)
        m_capture->stop();
    m_capture.reset();
    m_writer.reset();
    if (!m_queueFilePath.isEmpty())
        QFile::remove(m_queueFilePath);
}

void QBAudioNoteController::finishWithNote(const std::optional<QBNote>& note, const QString& error)
{
    // The first end wins: a cancel followed by a late answer must not call the completion twice.
    if (m_finished)
        return;
    m_finished = true;
    m_processingStarted = {};
    // Set on success too, as it is also what makes the remaining capture jobs stop.
    m_cancelled = true;
    if (m_pollTimer)
        Clock::current().cancel(*std::exchange(m_pollTimer, std::nullopt));
    NotificationCenter::defaultCenter().removeObserver(this);
    delete m_closeWatcher;
    dismissSheet();

    // Once the service has the recording, nothing ends it without a word, and
    // the recording stays until the note is saved.
    QString reason = error;
    // A cancel before the service accepted the file keeps nothing, and the file is deleted. A
    // timeout after that keeps the file and gives the timeout text as the reason. A saved note
    // needs no recording.
    const bool keepRecording = m_accepted && !note;
    if (keepRecording) {
        // Null and empty differ here: a null error, as from cancel, is replaced, while an empty
        // string given by a caller passes unchanged.
        if (reason.isNull())
            reason = stoppedText();
        // takeRecording hands this path out; if nobody asks for it, the destructor removes the
        // file.
        m_keptRecording = m_fileURL;
    }
    m_captureQueue->async([this, keepRecording] {
        m_recording = false;
        if (m_capture)
            m_capture->stop();
        if (m_finishingFile)
            return;
        if (m_writer && m_writer->status() == AacFileWriter::Status::Writing)
            m_writer->cancel();
        // Capture and writer are released, but the file stays on disk, which is why
        // deleteTemporaryFile is not used here.
        if (keepRecording) {
            m_capture.reset();
            m_writer.reset();
            return;
        }
        deleteTemporaryFile();
    });
    // Called last, when the kept recording is already in place, so the completion can take it.
    // Moving the callback out first leaves the member empty during the call.
    if (Completion completion = std::exchange(m_completion, {}))
        completion(note, m_transcript, reason);
}

// MARK: - Transcription

bool QBAudioNoteController::isCurrentAccount() const
{
    // An empty name never matches, so a recorder created without an account does not count as
    // belonging to the signed-in one.
    return !m_username.isEmpty() && m_username == KRSettings::stringForKey(SettingsKeys::AccountUsername);
}

// More than a test: when the account has changed it cancels the whole recorder, so a caller that
// gets false has to return without touching its state further.
bool QBAudioNoteController::guardAccount()
{
    if (isCurrentAccount())
        return true;
    cancel();
    return false;
}

bool QBAudioNoteController::responseSucceeded(const HttpResponse& response)
{
    return response.succeeded() && response.statusCode >= 200 && response.statusCode <= 299;
}

QString QBAudioNoteController::errorForResponse(const HttpResponse& response)
{
    return QBNotesOutbox::failureTextForAnswer(response);
}

void QBAudioNoteController::uploadRecordedFile()
{
    if (m_finished || !guardAccount())
        return;
    QFile file(m_fileURL);
    QByteArray data;
    QString readError;
    if (file.open(QIODevice::ReadOnly)) {
        // An empty or oversized file is not read, which leaves data empty for the check below.
        if (file.size() > 0 && file.size() <= kMaxUploadBytes)
            data = file.readAll();
    } else {
        readError = file.errorString();
    }
    // One test covers a file that could not be opened, an empty one, one that is too large and a
    // failed read; the first has the system's own text.
    if (data.isEmpty()) {
        showRecordingError(readError.isEmpty()
                               ? QStringLiteral("The recording is empty or exceeds the 25 MB upload limit.")
                               : readError);
        return;
    }
    const QPointer<QBAudioNoteController> self(this);
    KRClient::withPath(QStringLiteral("/notes/audio"))
        .forAccount(m_username)
        .uploadFileData(data, QStringLiteral("file"), QStringLiteral("audio-note.m4a"), QStringLiteral("audio/mp4"),
                        QStringLiteral("POST"), {}, [self](const HttpResponse& response) {
                            Dispatch::main(self, [self, response] {
                                if (self->m_finished || !self->guardAccount())
                                    return;
                                // A successful status is not enough: without a non-empty string id
                                // the task could not be found later, so such an answer counts as a
                                // failed upload.
                                const QVariant id = response.parsedMap().value(QStringLiteral("id"));
                                if (responseSucceeded(response) && id.typeId() == QMetaType::QString
                                    && !id.toString().isEmpty()) {
                                    self->m_audioID = id.toString();
                                    // From this point an end without a note keeps the recording,
                                    // so the flag is set before anything else can finish the
                                    // recorder.
                                    self->m_accepted = true;
                                    self->dismissSheet();
                                    self->beginPolling();
                                    return;
                                }
                                // A failed upload leaves the sheet open for another try. The
                                // writer has completed its file by now, so the next press of "Save
                                // Note" sends that file without recording or finishing it again.
                                self->m_statusField->setText(errorForResponse(response));
                                self->m_progressSpinner->stopAnimation();
                                self->m_uploading = false;
                                self->m_uploadButton->setEnabled(true);
                            });
                        });
}

void QBAudioNoteController::beginPolling()
{
    // The start time doubles as the mark that polling has begun, so a second call changes nothing.
    if (m_finished || m_pollingStartedAt.isValid())
        return;
    m_pollingStartedAt = Clock::current().now();
    // Taken out of the member before the call, so the handler runs at most once.
    if (auto handler = std::exchange(m_processingStarted, {}))
        handler();
    // The first question follows after one interval, not at once.
    m_pollTimer = Clock::current().schedule(kPollIntervalMs, this, [this] {
        m_pollTimer.reset();
        pollForTranscript();
    });
}

void QBAudioNoteController::pollForTranscript()
{
    // The next tick, 2 seconds on, whatever this one does.
    if (!m_finished && !m_savingNote)
        m_pollTimer = Clock::current().schedule(kPollIntervalMs, this, [this] {
            m_pollTimer.reset();
            pollForTranscript();
        });
    // Requests do not overlap. With ticks every 2 seconds and an answer that takes 5, a request
    // sent at 0 lets the ticks at 2 and 4 pass, and the one at 6 asks again. If the account check
    // cancels, finishWithNote also cancels the tick scheduled above.
    if (m_finished || m_savingNote || m_requestInFlight || !guardAccount())
        return;
    // Tested before a new request, and only a wait longer than the limit counts; one of exactly
    // that many seconds still asks.
    if (m_pollingStartedAt.secsTo(Clock::current().now()) > kPollLimitSeconds) {
        finishWithNote(std::nullopt, QStringLiteral("Audio transcription timed out. Please try again later."));
        return;
    }
    m_requestInFlight = true;
    const QPointer<QBAudioNoteController> self(this);
    KRClient::withPath(QStringLiteral("/notes/audio"))
        .forAccount(m_username)
        .getWithCompletion([self](const HttpResponse& response) {
            Dispatch::main(self, [self, response] {
                // Cleared before any test, or a failed answer would block the later ticks.
                self->m_requestInFlight = false;
                if (self->m_finished || !self->guardAccount())
                    return;
                // Of the failures, 401 and 403 end the wait, as asking again would not help.
                // Others, such as a 500 or a lost connection, are passed over and a later tick
                // tries again until the time limit.
                if (responseSucceeded(response)) {
                    self->processTasksResponse(response.parsed);
                } else if (response.statusCode == 401 || response.statusCode == 403) {
                    self->finishWithNote(std::nullopt, errorForResponse(response));
                }
            });
        });
}

void QBAudioNoteController::processTasksResponse(const QVariant& parsed)
{
    if (m_finished || m_savingNote)
        return;
    const QVariant tasks = parsed.typeId() == QMetaType::QVariantMap
                               ? parsed.toMap().value(QStringLiteral("tasks"))
                               : QVariant();
    // An answer that is no object, or whose "tasks" is no list, ends the wait, unlike a failed
    // request.
    if (tasks.typeId() != QMetaType::QVariantList) {
        finishWithNote(std::nullopt, QStringLiteral("The server returned an unexpected audio status response."));
        return;
    }
    for (const QVariant& entry : tasks.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap task = entry.toMap();
        const QVariant id = task.value(QStringLiteral("id"));
        // The list can hold tasks of other recordings, so entries with another id are skipped. If
        // this recording's id is not in it, nothing happens and the next tick asks again.
        if (id.typeId() != QMetaType::QString || id.toString() != m_audioID)
            continue;
        // Any status other than "failed" and "completed" leaves the recorder waiting.
        const QString status = task.value(QStringLiteral("status")).toString();
        if (status == QLatin1String("failed")) {
            const QVariant error = task.value(QStringLiteral("error"));
            finishWithNote(std::nullopt, error.typeId() == QMetaType::QString
                                             ? error.toString()
                                             : QStringLiteral("The audio could not be transcribed."));
        } else if (status == QLatin1String("completed")) {
            const QVariant text = task.value(QStringLiteral("text"));
            // Text of blanks alone counts as none, but the transcript is kept as it came, without
            // trimming.
            if (text.typeId() == QMetaType::QString && !text.toString().trimmed().isEmpty()) {
                m_transcript = text.toString();
                saveTranscribedNote();
            } else {
                finishWithNote(std::nullopt, QStringLiteral("No text was returned for this recording."));
            }
        }
        // The matching task has been dealt with, so the entries after it are not looked at.
        return;
    }
}

void QBAudioNoteController::saveTranscribedNote()
{
    if (!guardAccount())
        return;
    // The tick that led here has already scheduled the next one, which has no purpose once the
    // transcript is in.
    if (m_pollTimer)
        Clock::current().cancel(*std::exchange(m_pollTimer, std::nullopt));
    // Keeps pollForTranscript and processTasksResponse from acting again while the note is being
    // saved, so one transcript gives one note.
    m_savingNote = true;
    const std::optional<QString> sealed = QBNote::encryptText(m_transcript, m_secretKey);
    // Without a usable encryption the note is not sent at all, rather than sent as plain text. The
    // recording was accepted, so finishWithNote keeps it for the caller.
    if (!sealed || sealed->isEmpty()) {
        finishWithNote(std::nullopt, QStringLiteral("The transcript could not be encrypted. Check your notes key."));
        return;
    }
    const QVariantMap form{
        {QStringLiteral("text"), *sealed},
        {QStringLiteral("is_encrypted"), QStringLiteral("1")},
        {QStringLiteral("notebook_id"), m_notebookID},
    };
    const QPointer<QBAudioNoteController> self(this);
    KRClient::withPath(QStringLiteral("/notes"))
        .forAccount(m_username)
        .postWithParams(form, [self](const HttpResponse& response) {
            Dispatch::main(self, [self, response] {
                if (self->m_finished || !self->guardAccount())
                    return;
                // The new note's id: a number greater than 0.
                const QVariant rawID = response.parsedMap().value(QStringLiteral("id"));
                // An id that comes as a string is refused before idFromValue sees it.
                const std::optional<qint64> id =
                    rawID.typeId() == QMetaType::QString ? std::nullopt : QBNote::idFromValue(rawID);
                // A successful status without a valid id counts as a failure too. m_accepted is
                // still set then, so the recording is kept.
                if (!responseSucceeded(response) || !id || *id <= 0) {
                    self->finishWithNote(std::nullopt, errorForResponse(response));
                    return;
                }
                QBNote note;
                note.noteID = id;
                note.notebookID = self->m_notebookID;
                // The note handed to the caller carries the readable transcript, although the
                // service received the sealed text and isEncrypted says so. Its dates come from
                // the local clock, not from the answer.
                note.text = self->m_transcript;
                note.isEncrypted = true;
                note.createdAt = Clock::current().now();
                note.updatedAt = note.createdAt;
                // The note is saved: its recording is no longer needed.
                const QString path = self->m_fileURL;
                self->m_accepted = false;
                self->m_captureQueue->async([path] { QFile::remove(path); });
                self->finishWithNote(note, QString());
            });
        });
}
