#pragma once

#include "notes/QBAudioNoteRecorder.h"

// A recorder that records nothing: it ends as a cancelled recording would, on
// the next turn of the main thread.
class QBAudioNoteRecorderStandIn : public QBAudioNoteRecorder
{
    Q_OBJECT

public:
    explicit QBAudioNoteRecorderStandIn(Completion completion, QObject* parent = nullptr);

    void beginSheetForWindow(QWidget* window) override;
    bool isProcessing() const override { return false; }

private:
    Completion m_completion;
};
