/*
 * Adds only construction: the GlassFolder tag selects the base class's constructor.
 */
#include "transfer/QBGlassController.h"

QBGlassController::QBGlassController(const QString& folder, QObject* parent)
    : KRInstagramController(GlassFolder{}, folder, parent)
{
}
