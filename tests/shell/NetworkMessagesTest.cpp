/*
 * Checks the sentence that qb_networkMessageWithResponse gives the user for a failed request. One
 * test feeds it hand-made errors in a table, the other provokes real failures through the shared
 * HttpClient and passes on the whole response. The two together tie the wording to the error codes
 * that the client really reports. A status from the server wins over the error, known transport
 * codes have fixed sentences, and the remaining errors show their own text or a general sentence.
 */
#include <QTcpServer>

#include "platform/HttpClient.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/service/KRClient.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/ResponseCatcher.h"

class NetworkMessagesTest : public QuillbyTest
{
protected:
    // Turns the asynchronous request into a blocking call: waitFor holds the test until the
    // catcher has been given the response. A failed request is returned like any other, with its
    // error inside, and only a completion that never comes fails the expectation.
    HttpResponse run(const HttpRequest& request)
    {
        ResponseCatcher catcher;
        HttpClient::shared().execute(request, catcher.completion());
        EXPECT_TRUE(waitFor([&] { return catcher.done(); }));
        return catcher.response();
    }
};

TEST_F(NetworkMessagesTest, SentenceForEachKindOfError)
{
    // The default description is a marker: the cases with a fixed sentence would show "underlying
    // text" if the code's own sentence were not used.
    auto transport = [](int code, const QString& description = QStringLiteral("underlying text")) {
        return HttpError::transport(code, description);
    };
    // An error of the client's own domain has its description ignored. The table expects the
    // general sentence for it although a text is set.
    HttpError own;
    own.domain = HttpError::kDomain;
    own.code = HttpError::TransportFailed;
    own.description = QStringLiteral("has a description");
    HttpError foreign;
    foreign.domain = QStringLiteral("app.quillby.XMLRPC");
    foreign.code = 3;
    foreign.description = QStringLiteral("Incorrect password (error: 403)");
    // Same domain and code as the foreign error but without a text, so the pair shows that the
    // description alone decides between its own words and the general sentence.
    HttpError silent = foreign;
    silent.description.clear();

    struct Case
    {
        const char* name;
        HttpError error;
        QString sentence;
    };
    // Each row is one branch of the choice. A 404 gets a phrase in brackets, while 599 has none
    // and ends after the number. Two codes, host not found and failed lookup, share one sentence.
    // A transport code without a fixed sentence passes its description through, and falls back to
    // the general one if that is empty.
    const Case cases[] = {
        {"404", HttpError::badStatus(404, {}), QStringLiteral("The server returned HTTP 404 (not found).")},
        {"no phrase", HttpError::badStatus(599, {}), QStringLiteral("The server returned HTTP 599.")},
        {"offline", transport(HttpError::NotConnectedToInternet),
         QStringLiteral("The internet connection appears to be offline.")},
        {"host", transport(HttpError::CannotFindHost),
         QStringLiteral("The server could not be found. Check your internet connection and try again.")},
        {"lookup", transport(HttpError::DNSLookupFailed),
         QStringLiteral("The server could not be found. Check your internet connection and try again.")},
        {"lost", transport(HttpError::NetworkConnectionLost), QStringLiteral("The network connection was lost. Please try again.")},
        {"refused", transport(HttpError::CannotConnectToHost), QStringLiteral("Could not connect to the server. Please try again.")},
        {"timeout", transport(HttpError::TimedOut), QStringLiteral("The request timed out. Please try again.")},
        {"cancelled", transport(HttpError::Cancelled), QStringLiteral("The request was cancelled.")},
        {"other transport", transport(HttpError::UnsupportedURL, QStringLiteral("Protocol \"ftp\" is unknown")),
         QStringLiteral("Protocol \"ftp\" is unknown")},
        {"other transport, no text", transport(HttpError::Unknown, QString()),
         QStringLiteral("The request could not be completed. Please try again.")},
        {"own domain", own, QStringLiteral("The request could not be completed. Please try again.")},
        {"foreign", foreign, QStringLiteral("Incorrect password (error: 403)")},
        {"foreign, no text", silent, QStringLiteral("The request could not be completed. Please try again.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qb_networkMessageWithResponse(c.error, nullptr), c.sentence) << c.name;

    // The answer's status comes first.
    HttpResponse answer;
    // The error passed along is the one that gave the general sentence in the table, so the 500 in
    // the result can only come from this response.
    answer.hasResponse = true;
    answer.statusCode = 500;
    EXPECT_EQ(qb_networkMessageWithResponse(own, &answer),
              QStringLiteral("The server returned HTTP 500 (internal server error)."));
}

TEST_F(NetworkMessagesTest, RealFailuresGiveTheirSentences)
{
    LocalService& service = env().service();
    service.script(QStringLiteral("GET"), QStringLiteral("/gone"), ScriptedAnswer::json(QVariantMap{}, 404));
    EXPECT_EQ(qb_networkMessageWithResponse(run(HttpRequest(QStringLiteral("GET"), service.baseUrl() + QStringLiteral("/gone")))),
              QStringLiteral("The server returned HTTP 404 (not found)."));

    // Listening and closing again yields a port number that was free a moment ago and that nobody
    // listens on, so the connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    EXPECT_EQ(qb_networkMessageWithResponse(
                  run(HttpRequest(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)))),
              QStringLiteral("Could not connect to the server. Please try again."));

    service.script(QStringLiteral("GET"), QStringLiteral("/drop"), ScriptedAnswer::dropped());
    EXPECT_EQ(qb_networkMessageWithResponse(run(HttpRequest(QStringLiteral("GET"), service.baseUrl() + QStringLiteral("/drop")))),
              QStringLiteral("The network connection was lost. Please try again."));

    // The answer comes after 1000 ms but the request gives up after 100 ms, so the timeout is
    // reached long before any data.
    ScriptedAnswer slow = ScriptedAnswer::json(QVariantMap{});
    slow.delayMs = 1000;
    service.script(QStringLiteral("GET"), QStringLiteral("/slow"), slow);
    HttpRequest timed(QStringLiteral("GET"), service.baseUrl() + QStringLiteral("/slow"));
    timed.setTimeoutMs(100);
    EXPECT_EQ(qb_networkMessageWithResponse(run(timed)), QStringLiteral("The request timed out. Please try again."));
}
