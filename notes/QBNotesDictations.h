#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "notes/QBAudioNoteRecorder.h"

class QWidget;
class QBNotesModel;

// The dictations of the Notes pane: each recorder from its start on the pane's
// window until its note arrives (then handed to the notes model) or it ends
// without one (then the alert offers what the service had). A dictation asked
// for before the key and a notebook are there waits a second for them, once.
// Main thread only.
class QBNotesDictations : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kRecordRetryMs = 1000;

    QBNotesDictations(QBNotesModel* model, QBAudioNoteRecorder::Factory makeRecorder, QWidget* pane);

    // Dictate: a recorder's sheet on the pane's window, for accounts that use AI.
    void record();
    // Ends every dictation (the pane goes); each says what became of it.
    void cancelAll();

    int running() const { return int(m_recorders.size()); }
    bool isWaitingToRecord() const { return m_isWaitingToRecord; }
    // Whether a dictation is being uploaded or transcribed.
    bool isProcessing() const;
    // Before the program quits: a dictation being transcribed is asked about,
    // then the model's question about unsent notes. `done` runs with the
    // answer (true: quit).
    void confirmQuit(std::function<void(bool quit)> done);

signals:
    // A recorder started or ended its processing: the spinner follows.
    void processingChanged();

private:
    void recordWaitingIfNeeded(bool mayWait);
    void finished(QBAudioNoteRecorder* recorder, const std::optional<QBNote>& note, const QString& transcript,
                  const QString& error, QPointer<QWidget> window);
    static void showError(const QString& error, const QString& transcript, const QString& recording,
                          QPointer<QWidget> window);

    QPointer<QBNotesModel> m_model;
    QBAudioNoteRecorder::Factory m_makeRecorder;
    QPointer<QWidget> m_pane;
    QList<QPointer<QBAudioNoteRecorder>> m_recorders;
    bool m_isWaitingToRecord = false;
};
