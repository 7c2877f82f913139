/*
 * Replays recorded XML-RPC requests against a weblog started afresh for each test and compares the
 * answers with the recorded ones. recorded() puts the running weblog's address and password into a
 * file, so it prepares both what is sent and what is expected. Requests travel through the shared
 * HttpClient, and send() waits for the completion. Where an answer cannot be identical, or its
 * meaning matters more than its bytes, KRXMLRPCParser reads it and single members are compared.
 */
#include "platform/HttpClient.h"
#include "platform/HttpRequest.h"
#include "shell/weblog/KRXMLRPCParser.h"
#include "testing/LocalWeblog.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/ResponseCatcher.h"
#include "tests/support/TestData.h"

// The local weblog answers as the WordPress 6.1 of the recorded exchanges did,
// byte for byte once its own address stands where the recording's was.
class LocalWeblogTest : public QuillbyTest
{
protected:
    // A failed start ends SetUp, and googletest then skips the test body. The blog ID and the
    // category have to agree with the recordings, or the byte comparisons fail.
    void SetUp() override
    {
        QuillbyTest::SetUp();
        ASSERT_TRUE(weblog.start());
        weblog.setAccount(QStringLiteral("editor"), kPassword);
        weblog.setBlogID(QStringLiteral("1"));
        weblog.setCategories({{1, QStringLiteral("Uncategorized")}});
    }
    // The shared client outlives the test, while the weblog is destroyed with the fixture after
    // TearDown. Dropping the cached connections here keeps a later test from picking up one to a
    // server that is gone.
    void TearDown() override
    {
        HttpClient::clearSharedConnectionCache();
        QuillbyTest::TearDown();
    }

    // An empty body sets neither body nor content type, which is how the GET requests are made. A
    // timeout is recorded as a failure but does not stop the test, so the caller's own checks then
    // fail as well.
    HttpResponse send(const QString& method, const QString& url, const QByteArray& body = {})
    {
        HttpRequest request(method, url);
        if (!body.isEmpty())
            request.setBody(body, QStringLiteral("text/xml"));
        ResponseCatcher catcher;
        HttpClient::shared().execute(request, catcher.completion());
        EXPECT_TRUE(waitFor([&] { return catcher.done(); }));
        return catcher.response();
    }

    // A recorded file with the recording's address and password replaced by ours.
    QByteArray recorded(const QString& file) const
    {
        // replace() changes every occurrence and leaves a file without the text as it is, so
        // requests, responses and the plain text answer can all pass through here.
        QByteArray data = TestData::read(QStringLiteral("wordpress/") + file);
        data.replace("http://127.0.0.1:8089", weblog.baseUrl().toUtf8());
        data.replace("@PASSWORD@", kPassword.toUtf8());
        return data;
    }

    const QString kPassword = QStringLiteral("p4ss");
    LocalWeblog weblog;
};

TEST_F(LocalWeblogTest, AnswersTheRecordedCallsByteForByte)
{
    const char* exchanges[] = {
        "03-blogger.getUserInfo",
        "04-wp.getTerms",
        "09-fault-wrong-password.blogger.getUserInfo",
        "12-fault-empty-credentials.blogger.getUserInfo",
        "10-fault-wrong-password.wp.newPost",
        "11-fault-wrong-password.metaWeblog.newMediaObject",
        "13-fault-invalid-term.wp.newPost",
        "07-wp.newPost",
        "08-blogger.newPost",
    };
    // The recording's posts got the ids 6 and 8.
    int nextID = 6;
    // Only the two successful posts use up an id: 07-wp.newPost gets 6, then 08-blogger.newPost
    // gets 8, so their order matters. Names such as 10-fault-wrong-password.wp.newPost also end in
    // newPost and are excluded by "fault". The id is set before sending because the answer
    // contains it.
    for (const char* exchange : exchanges) {
        const QString name = QString::fromLatin1(exchange);
        if (name.endsWith(QLatin1String("newPost")) && !name.contains(QLatin1String("fault"))) {
            weblog.setNextID(nextID);
            nextID += 2;
        }
        const HttpResponse answer =
            send(QStringLiteral("POST"), weblog.endpointUrl(), recorded(name + QStringLiteral(".request.xml")));
        // XML-RPC reports a fault inside an ordinary 200 answer, so the fault exchanges expect the
        // same status.
        EXPECT_EQ(answer.statusCode, 200) << exchange;
        EXPECT_EQ(answer.mimeType, QStringLiteral("text/xml")) << exchange;
        EXPECT_EQ(answer.data, recorded(name + QStringLiteral(".response.xml"))) << exchange;
    }

    // The RSD document lists five APIs, four of them at the one endpoint.
    EXPECT_EQ(send(QStringLiteral("GET"), weblog.rsdUrl()).data, recorded(QStringLiteral("02-rsd.xml")));
    // A plain GET of the endpoint is refused.
    const HttpResponse get = send(QStringLiteral("GET"), weblog.endpointUrl());
    EXPECT_EQ(get.statusCode, 405);
    EXPECT_EQ(get.header("Allow"), QByteArray("POST"));
    EXPECT_EQ(get.data, recorded(QStringLiteral("02-xmlrpc-get-405.txt")));
}

TEST_F(LocalWeblogTest, AnswersAMediaUploadAsTheRecordingDid)
{
    const HttpResponse answer = send(QStringLiteral("POST"), weblog.endpointUrl(),
                                     recorded(QStringLiteral("05-metaWeblog.newMediaObject.request.xml")));
    ASSERT_EQ(answer.statusCode, 200);
    // value(0) of an empty list gives an invalid value and toMap() an empty map, so an answer
    // without parameters fails the checks below instead of crashing.
    const QVariantMap ours = KRXMLRPCParser::parsedResponseFromData(answer.data).responseParams().value(0).toMap();
    const QVariantMap theirs = KRXMLRPCParser::parsedResponseFromData(
                                   recorded(QStringLiteral("05-metaWeblog.newMediaObject.response.xml")))
                                   .responseParams()
                                   .value(0)
                                   .toMap();
    // The same members, the file's name and type kept, its address under the uploads.
    QStringList ourKeys = ours.keys();
    // The date is taken out of both lists, so neither its value nor its presence is checked. The
    // keys of a QVariantMap are sorted, so the order of members in the XML does not matter either.
    ourKeys.removeAll(QStringLiteral("date_created_gmt"));
    QStringList theirKeys = theirs.keys();
    theirKeys.removeAll(QStringLiteral("date_created_gmt"));
    EXPECT_EQ(ourKeys, theirKeys);
    EXPECT_EQ(ours.value("type"), theirs.value("type"));
    EXPECT_EQ(ours.value("file"), theirs.value("file"));
    EXPECT_TRUE(ours.value("url").toString().startsWith(weblog.baseUrl() + QStringLiteral("/wp-content/uploads/")));
    EXPECT_EQ(ours.value("url"), ours.value("link"));
    ASSERT_EQ(weblog.media().size(), 1);
    // The upload is kept as the decoded bytes, not as the base64 text of the request.
    EXPECT_EQ(weblog.media().at(0).value("bits").toByteArray(), TestData::read(QStringLiteral("wordpress/tiny.png")));
}

TEST_F(LocalWeblogTest, KeepsCategoryNamesEscapedAndRefusesBrokenCalls)
{
    // One name with a bare ampersand, one already escaped, and one with an apostrophe and angle
    // brackets.
    weblog.setCategories({{4, QStringLiteral("Tom & Jerry")}, {5, QStringLiteral("a &lt; b")}, {6, QStringLiteral("Ann's <best>")}});
    const HttpResponse terms =
        send(QStringLiteral("POST"), weblog.endpointUrl(), recorded(QStringLiteral("04-wp.getTerms.request.xml")));
    // Escaped twice on the wire: & becomes &amp; in the name, and XML turns that into &amp;amp;.
    // The parser takes off one layer, which leaves "Tom &amp; Jerry" below. The existing &lt; is
    // not escaped again as a name, and the apostrophe stays.
    EXPECT_TRUE(terms.data.contains("<string>Tom &amp;amp; Jerry</string>"));
    const QVariantList list = KRXMLRPCParser::parsedResponseFromData(terms.data).responseParams().value(0).toList();
    QStringList names;
    for (const QVariant& term : list)
        names << term.toMap().value(QStringLiteral("name")).toString();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Tom &amp; Jerry"), QStringLiteral("a &lt; b"),
                                  QStringLiteral("Ann's &lt;best&gt;")}));

    // A control character makes the whole call unreadable to the weblog.
    const HttpResponse broken = send(
        QStringLiteral("POST"), weblog.endpointUrl(),
        "<?xml version=\"1.0\"?><methodCall><methodName>wp.newPost</methodName><params><param><value><string>a\x01"
        "</string></value></param></params></methodCall>");
    // XML 1.0 does not allow the character U+0001. The call also lacks credentials, yet the fault
    // is about parsing, so the text is judged before the login.
    const KRXMLRPCParser fault = KRXMLRPCParser::parsedResponseFromData(broken.data);
    ASSERT_TRUE(fault.hasFault());
    EXPECT_EQ(fault.faultMessage(), QStringLiteral("parse error. not well formed (error: -32700)"));
}
