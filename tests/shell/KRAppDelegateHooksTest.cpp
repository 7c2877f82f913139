/*
 * Runs the delegate with an empty set of services, so that its built-in cleanup does the work.
 * Sign-out is checked against the stored blog lists of two accounts, and quitting against one
 * cached avatar whose age is set through the test clock.
 */
#include <QFile>

#include "platform/KeychainStore.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppDelegate.h"
#include "shell/service/KRUserCache.h"
#include "tests/support/QuillbyTest.h"

// Without hooks of its own the program's delegate clears the cached blogs at
// sign-out and old avatars at quit.
class KRAppDelegateHooksTest : public QuillbyTest
{
};

TEST_F(KRAppDelegateHooksTest, SignOutClearsCachedBlogsAndQuitOldAvatars)
{
    const QVariantList blogs{QVariantMap{{QStringLiteral("uid"), QStringLiteral("https://ann.example/")},
                                         {QStringLiteral("name"), QStringLiteral("ann.example")}}};
    for (const QString& username : {QStringLiteral("ann"), QStringLiteral("bob")}) {
        const KRAccount account(username);
        KRSettings::addAccount(account);
        KRSettings::setString(username, SettingsKeys::AccountUsername, account);
        // The list is stored under the username plus a suffix, one entry for each account.
        // Sign-out must remove both entries, not just that of the current account.
        UserDefaults::standard().setObject(blogs, username + QStringLiteral("_Destinations"));
    }
    KRAppDelegate delegate{KRAppServices{}};
    delegate.signOut();
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("ann_Destinations")));
    EXPECT_FALSE(UserDefaults::standard().contains(QStringLiteral("bob_Destinations")));

    // The few bytes are enough, as the test only looks at whether the file exists.
    KRUserCache::writeAvatarData(QByteArray("GIF89a"), QUrl(QStringLiteral("https://img.example/a.gif")),
                                 QStringLiteral("gif"));
    const QString cached =
        KRUserCache::existingAvatarCachePathForURL(QUrl(QStringLiteral("https://img.example/a.gif")));
    ASSERT_TRUE(QFile::exists(cached));
    delegate.applicationWillTerminate();
    EXPECT_TRUE(QFile::exists(cached)) << "young files stay";
    // Age counts from the date the cache gives the file, so moving the clock one second past the
    // limit makes it old without waiting.
    env().clock().setNow(KRUserCache::profileImageDate(cached).addSecs(KRUserCache::kCleanupSeconds + 1));
    delegate.applicationWillTerminate();
    EXPECT_FALSE(QFile::exists(cached));
}
