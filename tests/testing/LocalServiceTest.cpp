/*
 * Talks to the local web service over real HTTP with Qt's own network client and checks what it
 * answers, logs and stores. A test takes the service from env(), may first give it scripted
 * answers, accounts or demo uploads, and then sends requests through the blocking send(). That
 * preparation has to come before the request it should affect. The video test goes further and
 * lets FFmpeg open the bytes that came back, so a right content type alone is not enough to pass.
 */
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "testing/UploadsLibrary.h"
#include "testing/VideoFixtures.h"
#include "tests/support/QuillbyTest.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// The codecs of a movie's streams, as a player finds them; empty when it is no movie.
QList<AVCodecID> codecsOf(const QByteArray& bytes)
{
    // FFmpeg is given a path, so the bytes go to disk first. The folder deletes itself and the
    // file on every return.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("movie"));
    QFile file(path);
    // A short write counts as a failure too: part of a movie could still open and report codecs.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    // Closing flushes QFile's buffer; otherwise FFmpeg might read a file that lacks its last
    // bytes.
    file.close();
    // Starts null so that avformat_open_input allocates the context. When opening fails it leaves
    // nothing to free, so the early return needs no close.
    AVFormatContext* context = nullptr;
    if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return {};
    QList<AVCodecID> codecs;
    // The ids come in stream order, so video as stream 0 and audio as stream 1 give {H264, AAC}.
    // If the streams cannot be read the list stays empty, and the context is still closed.
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        for (unsigned i = 0; i < context->nb_streams; ++i)
            codecs << context->streams[i]->codecpar->codec_id;
    }
    avformat_close_input(&context);
    return codecs;
}

} // namespace

class LocalServiceTest : public QuillbyTest
{
protected:
    struct Reply
    {
        // Stays 0 when no HTTP status arrived, because the missing attribute converts to 0.
        int status = 0;
        QByteArray body;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray type = {};
    };

    // Sends one request and waits in a nested event loop until it has finished. A failure is
    // handed back in `error` and is not a test failure here, so callers can expect one.
    Reply send(const QByteArray& method, const QString& url, const QByteArray& body = {},
               const QByteArray& type = "application/x-www-form-urlencoded", const QByteArray& token = {})
    {
        // A manager of its own for each call means no connection is reused from an earlier one. It
        // also owns the reply, so everything needed is copied into the result before returning.
        QNetworkAccessManager manager;
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, type);
        request.setRawHeader("X-Probe", "yes");
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Token " + token);
        QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
        QEventLoop loop;
        // `finished` is emitted after an error as well, so a dropped connection also ends the
        // wait.
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Reply result{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                     reply->error(), reply->rawHeader("Content-Type")};
        reply->deleteLater();
        return result;
    }
};

TEST_F(LocalServiceTest, ATestReadsItsRequestBackFromTheLog)
{
    LocalService& service = env().service();
    const Reply reply = send("POST", service.baseUrl() + QStringLiteral("/some/path?a=1&b=%C3%A9"), "x=1&y=two+words");
    // An address nobody answers for is still logged, which is what the rest of the test reads.
    EXPECT_EQ(reply.status, 404);

    const auto logged = service.requests(QStringLiteral("POST"), QStringLiteral("/some/path"));
    ASSERT_EQ(logged.size(), 1);
    // The raw query keeps its escapes while queryValue() decodes them: %C3%A9 are the two UTF-8
    // bytes of é. In the same way the body keeps "two+words" and formValue() turns the plus into a
    // space.
    EXPECT_EQ(logged[0].rawQuery, QByteArray("a=1&b=%C3%A9"));
    EXPECT_EQ(logged[0].queryValue(QStringLiteral("b")), QStringLiteral("é"));
    EXPECT_EQ(logged[0].header("x-probe"), QByteArray("yes"));
    EXPECT_EQ(logged[0].body, QByteArray("x=1&y=two+words"));
    EXPECT_EQ(logged[0].formValue(QStringLiteral("y")), QStringLiteral("two words"));
}

TEST_F(LocalServiceTest, ScriptedAnswersComeFirstAndInOrder)
{
    LocalService& service = env().service();
    // Both answers are queued before the first request. Each serves once: the JSON, then the 503,
    // and the third request finds none left and gets the usual 404.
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
    // Comparing whole parsed maps ignores the order of members but fails on an extra one, such as
    // the token.
    EXPECT_EQ(QJsonDocument::fromJson(good.body).toVariant(),
              QVariant(QVariantMap{{QStringLiteral("username"), QStringLiteral("ann")},
                                   {QStringLiteral("gravatar_url"), avatar}}));
    EXPECT_EQ(send("POST", url, "token=other").status, 403);

    // Fetched without a token, and decoded to prove that the body is a picture. A name without an
    // account gets 404.
    const Reply picture = send("GET", avatar);
    EXPECT_EQ(picture.status, 200);
    EXPECT_FALSE(QImage::fromData(picture.body).isNull());
    EXPECT_EQ(send("GET", service.baseUrl() + QStringLiteral("/nobody/avatar.jpg")).status, 404);
}

TEST_F(LocalServiceTest, AnotherHostListensOnItsOwnAddress)
{
    LocalService& other = env().otherHost();
    // The colon ends the prefix, so the address is fixed and the port left open.
    EXPECT_TRUE(other.baseUrl().startsWith(QLatin1String("http://127.0.0.2:")));
    send("GET", other.baseUrl() + QStringLiteral("/x"));
    EXPECT_EQ(other.count(QStringLiteral("GET"), QStringLiteral("/x")), 1);
    EXPECT_EQ(env().service().count(QStringLiteral("GET"), QStringLiteral("/x")), 0);
}

TEST_F(LocalServiceTest, TheDemoVideoAndUploadedVideosArePlayableMovies)
{
    LocalService& service = env().service();
    UploadsLibrary::installDemoUploads(service);
    const Reply demo = send("GET", service.baseUrl() + QStringLiteral("/uploads/2024/waves.mp4"));
    EXPECT_EQ(demo.status, 200);
    EXPECT_EQ(demo.type, QByteArray("video/mp4"));
    EXPECT_EQ(codecsOf(demo.body), (QList<AVCodecID>{AV_CODEC_ID_H264, AV_CODEC_ID_AAC}));

    // A video sent in pieces comes back at its stream's address as the file that was sent.
    service.state().addAccount(QStringLiteral("t0ken"), {{QStringLiteral("username"), QStringLiteral("ann")}});
    VideoFixtures::Movie movie;
    movie.withAudio = true;
    const QByteArray sent = VideoFixtures::movieBytes(movie);
    ASSERT_FALSE(sent.isEmpty());
    // Base64 may contain a plus, which a form body would decode as a space, so the data is
    // percent-encoded first. The file_id ties this piece to the call that finishes the upload.
    EXPECT_EQ(send("POST", service.baseUrl() + QStringLiteral("/micropub/media/append"),
                   "file_id=123456&file_data=" + QUrl::toPercentEncoding(QString::fromLatin1(sent.toBase64())),
                   "application/x-www-form-urlencoded", "t0ken").status, 200);
    EXPECT_EQ(send("POST", service.baseUrl() + QStringLiteral("/micropub/media/finished"),
                   "file_id=123456&file_name=clip.mp4", "application/x-www-form-urlencoded", "t0ken").status, 200);
    QString stream;
    {
        // The block releases the mutex before the next send(); a handler that needs it could not
        // answer while it is held here.
        std::lock_guard guard(service.state().mutex);
        ASSERT_EQ(service.state().processingVideos.size(), 1);
        stream = service.state().processingVideos.first().value(QStringLiteral("url")).toString();
    }
    EXPECT_TRUE(stream.endsWith(QLatin1String("/clip.m3u8"))) << stream.toStdString();
    const Reply played = send("GET", stream);
    EXPECT_EQ(played.status, 200);
    // The address ends in .m3u8, yet the movie itself is served there, with a movie's type.
    EXPECT_EQ(played.type, QByteArray("video/mp4"));
    EXPECT_EQ(played.body, sent);
}
