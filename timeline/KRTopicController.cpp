/*
 * Opens an overlay page on the address that KRServicePages gives for the topic.
 */
#include "timeline/KRTopicController.h"

#include "timeline/KRServicePages.h"

KRTopicController::KRTopicController(const QString& topic, QWidget* parent)
    : KROverlayPage(topic, KRServicePages::topicURL(topic), parent), m_topic(topic)
{
    setObjectName(QStringLiteral("TopicController"));
}
