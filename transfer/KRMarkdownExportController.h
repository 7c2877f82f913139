#pragma once

#include "transfer/KRExportController.h"

// The blog as a folder: one Markdown file with front matter per post, in a
// folder per year and month, next to the fetched uploads, saved where the user
// chooses.
class KRMarkdownExportController : public KRExportController
{
    Q_OBJECT

public:
    using KRExportController::KRExportController;

protected:
    void finishExport() override;
    bool finishExportCompletesAsynchronously() const override { return true; }
};
