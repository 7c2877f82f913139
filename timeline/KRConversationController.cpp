/*
 * Sets the simple timeline up for one post: its conversation address, an object name and an
 * overlay header titled "Conversation".
 */
#include "timeline/KRConversationController.h"

#include "timeline/KROverlayHeader.h"
#include "timeline/KRServicePages.h"

KRConversationController::KRConversationController(const QString& postID, QWidget* parent)
    : QBSimpleTimelineController(KRServicePages::conversationURL(postID), parent), m_postID(postID)
{
    setObjectName(QStringLiteral("ConversationController"));
    setHeader(new KROverlayHeader(QStringLiteral("Conversation"), this));
}
