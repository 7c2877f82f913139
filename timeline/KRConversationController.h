#pragma once

#include "timeline/QBSimpleTimelineController.h"

// The overlay page with the service's conversation view of one post.
class KRConversationController : public QBSimpleTimelineController
{
    Q_OBJECT

public:
    explicit KRConversationController(const QString& postID, QWidget* parent = nullptr);

    QString postID() const { return m_postID; }

private:
    QString m_postID;
};
