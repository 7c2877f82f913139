#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "platform/NotificationCenter.h"

// Every notification of one name posted on the default center while it lives,
// with its sender and payload, in order.
class NotificationLog : public QObject
{
public:
    explicit NotificationLog(const QString& name)
    {
        NotificationCenter::defaultCenter().addObserver(this, name,
                                                        [this](const Notification& n) { seen.append(n); });
    }
    QList<Notification> seen;
};
