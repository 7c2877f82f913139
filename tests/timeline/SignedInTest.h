#pragma once

#include <QPointer>

#include "platform/KeychainStore.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "tests/support/QuillbyTest.h"

// A test with the local service and a signed-in account of its own (the keyring
// is shared by tests running at once, so the name carries the test's).
class SignedInTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        const QString test = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_user = QStringLiteral("ann_") + test;
        m_token = QStringLiteral("token-") + test;
        service().state().addAccount(m_token, {{QStringLiteral("username"), m_user}});
        const KRAccount account(m_user);
        KRSettings::addAccount(account);
        KRSettings::setString(m_user, SettingsKeys::AccountUsername, account);
        ASSERT_TRUE(KeychainStore::write(KeychainServices::Service, m_user, m_token));
    }
    void TearDown() override
    {
        KeychainStore::remove(KeychainServices::Service, m_user);
        QuillbyTest::TearDown();
    }

    LocalService& service() { return env().service(); }
    // The requests of a path whose query is `query` exactly ("" for none).
    QList<RecordedRequest> requests(const QString& method, const QString& path, const QByteArray& query)
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : service().requests(method, path))
            if (request.rawQuery == query)
                found << request;
        return found;
    }

    QString m_user;
    QString m_token;
};
