/*
 * Ends a Markdown export by handing the whole folder to saveExport.
 */
#include "transfer/KRMarkdownExportController.h"

void KRMarkdownExportController::finishExport()
{
    saveExport(exportFolder(), QStringLiteral("Quillby export"));
}
