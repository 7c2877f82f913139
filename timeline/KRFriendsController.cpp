/*
 * Hands the overlay page its "Following" title and the address for one user, and keeps the name.
 */
#include "timeline/KRFriendsController.h"

#include "timeline/KRServicePages.h"

KRFriendsController::KRFriendsController(const QString& username, QWidget* parent)
    : KROverlayPage(QStringLiteral("Following"), KRServicePages::followingURL(username), parent), m_username(username)
{
    setObjectName(QStringLiteral("FriendsController"));
}
