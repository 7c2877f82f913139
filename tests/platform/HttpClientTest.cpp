/*
 * Sends real requests through the shared HTTP client to servers on this machine and checks both
 * ends of each exchange. A test scripts the answer first, sends the request, waits for the
 * completion, and then compares the response with what the service logged. The service keeps its
 * log between requests, so tests that count entries in a loop clear it before each round. Where
 * progress handlers write to a test's variables, a mutex guards them. The last test needs a
 * process of its own, because it deletes the application object.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>

#include "platform/HttpClient.h"
#include "platform/HttpStatus.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/ResponseCatcher.h"

class HttpClientTest : public QuillbyTest
{
protected:
    // Turns the asynchronous call into a blocking one: the request is handed over, waitFor() runs
    // until the catcher has its answer, and the response is returned. Pass a catcher when the test
    // also has to ask it about the call itself, such as the thread it ran on; otherwise a local
    // one does.
    HttpResponse run(const HttpRequest& request, ResponseCatcher* catcher = nullptr)
    {
        ResponseCatcher local;
        ResponseCatcher& c = catcher ? *catcher : local;
        HttpClient::shared().execute(request, c.completion());
        EXPECT_TRUE(waitFor([&] { return c.done(); }));
        return c.response();
    }

    QString url(const QString& path) { return env().service().baseUrl() + path; }

    // Gives the code of the underlying transport error, or 0 if there is no error, if it is a bad
    // status, or if nothing underlies it. A single comparison with one of the HttpError codes
    // therefore also proves that the request failed in transport.
    int transportCode(const HttpResponse& response)
    {
        if (!response.error || !response.error->isTransportFailure() || !response.error->underlying)
            return 0;
        return response.error->underlying->code;
    }
};

TEST_F(HttpClientTest, QueryArgumentsAreEncodedExceptUnreservedCharacters)
{
    HttpRequest request(QStringLiteral("GET"), url(QStringLiteral("/search")));
    // The expected query below is in key order, "count" before "q" before "ratio", whatever the
    // order here. The list value has no form as a single argument, so its key is missing from the
    // query altogether. The accented letter is encoded from its two UTF-8 bytes, as %C3%A9.
    request.setQueryArguments({
        {QStringLiteral("q"), QStringLiteral("a b!*'();:@&=+$,/?%#[]-._~é")},
        {QStringLiteral("count"), 5},
        {QStringLiteral("ratio"), 0.5},
        {QStringLiteral("skipped"), QVariantList{1, 2}},
    });
    run(request);
    const auto logged = env().service().requests(QStringLiteral("GET"), QStringLiteral("/search"));
    ASSERT_EQ(logged.size(), 1);
    EXPECT_EQ(logged[0].rawQuery,
              QByteArray("count=5&q=a%20b%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D-._~%C3%A9&ratio=0.5"));
}

TEST_F(HttpClientTest, EachVerbSendsItsBodyHeadersAndContentType)
{
    struct Case
    {
        const char* method;
        QByteArray body;
        QString type;
    };
    // An empty type marks a verb sent without a body: setBody() is then not called at all, and the
    // service must log an empty body.
    const Case cases[] = {
        {"GET", {}, {}},
        {"HEAD", {}, {}},
        {"POST", "a=1", QStringLiteral("application/x-www-form-urlencoded")},
        {"PUT", "{\"x\":1}", QStringLiteral("application/json")},
        {"DELETE", "{\"id\":7}", QStringLiteral("application/json")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // The log is cleared for each verb so that exactly one entry is expected, whichever verbs
        // ran before.
        env().service().clearLog();
        HttpRequest request(QString::fromLatin1(c.method), url(QStringLiteral("/verbs")));
        if (!c.type.isEmpty())
            request.setBody(c.body, c.type);
        request.setHeaderField(QStringLiteral("X-Probe"), QStringLiteral("yes"));
        ResponseCatcher catcher;
        const HttpResponse response = run(request, &catcher);
        EXPECT_TRUE(catcher.ranOnClientThread());
        // No answer was scripted for this path, so the service replies 404. The test is about what
        // was sent, and the log holds the request all the same.
        EXPECT_EQ(response.statusCode, 404);
        const auto logged = env().service().requests();
        ASSERT_EQ(logged.size(), 1);
        EXPECT_EQ(logged[0].method, QString::fromLatin1(c.method));
        EXPECT_EQ(logged[0].body, c.body);
        EXPECT_EQ(logged[0].header("x-probe"), QByteArray("yes"));
        if (!c.type.isEmpty()) {
            EXPECT_EQ(logged[0].header("content-type"), c.type.toUtf8());
        }
    }
}

TEST_F(HttpClientTest, BodiesAreParsedByMimeType)
{
    // A real PNG is made in memory, so the image case depends on no file. The inner block closes
    // the buffer before the bytes are used in the table.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // The type decides how the body is parsed. The last three cases end without a parsed value for
    // different reasons: a type with no parser, and bytes that do not fit the type they claim,
    // which are a broken image and cut-off JSON.
    struct Case
    {
        const char* name;
        QByteArray type;
        QByteArray body;
        int typeId; // QMetaType id of the parsed body, or UnknownType for none
    };
    const Case cases[] = {
        {"json", "application/json; charset=utf-8", R"({"a":null,"n":2,"l":[1.5,"x"]})", QMetaType::QVariantMap},
        {"text json", "text/json", "[1,2]", QMetaType::QVariantList},
        {"plain", "text/plain", "h\xc3\xa9llo", QMetaType::QString},
        {"html", "text/html; charset=iso-8859-1", "<p>caf\xe9</p>", QMetaType::QString},
        {"form", "application/x-www-form-urlencoded", "a=1&b=two+words%21", QMetaType::QVariantMap},
        {"bytes", "application/octet-stream", "\x01\x02", QMetaType::QByteArray},
        {"image", "image/png", png, QMetaType::QImage},
        {"broken image", "image/png", "not a png", QMetaType::UnknownType},
        {"unknown", "application/xml", "<x/>", QMetaType::UnknownType},
        {"malformed json", "application/json", "{\"a\":", QMetaType::UnknownType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnswer answer = ScriptedAnswer::text(c.body, c.type);
        env().service().script(QStringLiteral("GET"), QStringLiteral("/body"), answer);
        const HttpResponse response = run(HttpRequest(QStringLiteral("GET"), url(QStringLiteral("/body"))));
        // A body that cannot be parsed is no error. The status stays 200, the raw bytes stay in
        // "data", and only "parsed" is left invalid.
        EXPECT_FALSE(response.error.has_value());
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(response.data, c.body);
        EXPECT_EQ(response.parsed.typeId(), c.typeId);
    }

    // Values come through with their JSON kinds; null stays apart from an absent key.
    const QVariantMap json = HttpClient::parseBody(R"({"a":null,"n":2,"l":[1.5,"x"]})", "application/json").toMap();
    EXPECT_EQ(json.value(QStringLiteral("a")).typeId(), QMetaType::Nullptr);
    EXPECT_EQ(json.value(QStringLiteral("n")).toInt(), 2);
    EXPECT_EQ(json.value(QStringLiteral("l")).toList().value(0).toDouble(), 1.5);
    // The byte E9 is "é" in ISO-8859-1 but would be malformed as UTF-8, so this passes only if the
    // charset parameter is honoured.
    EXPECT_EQ(HttpClient::parseBody("<p>caf\xe9</p>", "text/html; charset=iso-8859-1").toString(),
              QStringLiteral("<p>café</p>"));
    // In form encoding a plus sign stands for a space and %21 for "!", so "two+words%21" reads as
    // "two words!".
    EXPECT_EQ(HttpClient::parseBody("a=1&b=two+words%21", "application/x-www-form-urlencoded").toMap(),
              (QVariantMap{{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("two words!")}}));
}

TEST_F(HttpClientTest, StatusOutsideSuccessGivesStatusErrorWithParsedBody)
{
    const QVariantMap body{{QStringLiteral("error"), QStringLiteral("No such post.")}};
    env().service().script(QStringLiteral("GET"), QStringLiteral("/missing"), ScriptedAnswer::json(body, 404));
    const HttpResponse response = run(HttpRequest(QStringLiteral("GET"), url(QStringLiteral("/missing"))));
    ASSERT_TRUE(response.error.has_value());
    EXPECT_TRUE(response.error->isBadStatus());
    // A bad status has the code -2 and a transport failure -1, as the next test shows. The HTTP
    // status itself is in a field of its own.
    EXPECT_EQ(response.error->code, -2);
    EXPECT_EQ(response.error->domain, HttpError::kDomain);
    EXPECT_EQ(response.error->status, 404);
    EXPECT_EQ(response.error->statusPhrase, QStringLiteral("not found"));
    // The parsed body is reachable from the error as well as from the response, so code that is
    // handed just the error can still show the server's message.
    EXPECT_EQ(response.error->body.toMap(), body);
    EXPECT_TRUE(response.hasResponse);
    EXPECT_EQ(response.statusCode, 404);
    EXPECT_EQ(response.parsed.toMap(), body);

    env().service().script(QStringLiteral("GET"), QStringLiteral("/broken"), ScriptedAnswer::text("oops", "text/plain", 500));
    const HttpResponse server = run(HttpRequest(QStringLiteral("GET"), url(QStringLiteral("/broken"))));
    ASSERT_TRUE(server.error.has_value());
    EXPECT_EQ(server.error->status, 500);
    EXPECT_EQ(server.parsed.toString(), QStringLiteral("oops"));
    // A status without a known phrase gives an empty string.
    EXPECT_EQ(HttpStatus::phrase(599), QString());

    // Qt reports some statuses as protocol errors; they are answers all the same.
    for (int status : {400, 401, 405, 409, 422, 429}) {
        env().service().script(QStringLiteral("POST"), QStringLiteral("/refused"), ScriptedAnswer::json(body, status));
        const HttpResponse refused = run(HttpRequest(QStringLiteral("POST"), url(QStringLiteral("/refused"))));
        ASSERT_TRUE(refused.error.has_value()) << status;
        EXPECT_TRUE(refused.error->isBadStatus()) << status;
        EXPECT_EQ(refused.statusCode, status);
        EXPECT_EQ(refused.parsed.toMap(), body) << status;
    }
}

TEST_F(HttpClientTest, TransportFailuresAreToldApart)
{
    // A port that nothing listens on.
    QTcpServer probe;
    // No port is given, so the system picks a free one. Closing the server again leaves a number
    // on which a connection is refused at once, without a fixed port that something else might be
    // using.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    const HttpResponse refused =
        run(HttpRequest(QStringLiteral("GET"), QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort)));
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(refused.error->code, -1);
    EXPECT_FALSE(refused.hasResponse);
    EXPECT_FALSE(refused.parsed.isValid());
    EXPECT_EQ(transportCode(refused), HttpError::CannotConnectToHost);

    // Here the connection is made and then lost before an answer, which has to read differently
    // from one that was never made.
    env().service().script(QStringLiteral("GET"), QStringLiteral("/drop"), ScriptedAnswer::dropped());
    const HttpResponse dropped = run(HttpRequest(QStringLiteral("GET"), url(QStringLiteral("/drop"))));
    EXPECT_EQ(transportCode(dropped), HttpError::NetworkConnectionLost);
    EXPECT_FALSE(dropped.hasResponse);

    // Qt reports its transfer time-out as a cancellation: it must read as a time-out.
    ScriptedAnswer slow = ScriptedAnswer::json(QVariantMap{});
    // The answer comes after 1500 ms and the request gives up after 100 ms, so the time-out is
    // reached well before the answer. The same delay leaves room for the cancellation further
    // down.
    slow.delayMs = 1500;
    env().service().script(QStringLiteral("GET"), QStringLiteral("/slow"), slow);
    HttpRequest timed(QStringLiteral("GET"), url(QStringLiteral("/slow")));
    timed.setTimeoutMs(100);
    EXPECT_EQ(transportCode(run(timed)), HttpError::TimedOut);

    env().service().script(QStringLiteral("GET"), QStringLiteral("/slow"), slow);
    ResponseCatcher catcher;
    auto task = HttpClient::shared().execute(HttpRequest(QStringLiteral("GET"), url(QStringLiteral("/slow"))),
                                             catcher.completion());
    // The count is 2 because the timed-out request above is in the log too. Waiting for it makes
    // sure that the cancellation meets a request the service has already received, not one still
    // waiting to be sent.
    ASSERT_TRUE(waitFor([&] { return env().service().count(QStringLiteral("GET"), QStringLiteral("/slow")) == 2; }));
    task->cancel();
    ASSERT_TRUE(waitFor([&] { return catcher.done(); }));
    EXPECT_EQ(transportCode(catcher.response()), HttpError::Cancelled);
    // Cancelling a finished task must not complete it again. Events are processed once more so
    // that a second call waiting in the queue would be counted.
    task->cancel();
    QCoreApplication::processEvents();
    EXPECT_EQ(catcher.calls(), 1);

    // An address that cannot be used is also reported through the completion, like the other
    // failures, so callers need no separate path for it.
    const HttpResponse badUrl = run(HttpRequest(QStringLiteral("GET"), QStringLiteral("not a url")));
    EXPECT_EQ(transportCode(badUrl), HttpError::BadURL);
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndCredentialsStayWithTheirOrigin)
{
    LocalService& service = env().service();
    LocalService& other = env().otherHost();
    // "to" may be a full address or a path such as "/done", which the client has to resolve
    // against the address it has just asked.
    auto redirect = [](const QString& to, int status = 302) {
        ScriptedAnswer answer = ScriptedAnswer::text({}, "text/plain", status);
        answer.headers.append({"Location", to.toUtf8()});
        return answer;
    };
    other.script(QStringLiteral("GET"), QStringLiteral("/landing"), ScriptedAnswer::json(QVariantMap{{"ok", true}}));
    service.script(QStringLiteral("GET"), QStringLiteral("/away"), redirect(other.baseUrl() + QStringLiteral("/landing")));
    HttpRequest away(QStringLiteral("GET"), url(QStringLiteral("/away")));
    away.setHeaderField(QStringLiteral("Authorization"), QStringLiteral("Token secret"));
    away.setHeaderField(QStringLiteral("User-Agent"), QStringLiteral("Probe"));
    const HttpResponse landed = run(away);
    EXPECT_FALSE(landed.error.has_value());
    EXPECT_EQ(landed.parsed.toMap().value(QStringLiteral("ok")).toBool(), true);
    const auto atOther = other.requests(QStringLiteral("GET"), QStringLiteral("/landing"));
    ASSERT_EQ(atOther.size(), 1);
    // The landing page is at another origin, so the credentials are dropped on the way. An
    // ordinary field such as User-Agent goes along.
    EXPECT_FALSE(atOther[0].hasHeader("authorization"));
    EXPECT_EQ(atOther[0].header("user-agent"), QByteArray("Probe"));

    // Within the origin the field stays; a 303 after a POST goes on as a GET.
    service.script(QStringLiteral("POST"), QStringLiteral("/form"), redirect(QStringLiteral("/done"), 303));
    service.script(QStringLiteral("GET"), QStringLiteral("/done"), ScriptedAnswer::json(QVariantMap{}));
    HttpRequest form(QStringLiteral("POST"), url(QStringLiteral("/form")));
    form.setBody("a=1", QStringLiteral("application/x-www-form-urlencoded"));
    form.setHeaderField(QStringLiteral("Authorization"), QStringLiteral("Token secret"));
    EXPECT_FALSE(run(form).error.has_value());
    const auto done = service.requests(QStringLiteral("GET"), QStringLiteral("/done"));
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done[0].header("authorization"), QByteArray("Token secret"));
    // The follow-up GET must not carry the form's body along.
    EXPECT_TRUE(done[0].body.isEmpty());

    // A loop ends as an error instead of going on for ever.
    service.route(QStringLiteral("GET"), QStringLiteral("/loop"),
                  [redirect](const RecordedRequest&, ServiceState&) { return redirect(QStringLiteral("/loop")); });
    // The route answers every request with a redirect to itself, so the client's own limit is what
    // ends this.
    EXPECT_EQ(transportCode(run(HttpRequest(QStringLiteral("GET"), url(QStringLiteral("/loop"))))),
              HttpError::TooManyRedirects);
}

TEST_F(HttpClientTest, ARedirectNeverLeavesASecureAddressForAPlainOne)
{
    LocalService secure;
    ASSERT_TRUE(secure.startTls());
    // Trusted for this test only, as a store or a service with a real certificate would be.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = before;
    trusting.addCaCertificates(QSslCertificate::fromData(secure.certificatePem()));
    QSslConfiguration::setDefaultConfiguration(trusting);
    // Runs at the end of the test, also when an ASSERT returns early. Cached connections are
    // cleared as well as the configuration being put back: one opened while the test certificate
    // was trusted could otherwise be used again by a later test.
    const auto restore = qScopeGuard([&] {
        HttpClient::clearSharedConnectionCache();
        QSslConfiguration::setDefaultConfiguration(before);
    });
    LocalService& plain = env().service();
    auto redirect = [](const QString& to) {
        ScriptedAnswer answer = ScriptedAnswer::text({}, "text/plain", 302);
        answer.headers.append({"Location", to.toUtf8()});
        return answer;
    };
    const auto landing = ScriptedAnswer::json(QVariantMap{{"ok", true}});
    // Both services answer at this path. A redirect that was wrongly followed would then succeed
    // and be counted, instead of failing for some other reason and looking like a refusal.
    for (LocalService* service : {&secure, &plain})
        service->route(QStringLiteral("GET"), QStringLiteral("/landing"), [landing](const RecordedRequest&, ServiceState&) { return landing; });

    // "from" is the service that sends the redirect to "to". In the second case host and port stay
    // those of the secure service and just the scheme changes, so a check that compared hosts
    // alone would let it through.
    struct Case
    {
        const char* name;
        LocalService* from;
        QString to;
        bool followed;
    };
    const Case cases[] = {
        {"https to http", &secure, plain.baseUrl() + QStringLiteral("/landing"), false},
        {"https to http on its own host name", &secure,
         QStringLiteral("http://127.0.0.1:%1/landing").arg(secure.port()), false},
        {"https to https", &secure, QStringLiteral("/landing"), true},
        {"http to https", &plain, secure.baseUrl() + QStringLiteral("/landing"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        secure.clearLog();
        plain.clearLog();
        c.from->script(QStringLiteral("GET"), QStringLiteral("/moved"), redirect(c.to));
        HttpRequest request(QStringLiteral("GET"), c.from->baseUrl() + QStringLiteral("/moved"));
        request.setHeaderField(QStringLiteral("Authorization"), QStringLiteral("Bearer secret"));
        const HttpResponse response = run(request);
        // The two logs are added up because the landing page may be reached on either service: a
        // followed redirect gives 1 in total, a refused one 0.
        const int landed = secure.count(QStringLiteral("GET"), QStringLiteral("/landing"))
                           + plain.count(QStringLiteral("GET"), QStringLiteral("/landing"));
        if (c.followed) {
            EXPECT_FALSE(response.error.has_value());
            EXPECT_EQ(landed, 1);
        } else {
            EXPECT_EQ(transportCode(response), HttpError::SecureConnectionRequired);
            EXPECT_EQ(landed, 0) << "nothing is sent to the plain address";
        }
    }
}

TEST_F(HttpClientTest, UploadProgressReachesTheWholeBody)
{
    // 1 << 20 is 1,048,576 bytes, a body large enough that it need not go out in one piece.
    const QByteArray body(1 << 20, 'x');
    HttpRequest request(QStringLiteral("POST"), url(QStringLiteral("/upload")));
    request.setBody(body, QStringLiteral("application/octet-stream"));
    // The handler may be called on another thread than the test's, so the list is changed and read
    // under this lock.
    std::mutex mutex;
    QList<QPair<qint64, qint64>> reports;
    request.setUploadProgressHandler([&](qint64 sent, qint64 total) {
        std::lock_guard guard(mutex);
        reports.append({sent, total});
    });
    run(request);
    // Taken after run() has returned. Held during the request, it would block the handler. The
    // last report must show the full size both as sent and as total.
    std::lock_guard guard(mutex);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().first, body.size());
    EXPECT_EQ(reports.last().second, body.size());
    EXPECT_EQ(env().service().requests().value(0).body.size(), body.size());
}

TEST_F(HttpClientTest, AnAnswerNeverWaitsBehindAnotherAnswersCompletion)
{
    // The first completion asks for a second answer and holds its thread until
    // that one has been delivered: with completions on the network's own thread
    // the second request would never even go out.
    env().service().script(QStringLiteral("GET"), QStringLiteral("/second"),
                           ScriptedAnswer::json(QVariantMap{{QStringLiteral("n"), 2}}));
    const QString second = url(QStringLiteral("/second"));
    // The inner completion fulfils the promise, and the outer one waits on the future made from
    // it. The test reads the same future once more at the end to check the value.
    std::promise<QVariant> secondArrived;
    std::shared_future<QVariant> secondSeen = secondArrived.get_future().share();
    std::atomic<bool> firstSawSecond{false};
    ResponseCatcher first;
    // The catcher's completion is called by hand from inside the lambda below, after the wait. The
    // first request therefore counts as done only when the outcome of that wait is known.
    const auto firstDone = first.completion();
    HttpClient::shared().execute(
        HttpRequest(QStringLiteral("GET"), url(QStringLiteral("/first"))), [&](const HttpResponse& response) {
            HttpClient::shared().execute(HttpRequest(QStringLiteral("GET"), second),
                                         [&](const HttpResponse& answer) {
                                             // Parsed where the completion runs.
                                             secondArrived.set_value(answer.parsed);
                                         });
            firstSawSecond = secondSeen.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
            firstDone(response);
        });
    // This limit is longer than the 30 seconds the completion may wait. If the second answer never
    // comes, the completion still finishes first and the failure shows in firstSawSecond.
    ASSERT_TRUE(waitFor([&] { return first.done(); }, 60000));
    EXPECT_TRUE(firstSawSecond);
    EXPECT_TRUE(first.ranOnClientThread());
    EXPECT_EQ(secondSeen.get(), QVariant(QVariantMap{{QStringLiteral("n"), 2}}));
}

TEST_F(HttpClientTest, OriginComparison)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool same;
    };
    // Host names compare without regard to case, and a missing port counts as the scheme's
    // default, so 443 equals none for https. Scheme, subdomain and port each make a difference on
    // their own. Text without a host has no origin and does not even match itself.
    const Case cases[] = {
        {"https://Example.com/a", "https://example.com:443/b", true},
        {"https://example.com/", "http://example.com/", false},
        {"https://example.com/", "https://www.example.com/", false},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8081/", false},
        {"no host", "no host", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HttpClient::isSameOrigin(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.same) << c.a << " " << c.b;
}

TEST_F(HttpClientTest, DownloadsStreamIntoTheirFileOnlyWhenComplete)
{
    LocalService& service = env().service();
    const QString path = env().tempFolder() + QStringLiteral("/photo.jpg");
    // Puts known bytes in place before a download, so that a check can tell a replaced file from
    // an untouched one.
    auto writeOld = [&] {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    };
    // The marker keeps a file that cannot be opened apart from an empty one, which would also read
    // as no bytes.
    auto fileBytes = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    // A limit of 0 means none: the 3 MiB image below passes with it.
    auto download = [&](const QString& at, qint64 limit = 0) {
        HttpRequest request(QStringLiteral("GET"), url(at));
        request.setDownloadPath(path);
        request.setMaximumBodySize(limit);
        return run(request);
    };

    // A redirect's own body never reaches the file; the answer's body does, not in memory.
    const QByteArray image(3 << 20, 'j');
    ScriptedAnswer moved = ScriptedAnswer::text("moved", "text/plain", 302);
    moved.headers.append({QByteArray("Location"), QByteArray("/files/photo.jpg")});
    service.script(QStringLiteral("GET"), QStringLiteral("/old/photo.jpg"), moved);
    service.script(QStringLiteral("GET"), QStringLiteral("/files/photo.jpg"), ScriptedAnswer::text(image, "image/jpeg"));
    writeOld();
    const HttpResponse saved = download(QStringLiteral("/old/photo.jpg"));
    EXPECT_FALSE(saved.error.has_value());
    // With a download path the body goes to the file and "data" stays empty, so a large file is
    // not held in the response too.
    EXPECT_TRUE(saved.data.isEmpty());
    EXPECT_EQ(fileBytes(), image);

    // A failed status, a dropped connection or a body over the limit leave the old file.
    struct Case
    {
        ScriptedAnswer answer;
        qint64 limit;
        int transport; // 0 for a status error
    };
    // The first case fails by its status, the second before any answer, and the third on a status
    // of 200 whose body is too long.
    const Case cases[] = {
        {ScriptedAnswer::text("gone", "text/plain", 404), 0, 0},
        {ScriptedAnswer::dropped(), 0, HttpError::NetworkConnectionLost},
        {ScriptedAnswer::text(image, "image/jpeg"), 1 << 20, HttpError::DataLengthExceedsMaximum},
    };
    for (const Case& c : cases) {
        writeOld();
        service.script(QStringLiteral("GET"), QStringLiteral("/files/photo.jpg"), c.answer);
        const HttpResponse failed = download(QStringLiteral("/files/photo.jpg"), c.limit);
        ASSERT_TRUE(failed.error.has_value());
        // The body of a failed status is kept in "data" instead of the file, so the server's
        // message is not lost and does not overwrite the picture.
        if (c.transport)
            EXPECT_EQ(transportCode(failed), c.transport);
        else
            EXPECT_EQ(failed.data, QByteArray("gone"));
        EXPECT_EQ(fileBytes(), QByteArray("old"));
        EXPECT_EQ(QDir(env().tempFolder()).entryList(QDir::Files), QStringList{QStringLiteral("photo.jpg")})
            << "no partial file is left behind";
    }

    // A body within the limit, and an ordinary request with a limit, pass.
    service.script(QStringLiteral("GET"), QStringLiteral("/files/photo.jpg"), ScriptedAnswer::text("small", "image/jpeg"));
    EXPECT_FALSE(download(QStringLiteral("/files/photo.jpg"), 1 << 20).error.has_value());
    EXPECT_EQ(fileBytes(), QByteArray("small"));
    service.script(QStringLiteral("GET"), QStringLiteral("/big"), ScriptedAnswer::text(image, "text/plain"));
    // Without a download path the limit applies to the body gathered in memory: 3,145,728 bytes
    // against 1024.
    HttpRequest limited(QStringLiteral("GET"), url(QStringLiteral("/big")));
    limited.setMaximumBodySize(1024);
    EXPECT_EQ(transportCode(run(limited)), HttpError::DataLengthExceedsMaximum);
}

TEST_F(HttpClientTest, AFileBodyGoesOutFromDiskByteForByte)
{
    LocalService& service = env().service();
    // Every byte value, over several of the pieces the network reads at a time.
    QByteArray content;
    // The length is 3,145,745 bytes, the 17 extra keeping it off a round block size. The term i /
    // 251 shifts the pattern as it goes on: byte 0 is 0, but byte 256 is 1, where i * 131 alone
    // would give 0 again. Pieces that were swapped, repeated or left out would therefore show in
    // the comparison.
    for (int i = 0; i < (3 << 20) + 17; ++i)
        content.append(char((i * 131 + i / 251) & 0xff));
    const QString path = env().tempFolder() + QStringLiteral("/movie.mov");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // The file has to be flushed and closed first, since the request reads it from disk by its
    // path.
    file.close();
    // Head and tail are the multipart text around the file. The "b" in both is the boundary named
    // in the content type below.
    const QByteArray head("--b\r\nContent-Disposition: form-data; name=\"file\"\r\n\r\n");
    const QByteArray tail("\r\n--b--\r\n");

    struct Case
    {
        const char* name;
        QByteArray head;
        QByteArray tail;
        QString via; // a 307 answer sends the body again to its "Location"
    };
    // The three cases differ in what surrounds the file and in how often it is sent. With a
    // redirect the client has to start again from the first byte of head and file; going on from
    // where the first sending stopped would give a short or empty body.
    const Case cases[] = {
        {"head, file and tail", head, tail, {}},
        {"the file alone", {}, {}, {}},
        {"sent again after a redirect", head, tail, QStringLiteral("/moved")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.clearLog();
        QString at = QStringLiteral("/upload");
        if (!c.via.isEmpty()) {
            // Unlike the 303 in the redirect test, a 307 keeps both the method and the body, so a
            // PUT is expected at the new address.
            ScriptedAnswer moved = ScriptedAnswer::text({}, "text/plain", 307);
            moved.headers.append({QByteArray("Location"), QByteArray("/upload")});
            service.script(QStringLiteral("PUT"), c.via, moved);
            at = c.via;
        }
        HttpRequest request(QStringLiteral("PUT"), url(at));
        request.setBodyFile(path, c.head, c.tail, QStringLiteral("multipart/form-data; boundary=b"));
        std::mutex mutex;
        qint64 reported = 0;
        // Each report replaces the one before. After a redirect the final value must be the size
        // of one complete body, not the sum of both sendings.
        request.setUploadProgressHandler([&](qint64 sent, qint64) {
            std::lock_guard guard(mutex);
            reported = sent;
        });
        run(request);
        const auto logged = service.requests(QStringLiteral("PUT"), QStringLiteral("/upload"));
        ASSERT_EQ(logged.size(), 1);
        const QByteArray expected = c.head + content + c.tail;
        // The length is announced from the sizes of head, file and tail together: the file's
        // 3,145,745 bytes plus the two texts around it.
        EXPECT_EQ(logged[0].header("content-length"), QByteArray::number(expected.size()));
        EXPECT_EQ(logged[0].header("content-type"), QByteArray("multipart/form-data; boundary=b"));
        // Compared inside EXPECT_TRUE so that a failure prints the short message and not two
        // bodies of three megabytes.
        EXPECT_TRUE(logged[0].body == expected) << "bytes differ from the file's";
        std::lock_guard guard(mutex);
        EXPECT_EQ(reported, expected.size());
    }

    // A file that cannot be read fails the request, and nothing is sent.
    service.clearLog();
    HttpRequest missing(QStringLiteral("POST"), url(QStringLiteral("/upload")));
    missing.setBodyFile(env().tempFolder() + QStringLiteral("/gone.mov"), head, tail, QStringLiteral("video/quicktime"));
    const HttpResponse failed = run(missing);
    EXPECT_EQ(transportCode(failed), HttpError::NoPermissionsToReadFile);
    // The description names the file, so a message shown to the user can say which one could not
    // be read.
    EXPECT_TRUE(failed.error->underlying->description.contains(QStringLiteral("gone.mov")));
    EXPECT_TRUE(service.requests().isEmpty());
}

namespace {

// Whether a thread of this process carries the HTTP client's network thread's name.
bool networkThreadRuns()
{
    // On Linux this folder has one entry for each thread of the process, and "comm" in it holds
    // the thread's name, at most 15 characters, which "HttpClient" fits. getline() drops the line
    // break before the comparison. A thread that ends during the walk leaves a file that cannot be
    // read, and it is passed over.
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "HttpClient")
            return true;
    }
    return false;
}

} // namespace

// The shared client ends with the application object, before the static objects
// destroyed after main() (its network thread running among them crashed the
// process now and then as it ended): a transfer still on its way completes as
// cancelled, the network thread is gone, and a request made later completes as
// cancelled without being sent. The application object goes in a child process
// of its own; each failed check exits with a code of its own.
TEST(HttpClientExitTest, TheNetworkThreadEndsWithTheApplication)
{
    // In this style the child starts the test program afresh and runs just this test up to the
    // statement, instead of going on from a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The order matters. The server must see the connection before the application object is
    // deleted, or there would be no transfer under way to cancel. The thread is looked for after
    // that, and the late request comes last. Its completion is awaited through a future, as no
    // application object is left to process events. The failed checks leave through _Exit(), which
    // skips static destruction; the good end uses exit(), which runs it, so a crash there changes
    // the exit status and fails the test.
    EXPECT_EXIT(
        {
            // Takes the connection and never answers.
            QTcpServer silent;
            if (!silent.listen(QHostAddress::LocalHost))
                std::_Exit(2);
            const QString address = QStringLiteral("http://127.0.0.1:%1/slow").arg(silent.serverPort());
            const auto cancelled = [](const HttpResponse& response) {
                // Cancelled means that no answer was received and that the underlying code says
                // so; another transport failure, such as a lost connection, does not count.
                return !response.hasResponse && response.error && response.error->underlying
                       && response.error->underlying->code == HttpError::Cancelled;
            };
            ResponseCatcher inFlight;
            HttpClient::shared().execute(HttpRequest(QStringLiteral("GET"), address), inFlight.completion());
            if (!silent.waitForNewConnection(30000))
                std::_Exit(3);

            delete QCoreApplication::instance();
            if (inFlight.calls() != 1 || !cancelled(inFlight.response()))
                std::_Exit(4);
            if (networkThreadRuns())
                std::_Exit(5);

            std::promise<HttpResponse> answered;
            std::future<HttpResponse> late = answered.get_future();
            HttpClient::shared().execute(
                HttpRequest(QStringLiteral("GET"), address),
                [&answered](const HttpResponse& response) { answered.set_value(response); });
            if (late.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
                std::_Exit(6);
            if (!cancelled(late.get()))
                std::_Exit(7);
            // Nothing left to wait for, and no thread to wait on.
            HttpClient::clearSharedConnectionCache();
            if (silent.waitForNewConnection(0))
                std::_Exit(8);
            // What static destruction does to the client runs too.
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
