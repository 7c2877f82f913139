#pragma once

#include "timeline/QBSimpleTimelineController.h"

// The overlay page of one user of the service: a header with the name and,
// below it, the user's posts as a service page.
class KRUserController : public QBSimpleTimelineController
{
    Q_OBJECT

public:
    // `username` without "@", already checked as a user name.
    explicit KRUserController(const QString& username, QWidget* parent = nullptr);

    QString username() const { return m_username; }

private:
    QString m_username;
};
