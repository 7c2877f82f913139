#pragma once

#include "transfer/KRInstagramController.h"

// The Glass importer: the images of an unzipped Glass folder (not its
// sub-folders), each dated by its file, with no captions.
class QBGlassController : public KRInstagramController
{
    Q_OBJECT

public:
    explicit QBGlassController(const QString& folder, QObject* parent = nullptr);

protected:
    QString title() const override { return QStringLiteral("Import from Glass"); }
};
