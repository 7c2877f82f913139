/*
 * Stands in for a recorder without opening a sheet: beginning one only queues the completion, with
 * no note, transcript or error.
 */
#include "notes/QBAudioNoteRecorderStandIn.h"

#include <QPointer>

#include "platform/Dispatch.h"

QBAudioNoteRecorder::Factory QBAudioNoteRecorder::standInFactory()
{
    return [](qint64, const QString&, Completion completion) {
        return new QBAudioNoteRecorderStandIn(std::move(completion));
    };
}

QBAudioNoteRecorderStandIn::QBAudioNoteRecorderStandIn(Completion completion, QObject* parent)
    : QBAudioNoteRecorder(parent), m_completion(std::move(completion))
{
}

void QBAudioNoteRecorderStandIn::beginSheetForWindow(QWidget*)
{
    // Queued, not called here, so the caller gets control back before its completion runs.
    const QPointer<QBAudioNoteRecorderStandIn> self(this);
    Dispatch::main(self, [self] {
        if (self->m_completion)
            self->m_completion(std::nullopt, QString(), QString());
    });
}
