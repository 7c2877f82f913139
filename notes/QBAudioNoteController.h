#pragma once

#include <atomic>
#include <memory>

#include <QDateTime>
#include <QDialog>
#include <QPointer>

#include "notes/QBAudioNoteRecorder.h"
#include "platform/Clock.h"
#include "platform/HttpResponse.h"

class QComboBox;
class QLabel;
class QPushButton;
class AacFileWriter;
class AudioCapture;
class QBAudioNoteWaveformView;
class QBProgressSpinner;
class SerialQueue;

// Dictation of one note. A sheet records from a microphone into an AAC file
// while it shows the input level; "Save Note" finishes the file and uploads it;
// the service's transcript is polled every 2 seconds for at most 900 seconds,
// sealed under the notes key and saved as a new note of the notebook.
//
// Capture, encoding and the file's clean-up run one at a time on a queue of
// their own; everything else on the main thread. The completion runs once:
// with the note; with an error (and the transcript, when one arrived); or with
// neither when the dictation was cancelled before the service took the
// recording. Once the service has it, every ending without a note is an error
// ("The dictation was stopped before its note was saved." when nothing else
// went wrong), and the recording stays for the caller (takeRecording()).
class QBAudioNoteController : public QBAudioNoteRecorder
{
    Q_OBJECT

public:
    static constexpr qint64 kPollIntervalMs = 2000;
    static constexpr qint64 kPollLimitSeconds = 900;
    static constexpr qint64 kMaxUploadBytes = 26214400;

    QBAudioNoteController(qint64 notebookID, const QString& secretKey, Completion completion,
                          QObject* parent = nullptr);
    ~QBAudioNoteController() override;

    // The recorders the Notes pane makes.
    static Factory factory();

    void beginSheetForWindow(QWidget* window) override;
    bool isProcessing() const override;
    QString takeRecording() override;

    // The sheet's actions.
    void cancel() override;
    void upload();
    void changeInput();

    // What the tests look at.
    QDialog* sheet() const { return m_window; }
    QPushButton* uploadButton() const { return m_uploadButton; }
    QComboBox* inputsPopup() const { return m_inputsPopup; }
    QBAudioNoteWaveformView* waveformView() const { return m_waveformView; }
    QString statusText() const;
    QString fileURL() const { return m_fileURL; }
    bool isFinished() const { return m_finished; }
    QString audioID() const { return m_audioID; }
    bool isRequestInFlight() const { return m_requestInFlight; }

    static QString stoppedText();

private:
    void loadWindow();
    void startRecording();
    void setUpCapture(const QByteArray& deviceID);
    void captureBuffer(const float* samples, qsizetype count);
    void recordingFailed(const QString& text);
    void showRecordingError(const QString& text);
    void dismissSheet();
    void deleteTemporaryFile();
    void finishWithNote(const std::optional<QBNote>& note, const QString& error);

    // Transcription.
    bool isCurrentAccount() const;
    bool guardAccount();
    void uploadRecordedFile();
    void beginPolling();
    void pollForTranscript();
    void processTasksResponse(const QVariant& parsed);
    void saveTranscribedNote();
    static bool responseSucceeded(const HttpResponse& response);
    static QString errorForResponse(const HttpResponse& response);

    // Inputs.
    qint64 m_notebookID;
    QString m_secretKey;
    QString m_username;
    Completion m_completion;

    // The sheet.
    QPointer<QDialog> m_window;
    QPointer<QWidget> m_parentWindow;
    QBAudioNoteWaveformView* m_waveformView = nullptr;
    QComboBox* m_inputsPopup = nullptr;
    QPushButton* m_uploadButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QLabel* m_statusField = nullptr;
    QBProgressSpinner* m_progressSpinner = nullptr;

    // Main thread.
    bool m_uploading = false;
    bool m_finished = false;
    QString m_audioID;
    QString m_transcript;
    std::optional<Clock::TimerId> m_pollTimer;
    QDateTime m_pollingStartedAt;
    bool m_requestInFlight = false;
    bool m_savingNote = false;
    // The service took the recording: it is kept until the note is saved.
    bool m_accepted = false;
    QString m_keptRecording;
    bool m_recordingTaken = false;
    QPointer<QObject> m_closeWatcher;
    QString m_fileURL;

    // Shared with the capture queue.
    std::atomic<bool> m_cancelled{false};

    // The capture queue's own.
    std::unique_ptr<SerialQueue> m_captureQueue;
    std::unique_ptr<AudioCapture> m_capture;
    std::unique_ptr<AacFileWriter> m_writer;
    bool m_recording = false;
    bool m_finishingFile = false;
    bool m_receivedAudio = false;
    qint64 m_lastWaveformUpdateMs = -1;
    QString m_queueFilePath;
};
