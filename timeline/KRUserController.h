#pragma once

#include <memory>

#include <QVariantMap>

#include "timeline/QBSimpleTimelineController.h"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QBProgressSpinner;

namespace Ui {
class User;
}

// The overlay page of one user of the service: a header with the user's name,
// biography, the people they follow whom the account does not, their web site,
// Follow or Unfollow and the options (mute, report), and below it the user's
// posts as a service page, loaded once the user's feed has answered.
class KRUserController : public QBSimpleTimelineController
{
    Q_OBJECT

public:
    // `username` without "@", already checked as a user name.
    explicit KRUserController(const QString& username, QWidget* parent = nullptr);
    ~KRUserController() override;

    QString username() const { return m_username; }
    // The site the website button opens.
    QString siteURL() const { return m_siteURL; }
    bool isFollowing() const { return m_following; }

    // Asks whether the account follows the user, and for the user's feed.
    void viewDidLoad() override;
    void checkFollowing();
    void fetchUserInfo();
    void loadUserPosts();
    // Fills the header from the user's feed.
    void updateAppearanceFromDictionary(const QVariantMap& feed);
    // The button offers what the account can do next: Unfollow while following.
    void setupFollowing(bool following);

    // The header's actions.
    void follow();
    void unfollow();
    void showFollowing();
    void back();
    void showOptions();
    void openSite();
    void muteUser();
    void reportUser();
    // The report sheet's outcomes.
    void reportUserWithUsername(const QString& username);
    void openCommunityGuidelines();
    // "Mute @name" and "Report @name", for the options button.
    QMenu* optionsMenu();

    // The biography as shown: cut to 300 characters and "..." when longer.
    static QString biographyText(const QString& bio);
    // The following button's title for `count` people; empty for none.
    static QString followingTitle(qlonglong count);

    // The header, for tests and the layout.
    QLabel* headerField() const;
    QLabel* bioField() const;
    QWidget* bioDivider() const;
    QPushButton* followButton() const;
    QToolButton* optionsButton() const;
    QPushButton* followingUsersButton() const;
    QPushButton* websiteButton() const;
    QToolButton* backButton() const;
    QBProgressSpinner* progressSpinner() const;

    static constexpr int kBiographyLength = 300;

signals:
    // An answer changed the header: the feed, the following state, or a follow.
    void headerChanged();

private:
    // Sends a form POST of a user name to `path`; `done` runs on the main thread,
    // while this controller lives, with the failure to show (null for none).
    void postUsername(const QString& path, const QString& username,
                      std::function<void(const QString& failure)> done);
    void changeFollowing(bool follow);

    std::unique_ptr<Ui::User> m_ui;
    QWidget* m_header;
    QString m_username;
    QString m_siteURL;
    bool m_following = false;
};
