#pragma once

#include "timeline/KROverlayPage.h"

// The overlay page of one Discover topic.
class KRTopicController : public KROverlayPage
{
    Q_OBJECT

public:
    explicit KRTopicController(const QString& topic, QWidget* parent = nullptr);

    QString topic() const { return m_topic; }

private:
    QString m_topic;
};
