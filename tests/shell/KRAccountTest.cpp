/*
 * Checks what an account does without a running session: judging the service's verification
 * answer, deciding which usernames may be used in file names, and keeping avatar files in the data
 * folder. The checks on names and on files belong together, since an unsafe name must yield an
 * empty path.
 */
#include <QFile>
#include <QJsonDocument>

#include "platform/AppFolders.h"
#include "shell/accounts/KRAccount.h"
#include "shell/helpers/ServiceURLs.h"
#include "tests/support/QuillbyTest.h"

class KRAccountTest : public QuillbyTest
{
};

namespace {

// Gives the same variant types as a parsed answer: an object becomes a map, an array a list. Text
// that does not parse becomes an invalid variant.
QVariant json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).toVariant();
}

} // namespace

TEST_F(KRAccountTest, VerificationAnswerCheck)
{
    // An answer needs a username that is text and not blank, and no error other than null. Known
    // fields must also have the right type: the number 1 passes as a flag, but the text "1"
    // rejects the whole answer. A null field counts as absent.
    struct Case
    {
        const char* name;
        QVariant answer;
        bool accepted;
    };
    const Case cases[] = {
        {"plain", json(R"({"username":"ann","full_name":"Ann","has_site":true,"is_premium":1})"), true},
        {"not a dictionary", json(R"(["ann"])"), false},
        {"username only spaces", json(R"({"username":" \n\t "})"), false},
        {"username missing", json(R"({"full_name":"Ann"})"), false},
        {"username a number", json(R"({"username":5})"), false},
        {"error null", json(R"({"username":"ann","error":null})"), true},
        {"error present", json(R"({"username":"ann","error":"Bad token"})"), false},
        {"number given as text", json(R"({"username":"ann","is_premium":"1"})"), false},
        {"text given as number", json(R"({"username":"ann","email":3})"), false},
        {"null text field", json(R"({"username":"ann","full_name":null})"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KRAccount::accountInfoFromVerificationResponse(c.answer).has_value(), c.accepted) << c.name;
}

TEST_F(KRAccountTest, VerificationAnswerKeepsOnlyKnownFieldsAsReceived)
{
    const auto info = KRAccount::accountInfoFromVerificationResponse(json(
        R"({"username":" ann ","full_name":null,"default_site":"ann.example","is_using_ai":false,"extra":"x"})"));
    ASSERT_TRUE(info.has_value());
    // Trimming serves only the check for blank names; the spaces around the name are still there
    // in the result.
    EXPECT_EQ(info->value(QStringLiteral("username")), QStringLiteral(" ann "));
    EXPECT_FALSE(info->contains(QStringLiteral("full_name")));
    EXPECT_FALSE(info->contains(QStringLiteral("extra")));
    EXPECT_EQ(info->value(QStringLiteral("default_site")), QStringLiteral("ann.example"));
    EXPECT_EQ(info->value(QStringLiteral("is_using_ai")), false);
}

TEST_F(KRAccountTest, UsernameCheck)
{
    // Letters, digits, underscore, hyphen and dot pass, but "." and ".." alone would name folders.
    // Separators, quotes, spaces, percent signs and letters outside ASCII are refused.
    const struct
    {
        const char* username;
        bool safe;
    } cases[] = {
        {"ann", true}, {"Ann_B-c.d9", true}, {"", false}, {".", false}, {"..", false}, {"a/b", false},
        {"a b", false}, {"a\"b", false}, {"a'b", false}, {"\xc3\xa9", false}, {"a\\b", false}, {"a%2F", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRAccount::isSafeUsername(QString::fromUtf8(c.username)), c.safe) << c.username;
}

TEST_F(KRAccountTest, FoldersLiveInTheDataFolder)
{
    const QString app = env().dataFolder() + QStringLiteral("/Quillby/");
    EXPECT_EQ(KRAccount::notesFolder(), app + QStringLiteral("Notes"));
    EXPECT_EQ(KRAccount::backupsFolder(), app + QStringLiteral("Backups"));
    EXPECT_EQ(KRAccount::logsFolder(), app + QStringLiteral("Logs"));
    EXPECT_EQ(KRAccount::cachedProfileFolder(), app + QStringLiteral("Profile Images"));
    // The folder is there by the time its path has been handed out, so a caller can write into it
    // straight away.
    EXPECT_TRUE(QFileInfo(KRAccount::logsFolder()).isDir());
}

TEST_F(KRAccountTest, AvatarFilesRoundTripAndClearCacheKeepsOtherFiles)
{
    KRAccount ann(QStringLiteral("ann"));
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ann.saveProfileImage(image);
    ASSERT_TRUE(QFileInfo::exists(ann.cachedProfileFile()));
    EXPECT_EQ(ann.cachedProfileImage().size(), QSize(8, 8));

    // A name that could leave the folder is neither written nor read.
    KRAccount hostile(QStringLiteral("../../evil"));
    hostile.saveProfileImage(image);
    EXPECT_TRUE(hostile.cachedProfileFile().isEmpty());
    EXPECT_TRUE(hostile.cachedProfileImage().isNull());
    // Two steps up from Quillby/Profile Images is the data folder itself, so this is where the
    // file would have landed.
    EXPECT_FALSE(QFileInfo::exists(env().dataFolder() + QStringLiteral("/evil.tif")));

    // A file in the same folder that is not named after a stored account. Clearing the cache must
    // remove the account's avatar and leave this one.
    const QString cached = KRAccount::cachedProfileFolder() + QStringLiteral("/0a1b2c.jpg");
    QFile other(cached);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    KRAccount::clearCache();
    EXPECT_FALSE(QFileInfo::exists(ann.cachedProfileFile()));
    EXPECT_TRUE(QFileInfo::exists(cached));
}

TEST_F(KRAccountTest, ProfileImageURL)
{
    ServiceURLs::overrideBaseURL(QStringLiteral("https://quillby.example"));
    EXPECT_EQ(KRAccount(QStringLiteral("ann")).profileImageURL(), QStringLiteral("https://quillby.example/ann/avatar.jpg"));
    // An empty username stands for the cell that adds an account, and it has no picture to fetch.
    EXPECT_TRUE(KRAccount(QString()).profileImageURL().isNull());
}
