#include "platform/KeychainStore.h"
#include "shell/accounts/KeychainExtensions.h"
#include "tests/support/QuillbyTest.h"

class KeychainExtensionsTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        qb_resetPasswordBackOff();
        for (const char* account : {"a", "b"})
            KeychainStore::remove(m_service, QString::fromLatin1(account));
    }
    void TearDown() override
    {
        for (const char* account : {"a", "b"})
            KeychainStore::remove(m_service, QString::fromLatin1(account));
        qb_resetPasswordBackOff();
        QuillbyTest::TearDown();
    }

    void store(const QString& account, const QString& secret)
    {
        ASSERT_TRUE(KeychainStore::write(m_service, account, secret));
    }

    // Tests run side by side on one keyring: each has a service of its own.
    const QString m_service = QStringLiteral("Quillby Backoff ")
                              + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(KeychainExtensionsTest, AMissWaitsThirtySecondsForEveryItem)
{
    EXPECT_TRUE(qb_passwordForService(m_service, QStringLiteral("a")).isNull());
    // Another item, stored meanwhile, is not asked for either while the wait lasts.
    store(QStringLiteral("b"), QStringLiteral("found-b"));
    EXPECT_TRUE(qb_passwordForService(m_service, QStringLiteral("b")).isNull());
    env().clock().advance(29999);
    EXPECT_TRUE(qb_passwordForService(m_service, QStringLiteral("b")).isNull());
    env().clock().advance(1);
    EXPECT_EQ(qb_passwordForService(m_service, QStringLiteral("b")), QStringLiteral("found-b"));
    // A new miss starts a new wait, and a found item does not end it.
    EXPECT_TRUE(qb_passwordForService(m_service, QStringLiteral("a")).isNull());
    EXPECT_TRUE(qb_passwordForService(m_service, QStringLiteral("b")).isNull());
}

TEST_F(KeychainExtensionsTest, WritingAMissedItemEndsTheWait)
{
    EXPECT_TRUE(qb_passwordForService(m_service, QStringLiteral("a")).isNull());
    ASSERT_TRUE(KeychainStore::write(m_service, QStringLiteral("a"), QStringLiteral("qkey00")));
    EXPECT_EQ(qb_passwordForService(m_service, QStringLiteral("a")), QStringLiteral("qkey00"));
}
