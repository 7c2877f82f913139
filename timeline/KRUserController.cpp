#include "timeline/KRUserController.h"

#include "timeline/KROverlayHeader.h"
#include "timeline/KRServicePages.h"

KRUserController::KRUserController(const QString& username, QWidget* parent)
    : QBSimpleTimelineController(KRServicePages::userPostsURL(username), parent), m_username(username)
{
    setObjectName(QStringLiteral("UserController"));
    setHeader(new KROverlayHeader(QLatin1Char('@') + username, this));
}
