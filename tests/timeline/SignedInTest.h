#pragma once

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
        env().signIn(m_user, m_token);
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
