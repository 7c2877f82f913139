/*
 * Runs the recorder sheets of one pane and sends each result on. record() leads to
 * recordWaitingIfNeeded(), which builds a recorder whose callback ends in finished(); that gives a
 * note to the model or passes the leftovers to showError(). m_recorders holds guarded pointers, so
 * a recorder deleted elsewhere leaves a null entry, which the loops skip and finished() sweeps
 * out. confirmQuit() relies on the same list through isProcessing() before it lets the model ask
 * its own question.
 */
#include "notes/QBNotesDictations.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QWidget>

#include "notes/QBAudioNoteController.h"
#include "notes/QBNotesModel.h"
#include "platform/Alerts.h"
#include "platform/Clock.h"
#include "platform/SavePanel.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"

QBNotesDictations::QBNotesDictations(QBNotesModel* model, QBAudioNoteRecorder::Factory makeRecorder, QWidget* pane)
    : QObject(pane), m_model(model), m_makeRecorder(std::move(makeRecorder)), m_pane(pane)
{
}

void QBNotesDictations::record()
{
    // While a retry is scheduled, further requests are dropped, so repeated clicks cannot lead to
    // several retries.
    if (!m_isWaitingToRecord)
        recordWaitingIfNeeded(true);
}

void QBNotesDictations::cancelAll()
{
    // Loops over a copy: a recorder that reports its end from within cancel() reaches finished(),
    // which removes entries from m_recorders.
    const QList<QPointer<QBAudioNoteRecorder>> recorders = m_recorders;
    for (const QPointer<QBAudioNoteRecorder>& recorder : recorders) {
        if (recorder)
            recorder->cancel();
    }
}

bool QBNotesDictations::isProcessing() const
{
    return std::any_of(m_recorders.cbegin(), m_recorders.cend(),
                       [](const QPointer<QBAudioNoteRecorder>& recorder) { return recorder && recorder->isProcessing(); });
}

void QBNotesDictations::recordWaitingIfNeeded(bool mayWait)
{
    QWidget* host = m_pane ? m_pane->window() : nullptr;
    // QWidget::window() gives the widget itself when it has no parent, so host == m_pane means the
    // pane sits in no window that could carry a sheet.
    if (!KRSettings::boolForKey(SettingsKeys::IsUsingAI) || !host || host == m_pane || !m_model)
        return;
    // One sheet at a time on a window.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Counts as a sheet only if it is visible, modal and parented within this same window; a
        // dialog over another window does not block dictation here.
        if (widget != host && widget->isVisible() && widget->windowModality() != Qt::NonModal
            && widget->parentWidget() && widget->parentWidget()->window() == host) {
            QApplication::beep();
            return;
        }
    }
    const QString secretKey = m_model->secretKey();
    const std::optional<QBNotebook> notebook = m_model->currentNotebook();
    if (!secretKey.isEmpty() && notebook && notebook->notebookID) {
        const QPointer<QWidget> window(host);
        // The callback has to be made before the recorder it belongs to exists. It captures this
        // shared holder, which is filled once the factory has returned, and so finished() can tell
        // which recorder ended.
        auto holder = std::make_shared<QPointer<QBAudioNoteRecorder>>();
        const QPointer<QBNotesDictations> self(this);
        QBAudioNoteRecorder* recorder = m_makeRecorder(
            *notebook->notebookID, secretKey,
            [self, holder, window](const std::optional<QBNote>& note, const QString& transcript, const QString& error) {
                if (self)
                    self->finished(*holder, note, transcript, error, window);
            });
        if (!recorder)
            return;
        *holder = recorder;
        // The pane owns the recorder from here on: if the pane goes first, the recorder goes with
        // it, otherwise finished() deletes it.
        recorder->setParent(m_pane);
        recorder->setProcessingStartedHandler([self] {
            if (self)
                emit self->processingChanged();
        });
        // Listed before the sheet opens, so that a recorder ending during beginSheetForWindow() is
        // already there for finished() to remove.
        m_recorders.append(recorder);
        recorder->beginSheetForWindow(host);
        return;
    }
    if (mayWait) {
        m_isWaitingToRecord = true;
        // The account and window are noted now and compared after the wait. If the user has signed
        // in as someone else, or the pane has moved to another window, the late sheet would be
        // unexpected, so the retry ends silently.
        const QString username = KRSettings::stringForKey(SettingsKeys::AccountUsername);
        const QPointer<QWidget> window(host);
        Clock::current().schedule(kRecordRetryMs, this, [this, username, window] {
            m_isWaitingToRecord = false;
            if (!window || !window->isVisible() || !m_pane || window != m_pane->window()
                || KRSettings::stringForKey(SettingsKeys::AccountUsername) != username)
                return;
            // Passing false limits the wait to one round: if the key or the notebook is still not
            // there, this call goes on to the alert instead of scheduling again.
            recordWaitingIfNeeded(false);
        });
        return;
    }
    Alerts::showOneButton(QStringLiteral("Notes Not Ready"),
                          QStringLiteral("Set up your notes encryption key and wait for your notebooks to load "
                                         "before recording."),
                          QStringLiteral("OK"), {}, host);
}

void QBNotesDictations::finished(QBAudioNoteRecorder* recorder, const std::optional<QBNote>& note,
                                 const QString& transcript, const QString& error, QPointer<QWidget> window)
{
    // The entry goes before processingChanged() is emitted, so a slot that asks isProcessing() or
    // running() no longer counts this recorder.
    m_recorders.removeIf([recorder](const QPointer<QBAudioNoteRecorder>& running) {
        return !running || running == recorder;
    });
    // The recording the service had, when the dictation ended without its note.
    const QString recording = recorder ? recorder->takeRecording() : QString();
    // Deleted later rather than at once, because this call can come from the recorder's own code,
    // which still has to return.
    if (recorder)
        recorder->deleteLater();
    emit processingChanged();
    if (note) {
        if (m_model)
            m_model->didCreateAudioNote(*note);
        return;
    }
    // A null error means the dictation ended without a failure to report; with no recording
    // either, there is nothing to offer. A null error with a recording goes on and gets the
    // stopped text, while an empty but non-null error still counts as an error.
    if (error.isNull() && recording.isEmpty())
        return;
    showError(error.isNull() ? QBAudioNoteController::stoppedText() : error, transcript, recording, window);
}

void QBNotesDictations::showError(const QString& error, const QString& transcript, const QString& recording,
                                  QPointer<QWidget> window)
{
    Alerts::Request request;
    request.title = QStringLiteral("Error Creating Audio Note");
    request.message = error;
    request.buttons = {QStringLiteral("OK")};
    if (!transcript.isEmpty())
        request.buttons << QStringLiteral("Copy Transcript");
    if (!recording.isEmpty())
        request.buttons << QStringLiteral("Save Recording…");
    // On the window where the dictation began while it is there; else, as once
    // the service has the recording, over the whole program.
    request.window = recording.isEmpty() ? window : nullptr;
    // Save Recording is the last button when there is one. With a transcript there are three
    // buttons and it is kFirstButton + 2; without one there are two and it is kFirstButton + 1.
    // With no recording the value is not used, since the handler returns before comparing it.
    const int saveButton = Alerts::kFirstButton + int(request.buttons.size()) - 1;
    Alerts::current().present(request, [transcript, recording, saveButton](int response) {
        // The transcript has to be tested too: without one, the second button is Save Recording,
        // not Copy Transcript.
        if (!transcript.isEmpty() && response == Alerts::kSecondButton)
            QApplication::clipboard()->setText(transcript);
        if (recording.isEmpty())
            return;
        // The recording file belongs to this alert, so any answer but Save Recording deletes it,
        // Copy Transcript included.
        if (response != saveButton) {
            QFile::remove(recording);
            return;
        }
        SavePanel::Request save;
        save.proposedName = QStringLiteral("Dictated Note.m4a");
        SavePanel::current().run(save, [recording](const QString& path) {
            if (!path.isEmpty()) {
                // QFile::copy() refuses to overwrite, so a file the user chose to replace has to
                // be removed first.
                QFile::remove(path);
                if (!QFile::copy(recording, path))
                    Alerts::showOneButton(QStringLiteral("Error Saving Recording"),
                                          QStringLiteral("The recording could not be saved to “%1”.").arg(path),
                                          QStringLiteral("OK"));
            }
            QFile::remove(recording);
        });
    });
}

void QBNotesDictations::confirmQuit(std::function<void(bool quit)> done)
{
    // A dictation the service is transcribing ends without its note on quit:
    // the user says so first.
    const QPointer<QBNotesModel> model(m_model);
    if (isProcessing()) {
        Alerts::Request request;
        request.title = QStringLiteral("Quit During Dictation?");
        request.message = QStringLiteral("A dictated note is still being transcribed. If you quit now, the note "
                                         "is not saved.");
        request.buttons = {QStringLiteral("Quit"), QStringLiteral("Cancel")};
        request.defaultButton = 1;
        // Captures the guarded model and `done` but not this object, so the answer still gets
        // through if the pane closes while the question is up. A model that is gone has no
        // question to ask, and quitting goes ahead.
        Alerts::current().present(request, [model, done](int response) {
            if (response != Alerts::kFirstButton) {
                done(false);
                return;
            }
            if (model)
                model->confirmQuit(done);
            else
                done(true);
        });
        return;
    }
    if (model)
        model->confirmQuit(std::move(done));
    else
        done(true);
}
