#include "transfer/KRMarkdownExportController.h"

void KRMarkdownExportController::finishExport()
{
    QPointer<KRMarkdownExportController> self(this);
    promptSave(QStringLiteral("Quillby export"), [self](const QString& path) {
        if (!self)
            return;
        auto done = [self] {
            if (!self)
                return;
            self->cleanupExport();
            self->completeExport();
        };
        if (path.isEmpty())
            done();
        else
            self->copyItemAtPath(self->exportFolder(), path, done);
    });
}
