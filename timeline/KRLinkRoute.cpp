/*
 * Sorts a clicked link into a target by scheme, then host and path, then file extension. Addresses
 * on the service's host are tried as native views first, and those that match none fall through to
 * the photo and browser rules shared with other hosts.
 */
#include "timeline/KRLinkRoute.h"

#include <QStringList>

namespace {

bool isWebScheme(const QString& scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The text after the last "." of the path's last component, as written.
QString pathExtension(const QString& path)
{
    // Cutting to the last component first keeps a dot in a folder name out: "/a.b/c" has no
    // extension.
    const QString last = path.section(QLatin1Char('/'), -1);
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1);
}

KRLinkRoute route(KRLinkRoute::Target target, const QString& argument = {})
{
    return KRLinkRoute{target, argument};
}

} // namespace

KRLinkRoute KRLinkRoute::forURL(const QUrl& url, const QString& serviceHost)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("quillby"))
        return route(Target::QuillbyURL);

    // QUrl gives the host in lower case, so serviceHost has to be in lower case to match.
    if (isWebScheme(scheme) && !url.host().isEmpty() && url.host() == serviceHost) {
        QString path = url.path(QUrl::FullyDecoded);
        if (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        if (!path.contains(QLatin1String("/account/"))) {
            QStringList pieces = path.split(QLatin1Char('/'));
            // The leading slash makes an empty first piece. "/anna/123/" becomes "anna" and "123",
            // a conversation with argument "123"; a bare "/" leaves no pieces and ends up in the
            // browser.
            pieces.removeFirst();
            const QString first = pieces.value(0);
            // Without this, "/books/12" has two pieces and would be taken for a conversation.
            const bool sendOn = first == QLatin1String("about") || first == QLatin1String("books")
                                || first == QLatin1String("bookmarks");
            if (pieces.size() == 2 && first == QLatin1String("discover"))
                return route(Target::Topic, pieces.at(1));
            if (!sendOn) {
                if (first == QLatin1String("discover"))
                    return route(Target::Discover);
                if (pieces.size() == 2)
                    return route(Target::Conversation, pieces.at(1));
                const QString username = QString(path).remove(QLatin1Char('/'));
                if (!username.isEmpty())
                    return route(Target::Profile, username);
            }
        }
    }

    const QString extension = pathExtension(url.path());
    const bool isPhoto = extension == QLatin1String("jpg") || extension == QLatin1String("png");
    // Only web addresses leave the program: a page must not make it open local
    // files or hand arbitrary schemes to other programs.
    if (isPhoto && isWebScheme(scheme))
        return route(Target::Photo);
    if (isWebScheme(scheme) || scheme == QLatin1String("mailto"))
        return route(Target::Browser);
    return route(Target::Drop);
}
