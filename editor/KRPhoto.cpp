#include "editor/KRPhoto.h"

#include <QFile>

void KRPhoto::removeTemporaryVideo()
{
    if (temporaryVideoPath.isEmpty())
        return;
    QFile::remove(temporaryVideoPath);
    temporaryVideoPath.clear();
}
