#include <QEventLoop>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "tests/support/QuillbyTest.h"

class LocalServiceTest : public QuillbyTest
{
protected:
    struct Reply
    {
        int status = 0;
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
    };

    Reply send(const QByteArray& method, const QString& url, const QByteArray& body = {},
               const QByteArray& type = "application/x-www-form-urlencoded")
    {
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, type);
        request.setRawHeader("X-Probe", "yes");
        QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Reply result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                     reply->error()};
        reply->deleteLater();
        return result;
    }
};

TEST_F(LocalServiceTest, ATestReadsItsRequestBackFromTheLog)
{
    LocalService& service = env().service();
    const Reply reply = send("POST", service.baseUrl() + QStringLiteral("/some/path?a=1&b=%C3%A9"), "x=1&y=two+words");
    EXPECT_EQ(reply.status, 404);

    const auto logged = service.requests(QStringLiteral("POST"), QStringLiteral("/some/path"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].rawQuery, QByteArray("a=1&b=%C3%A9"));
    EXPECT_EQ(logged[0].queryValue(QStringLiteral("b")), QStringLiteral("é"));
    EXPECT_EQ(logged[0].header("x-probe"), QByteArray("yes"));
    EXPECT_EQ(logged[0].body, QByteArray("x=1&y=two+words"));
    EXPECT_EQ(logged[0].formValue(QStringLiteral("y")), QStringLiteral("two words"));
}

TEST_F(LocalServiceTest, ScriptedAnswersComeFirstAndInOrder)
{
    LocalService& service = env().service();
    service.script(QStringLiteral("GET"), QStringLiteral("/scripted/only"),
                   ScriptedAnswer::json(QVariantMap{{QStringLiteral("count"), 3}}));
    service.script(QStringLiteral("GET"), QStringLiteral("/scripted/only"), ScriptedAnswer::text("busy", "text/plain", 503));
    const QString url = service.baseUrl() + QStringLiteral("/scripted/only");
    EXPECT_EQ(send("GET", url).body, QByteArray(R"({"count":3})"));
    EXPECT_EQ(send("GET", url).status, 503);
    EXPECT_EQ(send("GET", url).status, 404);
}

TEST_F(LocalServiceTest, ADroppedConnectionFailsTheTransfer)
{
    LocalService& service = env().service();
    service.script(QStringLiteral("GET"), QStringLiteral("/drop"), ScriptedAnswer::dropped());
    const Reply reply = send("GET", service.baseUrl() + QStringLiteral("/drop"));
    EXPECT_NE(reply.error, QNetworkReply::NoError);
}

TEST_F(LocalServiceTest, VerifiesKnownTokensOnly)
{
    LocalService& service = env().service();
    service.state().addAccount(QStringLiteral("t0ken"), {{QStringLiteral("username"), QStringLiteral("ann")}});
    const QString url = service.baseUrl() + QStringLiteral("/account/verify");
    const Reply good = send("POST", url, "token=t0ken");
    EXPECT_EQ(good.status, 200);
    // An account without an avatar of its own gets the one the service serves.
    const QString avatar = service.baseUrl() + QStringLiteral("/ann/avatar.jpg");
    EXPECT_EQ(QJsonDocument::fromJson(good.body).toVariant(),
              QVariant(QVariantMap{{QStringLiteral("username"), QStringLiteral("ann")},
                                   {QStringLiteral("gravatar_url"), avatar}}));
    EXPECT_EQ(send("POST", url, "token=other").status, 403);

    const Reply picture = send("GET", avatar);
    EXPECT_EQ(picture.status, 200);
    EXPECT_FALSE(QImage::fromData(picture.body).isNull());
    EXPECT_EQ(send("GET", service.baseUrl() + QStringLiteral("/nobody/avatar.jpg")).status, 404);
}

TEST_F(LocalServiceTest, AnotherHostListensOnItsOwnAddress)
{
    LocalService& other = env().otherHost();
    EXPECT_TRUE(other.baseUrl().startsWith(QLatin1String("http://127.0.0.2:")));
    send("GET", other.baseUrl() + QStringLiteral("/x"));
    EXPECT_EQ(other.count(QStringLiteral("GET"), QStringLiteral("/x")), 1);
    EXPECT_EQ(env().service().count(QStringLiteral("GET"), QStringLiteral("/x")), 0);
}
