/*
 * Checks how the settings are laid out in the user defaults: the account list, the values of each
 * account, the move away from the old global keys, and the list of temporary folders to delete.
 * Most tests write through KRSettings and read the raw store, or the other way round, so the key
 * names are tested along with the behaviour. An account's value sits under its username, an
 * underscore and the key, as in bo_CurrentDestinationUID. Calls without an account use the current
 * one, which depends on both the list and the CurrentUsername key.
 */
#include <QDir>
#include <QFile>

#include "platform/AppFolders.h"
#include "platform/FolderTree.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/KRTemporaryFolders.h"
#include "shell/accounts/SettingsKeys.h"
#include "tests/support/DeepTree.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Asks for the store at every call, so no test holds a reference to it across
// env().reopenSettings().
UserDefaults& defaults()
{
    return UserDefaults::standard();
}

// Replaces the whole list in the raw store without going through addAccount, so a table row does
// not inherit names from the row before. With no names it stores an empty list.
void setAccounts(const QStringList& names)
{
    QVariantList list;
    for (const QString& name : names)
        list << name;
    defaults().setObject(list, SettingsKeys::AccountUsernames);
}

// Keeps the stored order, which matters because the first name is the fallback for the current
// account.
QStringList accountNames()
{
    QStringList names;
    for (const KRAccount& account : KRSettings::accounts())
        names << account.username();
    return names;
}

} // namespace

class KRSettingsTest : public QuillbyTest
{
};

// The current name counts only if the list contains it exactly; otherwise the first listed account
// is taken, and with an empty list there is none. For example, with accounts a and B the name b
// matches neither, so the result is a.
TEST_F(KRSettingsTest, CurrentAccountRule)
{
    struct Case
    {
        const char* name;
        QStringList accounts;
        // An invalid QVariant stands for no current name.
        QVariant current;
        QString expected; // empty: no current account
    };
    const Case cases[] = {
        {"no accounts", {}, QVariant(), QString()},
        {"no current name takes the first", {QStringLiteral("a"), QStringLiteral("b")}, QVariant(), QStringLiteral("a")},
        {"current name is listed", {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("b"), QStringLiteral("b")},
        {"current name no longer listed", {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("gone"),
         QStringLiteral("a")},
        {"names compare case-sensitively", {QStringLiteral("a"), QStringLiteral("B")}, QStringLiteral("b"),
         QStringLiteral("a")},
        {"current name without accounts", {}, QStringLiteral("a"), QString()},
    };
    for (const Case& c : cases) {
        setAccounts(c.accounts);
        defaults().setObject(c.current, SettingsKeys::CurrentUsername);
        const auto account = KRSettings::defaultAccount();
        // defaultAccount gives an optional, so a missing account is turned into the empty string
        // that the table expects for it.
        EXPECT_EQ(account ? account->username() : QString(), c.expected) << c.name;
    }
}

TEST_F(KRSettingsTest, AddingAndRemovingAccounts)
{
    KRSettings::addAccount(KRAccount(QStringLiteral("first")));
    KRSettings::addAccount(KRAccount(QStringLiteral("second")));
    // Adding a listed name again neither duplicates it nor moves it: the list stays first, second.
    KRSettings::addAccount(KRAccount(QStringLiteral("first")));
    EXPECT_EQ(accountNames(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    // A newly added account does not become current by itself.
    EXPECT_EQ(KRSettings::defaultAccount()->username(), QStringLiteral("first"));

    defaults().setObject(QStringLiteral("second"), SettingsKeys::CurrentUsername);
    // Removing the current account clears the current name as well, so the rule falls back to
    // first and no dangling name is left in the store.
    KRSettings::removeAccount(KRAccount(QStringLiteral("second")));
    EXPECT_EQ(accountNames(), QStringList{QStringLiteral("first")});
    EXPECT_FALSE(defaults().contains(SettingsKeys::CurrentUsername));
    EXPECT_EQ(KRSettings::defaultAccount()->username(), QStringLiteral("first"));

    KRSettings::removeAccount(KRAccount(QStringLiteral("first")));
    EXPECT_TRUE(accountNames().isEmpty());
    // The list key stays in place with an empty list after the last account has gone.
    EXPECT_TRUE(defaults().contains(SettingsKeys::AccountUsernames));
    EXPECT_FALSE(KRSettings::defaultAccount().has_value());
}

// Two accounts are needed here: values are written for bo, and ann, who comes first and is current
// at the start, shows that they do not leak across.
TEST_F(KRSettingsTest, PerAccountValuesAndFlags)
{
    setAccounts({QStringLiteral("ann"), QStringLiteral("bo")});
    const KRAccount bo(QStringLiteral("bo"));

    // Names its account, so it writes for bo although ann is current.
    KRSettings::setString(QStringLiteral("blog.example"), SettingsKeys::CurrentDestinationUID, bo);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("bo_CurrentDestinationUID")), QStringLiteral("blog.example"));
    // The current account is ann, whose destination is not set.
    EXPECT_EQ(KRSettings::networkingArgsForDestination(),
              (QVariantMap{{QStringLiteral("mp-destination"), QStringLiteral("")}}));
    // From here on calls without an account mean bo, which is why the raw key checked below is
    // bo_Number.
    defaults().setObject(QStringLiteral("bo"), SettingsKeys::CurrentUsername);
    EXPECT_EQ(KRSettings::networkingArgsForDestination().value(QStringLiteral("mp-destination")),
              QStringLiteral("blog.example"));

    // A number reads as its text; other kinds read as nothing; nothing removes.
    KRSettings::setString(12, QStringLiteral("Number"));
    EXPECT_EQ(KRSettings::stringForKey(QStringLiteral("Number")), QStringLiteral("12"));
    // The list is not turned into text; reading it back gives a null string, not an empty one.
    KRSettings::setString(QVariantList{1}, QStringLiteral("List"));
    EXPECT_TRUE(KRSettings::stringForKey(QStringLiteral("List")).isNull());
    KRSettings::setString(QVariant(), QStringLiteral("Number"));
    EXPECT_FALSE(defaults().contains(QStringLiteral("bo_Number")));

    EXPECT_FALSE(KRSettings::hasMicropubBlog());
    // The presence of the key decides, not its content: an empty string is enough to count as a
    // Micropub blog.
    KRSettings::setString(QStringLiteral(""), SettingsKeys::ExternalMicropubMe);
    EXPECT_TRUE(KRSettings::hasMicropubBlog());

    KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
    EXPECT_TRUE(KRSettings::isUsingQuillby());
    // The preference wins over the flag set just above: HasBrindleBlog is still true, yet
    // isUsingQuillby turns false.
    KRSettings::setBool(true, SettingsKeys::ExternalBlogIsPreferred);
    EXPECT_TRUE(KRSettings::prefersExternalBlog());
    EXPECT_FALSE(KRSettings::isUsingQuillby());
    EXPECT_FALSE(KRSettings::boolForKey(SettingsKeys::HasBrindleBlog, KRAccount(QStringLiteral("ann"))));
}

// Without a current account there is no username to build a key from, so the write is dropped and
// not kept under the bare key.
TEST_F(KRSettingsTest, WithoutAccountsReadsGiveNothingAndWritesAreDropped)
{
    KRSettings::setString(QStringLiteral("x"), QStringLiteral("Key"));
    KRSettings::setBool(true, QStringLiteral("Flag"));
    EXPECT_TRUE(KRSettings::stringForKey(QStringLiteral("Key")).isNull());
    EXPECT_FALSE(KRSettings::boolForKey(QStringLiteral("Flag")));
    EXPECT_FALSE(KRSettings::hasMicropubBlog());
    // Looks at the whole store, so a value filed under some unexpected key would be noticed too.
    EXPECT_TRUE(defaults().dictionaryRepresentation().isEmpty());
}

// Each old global value moves to the account named by AccountUsername, so ExternalBlogID becomes
// old_ExternalBlogID, and the global key is removed.
TEST_F(KRSettingsTest, MigrationMovesAllKeysOnce)
{
    const QStringList keys = {
        "ExternalBlogIsPreferred", "AccountUsername", "AccountFullName", "AccountDefaultSite", "AccountEmail",
        "AccountGravatarURL", "HasBrindleBlog", "ExternalMicropubState", "ExternalMicropubTokenEndpoint",
        "ExternalMicropubMe", "ExternalBlogUsername", "ExternalBlogEndpoint", "ExternalBlogID", "ExternalBlogApp",
        "ExternalBlogURL", "ExternalMediaURL", "CurrentDestinationUID", "CurrentDestinationName",
        "ExternalBlogFormat", "ExternalBlogCategory", "DayOneJournalName"};
    ASSERT_EQ(keys.size(), 21);
    // Each key gets a value made from its own name, such as ExternalBlogID-value, so a value moved
    // to the wrong key would be caught. AccountUsername holds plain "old" because it supplies the
    // prefix of all the new keys.
    for (const QString& key : keys)
        defaults().setObject(key == QLatin1String("AccountUsername") ? QStringLiteral("old") : QVariant(key + "-value"),
                             key);
    // Replaces the text from the loop with a real boolean, as this key is read back as a flag
    // below.
    defaults().setObject(true, SettingsKeys::HasBrindleBlog);
    // A per-account value whose global key is absent is removed, as the old layout had none.
    defaults().removeObjectForKey(SettingsKeys::DayOneJournalName);
    defaults().setObject(QStringLiteral("stale"), QStringLiteral("old_DayOneJournalName"));
    // Keys outside the list stay global.
    defaults().setObject(17, SettingsKeys::TextSize);

    KRSettings::migrateSettings();

    for (const QString& key : keys) {
        EXPECT_FALSE(defaults().dictionaryRepresentation().contains(key)) << key.toStdString();
        if (key == QLatin1String("DayOneJournalName"))
            EXPECT_FALSE(defaults().contains(QStringLiteral("old_DayOneJournalName")));
        else if (key == QLatin1String("AccountUsername"))
            EXPECT_EQ(defaults().stringForKey(QStringLiteral("old_AccountUsername")), QStringLiteral("old"));
        else if (key == QLatin1String("HasBrindleBlog"))
            EXPECT_TRUE(defaults().boolForKey(QStringLiteral("old_HasBrindleBlog")));
        else
            EXPECT_EQ(defaults().stringForKey(QStringLiteral("old_") + key), key + "-value") << key.toStdString();
    }
    // The migrated account is both listed and made current, so reads without an account find the
    // moved values.
    EXPECT_EQ(accountNames(), QStringList{QStringLiteral("old")});
    EXPECT_EQ(defaults().stringForKey(SettingsKeys::CurrentUsername), QStringLiteral("old"));
    EXPECT_EQ(defaults().integerForKey(SettingsKeys::TextSize), 17);

    // A second launch changes nothing.
    const QVariantMap after = defaults().dictionaryRepresentation();
    // Reopening stands in for a new launch. The global AccountUsername was moved by the first run,
    // so the second finds nothing to migrate.
    env().reopenSettings();
    KRSettings::migrateSettings();
    EXPECT_EQ(UserDefaults::standard().dictionaryRepresentation(), after);
}

// An empty username gives no prefix to move the values under, so they stay global and no account
// is created.
TEST_F(KRSettingsTest, MigrationNeedsANonEmptyUsername)
{
    defaults().setObject(QStringLiteral(""), SettingsKeys::AccountUsername);
    defaults().setObject(QStringLiteral("x"), SettingsKeys::ExternalBlogURL);
    KRSettings::migrateSettings();
    EXPECT_EQ(defaults().stringForKey(SettingsKeys::ExternalBlogURL), QStringLiteral("x"));
    EXPECT_TRUE(accountNames().isEmpty());
}

// A listed path is deleted only if it is a real folder directly in the temporary folder and its
// name starts with Quillby-. Each path below except own breaks one part of that.
TEST_F(KRSettingsTest, TemporaryFoldersAreDeletedOnlyInsideTheTemporaryFolder)
{
    const QString temp = AppFolders::temporaryFolder();
    const QString own = temp + QStringLiteral("/Quillby-1234");
    const QString nested = temp + QStringLiteral("/sub/Quillby-5678");
    // Contains the name, but not at its start.
    const QString unprefixed = temp + QStringLiteral("/Other-Quillby");
    // Has the right prefix but lies in the home folder. It is also the target of the link, so it
    // would suffer if links were followed.
    const QString outside = env().home() + QStringLiteral("/Quillby-keep");
    const QString linked = temp + QStringLiteral("/Quillby-link");
    for (const QString& folder : {own, nested, unprefixed, outside})
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    // A file inside shows that the contents survived as well, and not just the folder.
    QFile marker(outside + QStringLiteral("/inner/keep.txt"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    ASSERT_TRUE(QFile::link(outside, linked));

    // As text this starts like a folder that may go, but the first .. only undoes Quillby-x and
    // the second climbs out of the temporary folder.
    const QString sneaky = temp + QStringLiteral("/Quillby-x/../../home/Quillby-keep");
    for (const QString& path : {own, nested, unprefixed, outside, linked, sneaky, QStringLiteral("relative/Quillby-1")})
        KRSettings::addTemporaryFolder(path);
    KRSettings::cleanupTemporaryFolders();

    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo::exists(nested));
    EXPECT_TRUE(QFileInfo::exists(unprefixed));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/inner/keep.txt")));
    // The link itself is not followed.
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    // The refused paths do not stay listed, unlike a folder whose removal failed, which the next
    // test covers.
    EXPECT_FALSE(defaults().contains(SettingsKeys::TemporaryFolders));
}

TEST_F(KRSettingsTest, TemporaryFoldersDeeperThanThePathLimitGoAndOnesThatStayAreNotForgotten)
{
    const QString temp = AppFolders::temporaryFolder();
    const QString deep = temp + QStringLiteral("/Quillby-deep");
    // 40 levels of 200 characters: far past the 4096 bytes a path may have.
    ASSERT_TRUE(makeDeepTree(deep, 40));
    KRSettings::addTemporaryFolder(deep);
    KRSettings::cleanupTemporaryFolders();
    // Checking the short top path is enough: a folder left behind at any depth would keep its
    // parents standing, up to this one.
    EXPECT_FALSE(QFileInfo::exists(deep));
    EXPECT_FALSE(defaults().contains(SettingsKeys::TemporaryFolders));

    // A removal that fails keeps its folder listed for the next clean-up.
    const QString stuck = temp + QStringLiteral("/Quillby-stuck");
    const QString other = temp + QStringLiteral("/Quillby-other");
    ASSERT_TRUE(QDir().mkpath(stuck + QStringLiteral("/inner")));
    ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("/inner")));
    // Listed before other, so the test also shows that one failure does not stop the clean-up of
    // the folders after it.
    KRSettings::addTemporaryFolder(stuck);
    KRSettings::addTemporaryFolder(other);
    // The remover reports failure for stuck without touching the disk, since && stops there, and
    // really deletes anything else. Its result decides whether a path stays listed.
    KRTemporaryFolders::cleanup([&](const QString& path) { return path != stuck && FolderTree::remove(path); });
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(stuck + QStringLiteral("/inner")));
    QStringList listed;
    for (const QVariant& path : defaults().arrayForKey(SettingsKeys::TemporaryFolders))
        listed << path.toString();
    EXPECT_EQ(listed, QStringList{stuck});

    // Runs with the ordinary removal this time, so the entry that was kept is tried again and then
    // dropped.
    KRSettings::cleanupTemporaryFolders();
    EXPECT_FALSE(QFileInfo::exists(stuck));
    EXPECT_FALSE(defaults().contains(SettingsKeys::TemporaryFolders));
}

// Only the list is tested here, so the folder need not exist on disk.
TEST_F(KRSettingsTest, TemporaryFolderListKeepsDuplicatesUntilRemoved)
{
    KRSettings::addTemporaryFolder(QStringLiteral("/tmp/Quillby-a"));
    KRSettings::addTemporaryFolder(QStringLiteral("/tmp/Quillby-a"));
    EXPECT_EQ(defaults().arrayForKey(SettingsKeys::TemporaryFolders).size(), 2);
    // One call takes out both entries, and the key goes with the last of them; the account list,
    // by contrast, stays behind empty.
    KRSettings::removeTemporaryFolder(QStringLiteral("/tmp/Quillby-a"));
    EXPECT_FALSE(defaults().contains(SettingsKeys::TemporaryFolders));
}
