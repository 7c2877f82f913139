/*
 * Checks how qb_passwordForService behaves after a lookup that finds nothing. A miss starts a wait
 * of thirty seconds for that one pair of service and account, and until it ends the lookup gives a
 * null string even if the item has since appeared. The waits outlive a single call, so the fixture
 * resets them before and after each test, and time passes only by moving the test environment's
 * clock. Writing the item through KeychainStore ends its wait at once.
 */
#include <QUuid>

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
        // A failed ASSERT returns from this helper only, so the calling test is marked as failed
        // but runs on.
        ASSERT_TRUE(KeychainStore::write(m_service, account, secret));
    }

    // Tests run side by side on one keyring: each has a service of its own.
    const QString m_service = QStringLiteral("Quillby Backoff ")
                              + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(KeychainExtensionsTest, AMissWaitsThirtySecondsForThatItemOnly)
{
    // Two keychains of this test alone: switching between them makes items appear
    // behind the program's back, so that only time can end a wait.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString filled = QStringLiteral("filled-") + uuid;
    KeychainStore::setScopeForTesting(filled);
    store(QStringLiteral("a"), QStringLiteral("found-a"));
    store(QStringLiteral("b"), QStringLiteral("found-b"));
    // The first lookup has to happen in the empty keychain, because it is the miss that starts the
    // wait.
    KeychainStore::setScopeForTesting(QStringLiteral("empty-") + uuid);

    EXPECT_TRUE(qb_passwordForService(m_service, QStringLiteral("a")).isNull());
    KeychainStore::setScopeForTesting(filled);
    env().clock().advance(29999);
    EXPECT_TRUE(qb_passwordForService(m_service, QStringLiteral("a")).isNull());
    // Another item is asked for while the first one waits.
    EXPECT_EQ(qb_passwordForService(m_service, QStringLiteral("b")), QStringLiteral("found-b"));
    // 29999 + 1 makes 30000 ms, so the wait is over at exactly thirty seconds and not one
    // millisecond earlier.
    env().clock().advance(1);
    EXPECT_EQ(qb_passwordForService(m_service, QStringLiteral("a")), QStringLiteral("found-a"));

    // The filled keychain is still the current scope here, so these calls reach the two items
    // stored at the start.
    KeychainStore::remove(m_service, QStringLiteral("a"));
    KeychainStore::remove(m_service, QStringLiteral("b"));
}

TEST_F(KeychainExtensionsTest, AMissingNotesKeyDoesNotHideTheToken)
{
    const QString notes = QStringLiteral("Notes ") + m_service;
    const QString token = QStringLiteral("Token ") + m_service;
    ASSERT_TRUE(KeychainStore::write(token, QStringLiteral("ann"), QStringLiteral("secret-token")));
    EXPECT_TRUE(qb_passwordForService(notes, QString()).isNull());
    // Five seconds is well inside the wait of the missed item, so the answer below shows that
    // another service is not held up.
    env().clock().advance(5000);
    EXPECT_EQ(qb_passwordForService(token, QStringLiteral("ann")), QStringLiteral("secret-token"));
    KeychainStore::remove(token, QStringLiteral("ann"));
}

TEST_F(KeychainExtensionsTest, WritingAMissedItemEndsTheWait)
{
    EXPECT_TRUE(qb_passwordForService(m_service, QStringLiteral("a")).isNull());
    // The clock stands still between the miss and the next lookup, so only the write can have
    // ended the wait.
    ASSERT_TRUE(KeychainStore::write(m_service, QStringLiteral("a"), QStringLiteral("qkey00")));
    EXPECT_EQ(qb_passwordForService(m_service, QStringLiteral("a")), QStringLiteral("qkey00"));
}
