#pragma once

#include "timeline/KROverlayPage.h"

// The overlay page of the users a user follows whom the account does not.
class KRFriendsController : public KROverlayPage
{
    Q_OBJECT

public:
    // `username` without "@", already checked as a user name.
    explicit KRFriendsController(const QString& username, QWidget* parent = nullptr);

    QString username() const { return m_username; }

private:
    QString m_username;
};
