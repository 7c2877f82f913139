#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QString>

#include "notes/QBNote.h"

class QWidget;

// A recorder of one dictated note, as the Notes pane starts and follows it: a
// sheet on the pane's window records, the service transcribes, and a new
// encrypted note comes back. The completion runs once, on the main thread: with
// the note, or with an error (and the transcript when one arrived), or with
// neither when the recording was cancelled.
class QBAudioNoteRecorder : public QObject
{
    Q_OBJECT

public:
    using Completion =
        std::function<void(const std::optional<QBNote>& note, const QString& transcript, const QString& error)>;
    // Makes a recorder for the notebook, sealing the note with the notes key.
    using Factory = std::function<QBAudioNoteRecorder*(qint64 notebookID, const QString& secretKey, Completion completion)>;

    using QObject::QObject;

    virtual void beginSheetForWindow(QWidget* window) = 0;
    // Whether the recording is being uploaded or transcribed.
    virtual bool isProcessing() const = 0;
    // Ends the dictation as its Cancel button does; the completion runs.
    virtual void cancel() = 0;
    // The recording the service had taken when the dictation ended without a
    // note: its path, now the caller's to remove; empty when there is none.
    virtual QString takeRecording() { return {}; }
    // Told when the processing starts.
    void setProcessingStartedHandler(std::function<void()> handler) { m_processingStarted = std::move(handler); }

protected:
    std::function<void()> m_processingStarted;
};
