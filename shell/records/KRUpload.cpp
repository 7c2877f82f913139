#include "shell/records/KRUpload.h"

#include <QUrl>

#include "platform/Dispatch.h"

namespace {

QString attribute(const QString& value)
{
    return value.toHtmlEscaped();
}

} // namespace

KRUpload::KRUpload(const QString& url) : m_url(url) {}

QString KRUpload::filename() const
{
    return QUrl(m_url).fileName();
}

QString KRUpload::extension() const
{
    const QString name = filename();
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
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
    Dispatch::main(std::move(completion));
}

QString KRUpload::htmlTag() const
{
    const QString size = m_width > 0 && m_height > 0
                             ? QStringLiteral(" width=\"%1\" height=\"%2\"").arg(m_width).arg(m_height)
                             : QString();
    const QString src = attribute(m_url);
    if (isVideo()) {
        const QString poster =
            m_posterURL.isEmpty() ? QString() : QStringLiteral(" poster=\"%1\"").arg(attribute(m_posterURL));
        return QStringLiteral("<video src=\"%1\"%2%3 controls=\"controls\" playsinline=\"playsinline\" "
                              "preload=\"metadata\"></video>")
            .arg(src, poster, size);
    }
    if (isAudio())
        return QStringLiteral("<audio src=\"%1\" controls=\"controls\" preload=\"metadata\"></audio>")
            .arg(src);
    if (isPhoto()) {
        QString alt = m_alt;
        alt.remove(QLatin1Char('"'));
        return alt.isEmpty() ? QStringLiteral("<img src=\"%1\">").arg(src)
                             : QStringLiteral("<img src=\"%1\" alt=\"%2\">").arg(src, attribute(alt));
    }
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(src, filename().toHtmlEscaped());
}
