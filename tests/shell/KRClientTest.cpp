/*
 * Checks the HTTP client by what a local service really receives: URLs, form, JSON and multipart
 * bodies, headers, and how bad answers come back. A test builds a client from a path, a format or
 * a full URL and runs one verb through wait(), which blocks until the completion has run. It then
 * reads the recorded request with last(), so that call is valid just after the wait. The form
 * encoder and the user agent string are also tested directly, with tables of cases.
 */
#include <QFile>
#include <QRegularExpression>

#include "platform/SystemInfo.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/AppInfo.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/service/KRClient.h"
#include "shell/service/KRRequestBuilder.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/ResponseCatcher.h"

class KRClientTest : public QuillbyTest
{
protected:
    void TearDown() override
    {
        // The override is static and outlives the test, so it is reset before the next test builds
        // a user agent from a file that may be gone.
        SystemInfo::overrideOsReleasePath(QString());
        QuillbyTest::TearDown();
    }

    // Tests run side by side on one keyring: each has an account of its own.
    static QString username()
    {
        // For example "client-TokenGoesOnlyToTheServiceOrigin". There is no current test info
        // outside a running test, so this must not be called from static set-up.
        return QStringLiteral("client-") + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    void signIn(const QString& token) { env().signIn(username(), token); }

    // Runs one verb and gives back what the service received.
    template <typename Verb>
    HttpResponse wait(Verb verb)
    {
        // The catcher lives on this stack frame, so the verb has to finish within the wait below.
        // The verb must pass the completion on to exactly one request.
        ResponseCatcher catcher;
        verb(catcher.completion());
        EXPECT_TRUE(waitFor([&] { return catcher.done(); }));
        // Completions are promised on the client's own thread, so callers that touch widgets have
        // to change threads themselves.
        EXPECT_TRUE(catcher.ranOnClientThread());
        return catcher.response();
    }

    RecordedRequest last(LocalService& service)
    {
        const auto all = service.requests();
        // With nothing recorded an empty request is returned, so that the caller's expectations
        // fail instead of last() being called on an empty list.
        return all.isEmpty() ? RecordedRequest{} : all.last();
    }
};

TEST_F(KRClientTest, ConstructorsBuildTheirUrls)
{
    // Set before the clients are made, because those built from a path or a format put this base
    // in front.
    ServiceURLs::overrideBaseURL(QStringLiteral("https://quillby.example"));
    const KRClient byPath = KRClient::withPath(QStringLiteral("/posts/check"));
    EXPECT_EQ(byPath.url(), QStringLiteral("https://quillby.example/posts/check"));
    EXPECT_EQ(byPath.path(), QStringLiteral("/posts/check"));
    // Text and numbers can be mixed as arguments; 42 fills %2 without being converted first.
    const KRClient byFormat = KRClient::withFormat(QStringLiteral("/users/%1/posts/%2"), QStringLiteral("manton"), 42);
    EXPECT_EQ(byFormat.url(), QStringLiteral("https://quillby.example/users/manton/posts/42"));
    const KRClient byUrl = KRClient::withURL(QStringLiteral("https://elsewhere.example/x"));
    EXPECT_EQ(byUrl.url(), QStringLiteral("https://elsewhere.example/x"));
    // A full URL is used as given, and the path has no value at all rather than an empty one.
    EXPECT_FALSE(byUrl.path().has_value());
}

TEST_F(KRClientTest, FormEncoding)
{
    struct Case
    {
        const char* name;
        QVariantMap params;
        QByteArray body;
    };
    // The maps are sorted by key, which makes the order of the pairs predictable. A list repeats
    // its key for each element, while null, an empty list and a nested map are left out together
    // with their "&". Spaces become %20, not "+"; "é" stays as raw UTF-8, yet "-", ".", "_" and
    // "~" are escaped. A boolean true is sent as 1.
    const Case cases[] = {
        {"text, number, list, null",
         {{QStringLiteral("a"), QStringLiteral("x y")},
          {QStringLiteral("b"), 5},
          {QStringLiteral("c[]"), QVariantList{1, 2}},
          {QStringLiteral("z"), QVariant::fromValue(nullptr)}},
         "a=x%20y&b=5&c[]=1&c[]=2"},
        {"skipped first and last",
         {{QStringLiteral("a"), QVariantList{}},
          {QStringLiteral("m"), QStringLiteral("é&=/+-._~")},
          {QStringLiteral("z"), QVariantMap{{QStringLiteral("k"), 1}}}},
         "m=é%26%3D%2F%2B%2D%2E%5F%7E"},
        {"category key", {{QStringLiteral("category[]"), QStringList{QStringLiteral("a b"), QStringLiteral("c")}}},
         "category[]=a%20b&category[]=c"},
        {"booleans and decimals", {{QStringLiteral("f"), 1.25}, {QStringLiteral("t"), true}}, "f=1.25&t=1"},
        {"empty", {}, ""},
    };
    // Numbers::Sent makes numbers part of the body, as in b=5 and f=1.25.
    for (const Case& c : cases)
        EXPECT_EQ(KRRequestBuilder::formEncoded(c.params, KRRequestBuilder::Numbers::Sent), c.body) << c.name;
}

TEST_F(KRClientTest, VerbsReachTheServiceAsBuilt)
{
    LocalService& service = env().service();

    wait([](auto done) {
        KRClient::withPath(QStringLiteral("/micropub"))
            .postWithParams({{QStringLiteral("content"), QStringLiteral("Hello world")},
                             {QStringLiteral("category[]"), QStringList{QStringLiteral("a"), QStringLiteral("b")}}},
                            done);
    });
    RecordedRequest r = last(service);
    EXPECT_EQ(r.method, QStringLiteral("POST"));
    // Key order decides, not the order of writing: "category[]" comes before "content".
    EXPECT_EQ(r.body, QByteArray("category[]=a&category[]=b&content=Hello%20world"));
    EXPECT_EQ(r.header("content-type"), QByteArray("application/x-www-form-urlencoded"));

    wait([](auto done) {
        KRClient::withPath(QStringLiteral("/notes"))
            .postWithObject(QVariantMap{{QStringLiteral("text"), QStringLiteral("x")}, {QStringLiteral("n"), QVariant::fromValue(nullptr)}},
                            {{QStringLiteral("id"), 3}}, done);
    });
    r = last(service);
    EXPECT_EQ(r.method, QStringLiteral("POST"));
    EXPECT_EQ(r.rawQuery, QByteArray("id=3"));
    // JSON keeps the null member that form encoding would leave out. The text is compact and its
    // keys are sorted, so n comes before text.
    EXPECT_EQ(r.body, QByteArray(R"({"n":null,"text":"x"})"));
    EXPECT_EQ(r.header("content-type"), QByteArray("application/json"));

    wait([](auto done) {
        // The top level may be a list too, and DELETE carries a body just as POST does.
        KRClient::withPath(QStringLiteral("/notes/3")).deleteWithObject(QVariantList{1, QStringLiteral("a")}, done);
    });
    r = last(service);
    EXPECT_EQ(r.method, QStringLiteral("DELETE"));
    EXPECT_EQ(r.body, QByteArray(R"([1,"a"])"));
    EXPECT_EQ(r.header("content-type"), QByteArray("application/json"));

    wait([](auto done) { KRClient::withPath(QStringLiteral("/empty")).postWithObject(QVariant(), done); });
    r = last(service);
    // An invalid QVariant means no body, not the text "null"; the content type still says JSON.
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_EQ(r.header("content-type"), QByteArray("application/json"));

    wait([](auto done) {
        KRClient::withPath(QStringLiteral("/posts/search"))
            .getWithQueryArguments({{QStringLiteral("q"), QStringLiteral("a&b")}}, done);
    });
    r = last(service);
    EXPECT_EQ(r.method, QStringLiteral("GET"));
    // The "&" inside the value is escaped, or the service would read it as the start of a second
    // argument.
    EXPECT_EQ(r.rawQuery, QByteArray("q=a%26b"));

    wait([&](auto done) { KRClient::withURL(service.baseUrl() + QStringLiteral("/plain")).getWithCompletion(done); });
    EXPECT_EQ(last(service).path, QStringLiteral("/plain"));

    // Goes over everything recorded so far, so each verb and constructor used above is covered.
    for (const RecordedRequest& each : service.requests())
        EXPECT_EQ(each.header("user-agent"), KRClient::userAgentString().toUtf8()) << each.path.toStdString();
}

TEST_F(KRClientTest, StatusErrorsAndMalformedAnswers)
{
    LocalService& service = env().service();
    // The error answer has a JSON body, and callers need its message as well as the failure
    // itself.
    service.script(QStringLiteral("GET"), QStringLiteral("/posts/1"),
                   ScriptedAnswer::json(QVariantMap{{QStringLiteral("error"), QStringLiteral("Not found.")}}, 404));
    HttpResponse missing = wait([](auto done) { KRClient::withPath(QStringLiteral("/posts/1")).getWithCompletion(done); });
    // Must hold before the next line reads through the optional.
    ASSERT_TRUE(missing.error.has_value());
    // A 404 is reported with the client's own code -2, not with the HTTP status.
    EXPECT_EQ(missing.error->code, -2);
    EXPECT_EQ(missing.parsedMap().value(QStringLiteral("error")).toString(), QStringLiteral("Not found."));

    service.script(QStringLiteral("GET"), QStringLiteral("/posts/2"), ScriptedAnswer::text("{\"a\":", "application/json"));
    HttpResponse malformed = wait([](auto done) { KRClient::withPath(QStringLiteral("/posts/2")).getWithCompletion(done); });
    // The request itself succeeded, so broken JSON sets no error. Callers have to look at parsed
    // as well before they trust an answer.
    EXPECT_FALSE(malformed.error.has_value());
    EXPECT_FALSE(malformed.parsed.isValid());
}

TEST_F(KRClientTest, UserAgentNamesTheDistribution)
{
    struct Case
    {
        const char* osRelease;
        const char* system;
    };
    // Names may be in double quotes, single quotes or none. The version always shows two parts, so
    // 12 becomes 12.0, and a third part only if it is not zero: 3.19.1 stays, 21.3.0 becomes 21.3.
    // Parts are read as numbers, which turns 22.04 into 22.4. An empty file gives "Linux 0.0".
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "Debian GNU/Linux 12.0"},
        {"NAME=Fedora Linux\nVERSION_ID=39\n", "Fedora Linux 39.0"},
        {"NAME='Alpine Linux'\nVERSION_ID=3.19.1\n", "Alpine Linux 3.19.1"},
        {"NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n", "Ubuntu 22.4"},
        {"NAME=\"Mint\"\nVERSION_ID=\"21.3.0\"\n", "Mint 21.3"},
        {"", "Linux 0.0"},
    };
    const QString path = env().root() + QStringLiteral("/os-release");
    for (const Case& c : cases) {
        QFile file(path);
        // The same path is used in each pass; truncating keeps the end of a longer earlier text
        // from being left behind.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.osRelease);
        // Closing writes the buffered text out, so that the user agent below does not read an
        // empty file.
        file.close();
        SystemInfo::overrideOsReleasePath(path);
        EXPECT_EQ(KRClient::userAgentString(),
                  QStringLiteral("Quillby/%1 (Linux; %2)").arg(AppInfo::shortVersion(), QString::fromUtf8(c.system)));
    }
}

TEST_F(KRClientTest, TokenGoesOnlyToTheServiceOrigin)
{
    LocalService& service = env().service();
    LocalService& other = env().otherHost();
    wait([](auto done) { KRClient::withPath(QStringLiteral("/account/verify")).getWithCompletion(done); });
    // Signed out, the request is still sent, just without the header.
    EXPECT_FALSE(last(service).hasHeader("authorization"));

    signIn(QStringLiteral("abc123"));
    wait([](auto done) { KRClient::withPath(QStringLiteral("/account/verify")).getWithCompletion(done); });
    EXPECT_EQ(last(service).header("authorization"), QByteArray("Token abc123"));

    // Ann account is signed in at this point, yet a full URL to another host must not carry its
    // token; only the user agent goes along.
    wait([&](auto done) { KRClient::withURL(other.baseUrl() + QStringLiteral("/feed")).getWithCompletion(done); });
    const RecordedRequest elsewhere = last(other);
    EXPECT_FALSE(elsewhere.hasHeader("authorization"));
    EXPECT_EQ(elsewhere.header("user-agent"), KRClient::userAgentString().toUtf8());

    // A host name that differs only in letter case is the same origin.
    ServiceURLs::overrideBaseURL(QStringLiteral("http://localhost:%1").arg(service.port()));
    // The base says "localhost" and the request "LocalHost" on the same port. Comparing the two as
    // plain text would withhold the token.
    wait([&](auto done) {
        KRClient::withURL(QStringLiteral("http://LocalHost:%1/case").arg(service.port())).getWithCompletion(done);
    });
    EXPECT_EQ(last(service).header("authorization"), QByteArray("Token abc123"));
}

TEST_F(KRClientTest, MultipartBodyIsByteExact)
{
    LocalService& service = env().service();
    KRClient client = KRClient::withPath(QStringLiteral("/micropub/media"));
    // Atomic because the progress handler may run on another thread than the one that reads the
    // value below.
    std::atomic<qint64> lastSent{0};
    // Keeps just the latest count, which after the last call is the size of everything sent.
    client.setUploadProgressHandler([&](qint64 sent, qint64) { lastSent = sent; });
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end. The line breaks and the non-ASCII byte show that the content is passed through
    // unchanged.
    const QByteArray data("\x89PNG\r\n\x00\x01", 8);
    wait([&](auto done) {
        // The name has a folder, a line break, a quote and a backslash. The folder is cut off, the
        // line break becomes a space, and the quote and the backslash each get a backslash in
        // front, so the name cannot break out of its header line.
        client.uploadFileData(data, QStringLiteral("file"), QStringLiteral("/tmp/odd\n\"name\\.txt"),
                              QStringLiteral("text/plain"), QStringLiteral("post"),
                              {{QStringLiteral("mp-destination"), QStringLiteral("https://blog.example/")},
                               {QStringLiteral("width"), 640}},
                              done);
    });
    const RecordedRequest r = last(service);
    EXPECT_EQ(r.method, QStringLiteral("POST"));
    const QByteArray type = r.header("content-type");
    // The boundary differs from request to request, so it is taken from the header and used to
    // build the expected body.
    const QRegularExpression boundaryPattern(QStringLiteral("^multipart/form-data; boundary=([A-Za-z0-9-]+)$"));
    const auto match = boundaryPattern.match(QString::fromLatin1(type));
    ASSERT_TRUE(match.hasMatch()) << type.toStdString();
    const QByteArray boundary = match.captured(1).toLatin1();
    // The plain fields come first, in key order and without a content type; the file part comes
    // last, and the closing boundary has two more dashes.
    const QByteArray expected = "--" + boundary + "\r\n"
                                "Content-Disposition: form-data; name=\"mp-destination\"\r\n\r\n"
                                "https://blog.example/\r\n"
                                "--" + boundary + "\r\n"
                                "Content-Disposition: form-data; name=\"width\"\r\n\r\n"
                                "640\r\n"
                                "--" + boundary + "\r\n"
                                "Content-Disposition: form-data; name=\"file\"; filename=\"odd \\\"name\\\\.txt\"\r\n"
                                "Content-Type: text/plain\r\n\r\n"
                                + data + "\r\n"
                                "--" + boundary + "--\r\n";
    EXPECT_EQ(r.body, expected);
    // Progress counts the whole body with boundaries and part headers, not just the 8 bytes of
    // data.
    EXPECT_EQ(lastSent.load(), expected.size());

    // A fresh boundary for every request.
    wait([&](auto done) { client.uploadFileData(data, QStringLiteral("file"), QStringLiteral("a.txt"), QStringLiteral("text/plain"), QString(), {}, done); });
    // The content type contains the boundary, so comparing the two headers compares the
    // boundaries.
    EXPECT_NE(last(service).header("content-type"), type);
}

TEST_F(KRClientTest, ImageUploadTypesNamesAndMethods)
{
    // The first five members are passed to the upload; the sent ones are what the service must
    // see.
    struct Case
    {
        const char* filename;
        const char* method;
        bool isVideo, isGIF, isPNG;
        const char* sentMethod;
        const char* sentName;
        const char* sentType;
    };
    // The video flag wins over everything, even the name clip.gif; then GIF wins over PNG. Without
    // flags the extension decides, whatever its letter case, and the rest, such as .heic, counts
    // as JPEG. An empty name becomes image or video with the matching extension, and a given one
    // loses its folder but keeps its own extension. "put" in any case gives PUT; PATCH and an
    // empty method fall back to POST.
    const Case cases[] = {
        {"", "POST", false, false, true, "POST", "image.png", "image/png"},
        {"clip.gif", "put", true, false, false, "PUT", "clip.gif", "video/quicktime"},
        {"", "POST", true, false, false, "POST", "video.mov", "video/quicktime"},
        {"Anim.GIF", "PATCH", false, false, false, "POST", "Anim.GIF", "image/gif"},
        {"", "Put", false, true, true, "PUT", "image.gif", "image/gif"},
        {"shot.PNG", "", false, false, false, "POST", "shot.PNG", "image/png"},
        {"photos/holiday.heic", "POST", false, false, false, "POST", "holiday.heic", "image/jpeg"},
        {"", "POST", false, false, false, "POST", "image.jpg", "image/jpeg"},
    };
    LocalService& service = env().service();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filename);
        wait([&](auto done) {
            KRClient::withPath(QStringLiteral("/micropub/media"))
                .uploadImageData("DATA", QStringLiteral("file"), QString::fromUtf8(c.filename),
                                 QString::fromLatin1(c.method), {}, c.isVideo, c.isGIF, c.isPNG, done);
        });
        const RecordedRequest r = last(service);
        EXPECT_EQ(r.method, QString::fromLatin1(c.sentMethod));
        EXPECT_TRUE(r.body.contains(QByteArray("name=\"file\"; filename=\"") + c.sentName + "\"\r\n")) << r.body.toStdString();
        // The type is looked for together with the data right behind it, which shows that the
        // bytes are sent as given, whatever type is claimed for them.
        EXPECT_TRUE(r.body.contains(QByteArray("Content-Type: ") + c.sentType + "\r\n\r\nDATA\r\n"));
    }
}
