/*
 * Sorts a media file by the extension in its URL, builds the HTML that fits that kind, and fills
 * in a video's missing size from its poster. The kind tests share extension(), which works on what
 * filename() cuts from the URL. ensureDimensions() downloads the poster, measures it with
 * posterSizeFromResponse() and stores the result on the main thread, so htmlTag() can include a
 * fetched size only once the completion has run.
 */
#include "shell/records/KRUpload.h"

#include <QUrl>

#include "platform/Dispatch.h"
#include "platform/HttpClient.h"
#include "platform/HttpRequest.h"
#include "platform/HttpResponse.h"

namespace {

// Posters are pictures: anything much larger is not one.
constexpr qint64 kMaximumPosterBytes = 32 * 1024 * 1024;

QString attribute(const QString& value)
{
    return value.toHtmlEscaped();
}

bool isWebAddress(const QString& text)
{
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

KRUpload::KRUpload(const QString& url) : m_url(url) {}

QString KRUpload::filename() const
{
    // Without a "/" lastIndexOf() gives -1, so the cut starts at 0 and the whole URL is the name.
    return m_url.mid(m_url.lastIndexOf(QLatin1Char('/')) + 1);
}

QString KRUpload::extension() const
{
    const QString name = filename();
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    // "clip.MOV" gives "mov". A query stays attached: "a.jpg?x=1" gives "jpg?x=1", which matches
    // no kind and ends as a plain link in htmlTag().
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

bool KRUpload::isPhoto() const
{
    static const QStringList kinds{"jpg", "jpeg", "png", "gif", "webp"};
    return kinds.contains(extension());
}

bool KRUpload::isVideo() const
{
    static const QStringList kinds{"mov", "m4v", "mp4", "m3u8"};
    return kinds.contains(extension());
}

bool KRUpload::isAudio() const
{
    static const QStringList kinds{"mp3", "m4a"};
    return kinds.contains(extension());
}

void KRUpload::ensureDimensions(std::function<void()> completion)
{
    // Nothing to fetch when the file is no video, both sizes are known or the poster has no usable
    // address; the completion is still queued.
    if (!isVideo() || (m_width > 0 && m_height > 0) || !isWebAddress(m_posterURL)) {
        Dispatch::main(std::move(completion));
        return;
    }
    // A plain GET, around the service client: no token goes to the poster's host.
    HttpRequest request(QStringLiteral("GET"), m_posterURL);
    request.setMaximumBodySize(kMaximumPosterBytes);
    request.setUsesCookies(false);
    HttpClient::shared().execute(request, [this, completion = std::move(completion)](const HttpResponse& response) {
        // Decoded here, off the main thread; the record itself changes on the main thread.
        const QSize size = posterSizeFromResponse(response);
        Dispatch::main([this, size, completion] {
            // A failed download or an unreadable picture gives an empty size: the old values stay
            // and the completion runs all the same.
            if (!size.isEmpty()) {
                m_width = size.width();
                m_height = size.height();
            }
            completion();
        });
    });
}

QSize KRUpload::posterSizeFromResponse(const HttpResponse& response)
{
    if (!response.succeeded())
        return {};
    // An image the client has already decoded is used first; the raw bytes are decoded only when
    // there is none.
    QImage image = response.parsed.value<QImage>();
    if (image.isNull() && !response.data.isEmpty())
        image = QImage::fromData(response.data);
    // The pixel size, whatever density the picture was saved for.
    return image.isNull() ? QSize() : image.size();
}

QString KRUpload::htmlTag() const
{
    // One known side is not enough. 640 by 360 gives ` width="640" height="360"`, with a leading
    // space because it follows another attribute directly.
    const QString size = m_width > 0 && m_height > 0
                             ? QStringLiteral(" width=\"%1\" height=\"%2\"").arg(m_width).arg(m_height)
                             : QString();
    const QString src = attribute(m_url);
    if (isVideo()) {
        const QString poster =
            m_posterURL.isEmpty() ? QString() : QStringLiteral(" poster=\"%1\"").arg(attribute(m_posterURL));
        // All values go into one arg() call, which replaces in a single pass. Chained calls would
        // take the "%20" of an encoded URL for a placeholder.
        return QStringLiteral("<video src=\"%1\"%2%3 controls=\"controls\" playsinline=\"playsinline\" "
                              "preload=\"metadata\"></video>")
            .arg(src, poster, size);
    }
    if (isAudio())
        return QStringLiteral("<audio src=\"%1\" controls=\"controls\" preload=\"metadata\"></audio>").arg(src);
    if (isPhoto()) {
        // Quotes go before the empty check, so a text made only of quotes yields a tag without
        // alt.
        QString alt = m_alt;
        alt.remove(QLatin1Char('"'));
        return alt.isEmpty() ? QStringLiteral("<img src=\"%1\">").arg(src)
                             : QStringLiteral("<img src=\"%1\" alt=\"%2\">").arg(src, attribute(alt));
    }
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(src, filename().toHtmlEscaped());
}
