/*
 * Takes links and opened files apart and calls the matching method of the given KRUrlTarget.
 * openURLs() sends file links to the archive check and the other links to handleURLs(), which
 * routes the first; route() then splits it with parse() and chooses by host. The class keeps no
 * changing state, and links that cannot be used are dropped without telling the caller.
 */
#include "shell/app/KRUrlRouter.h"

#include <algorithm>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

#include "shell/helpers/KRLinkQuery.h"
#include "shell/seams/KRUrlTarget.h"

Q_LOGGING_CATEGORY(lcUrlRouter, "quillby.url")

const QString KRUrlRouter::kScheme = QStringLiteral("quillby");

namespace {

bool isFileURL(const QString& url)
{
    return url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

} // namespace

std::optional<KRUrlRouter::Parts> KRUrlRouter::parse(const QString& url)
{
    const QString prefix = kScheme + QStringLiteral("://");
    if (!url.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    // Read in place: a long query (a post's whole text) is not copied here.
    QStringView rest = QStringView(url).mid(prefix.size());
    // Found by hand: a pattern does not match text that is not valid UTF-16.
    const auto end = std::find_if(rest.cbegin(), rest.cend(),
                                  [](QChar c) { return c == QLatin1Char('?') || c == QLatin1Char('#'); });
    // From "open/12?x=1" this leaves "open/12", giving the host "open" and the path "/12".
    rest.truncate(end - rest.cbegin());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    Parts parts;
    parts.host = (slash >= 0 ? rest.left(slash) : rest).toString();
    parts.path = slash >= 0 ? KRLinkQuery::percentDecoded(rest.mid(slash).toString()) : QString();
    return parts;
}

std::optional<QString> KRUrlRouter::queryArgument(const QString& url, const QString& name)
{
    return KRLinkQuery::queryArgument(url, name);
}

std::optional<QString> KRUrlRouter::pathID(const QString& path)
{
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // The path from parse() is already decoded, so "/a%2Fb" counts as two segments and is refused.
    if (segments.size() > 1)
        return std::nullopt;
    return segments.isEmpty() ? QString() : segments.first();
}

void KRUrlRouter::openURLs(const QStringList& urls, KRUrlSource source, KRUrlTarget& target)
{
    QStringList links;
    for (const QString& url : urls) {
        // Each archive among the file links is opened; files of other kinds are passed over.
        if (isFileURL(url))
            openBlogArchiveAtPath(QUrl(url).toLocalFile(), target);
        else
            links << url;
    }
    if (!links.isEmpty())
        handleURLs(links, source, target);
}

void KRUrlRouter::handleURLs(const QStringList& urls, KRUrlSource source, KRUrlTarget& target)
{
    if (!urls.isEmpty())
        route(urls.first(), source, target);
}

void KRUrlRouter::route(const QString& url, KRUrlSource source, KRUrlTarget& target)
{
    const auto parts = parse(url);
    if (!parts) {
        qCInfo(lcUrlRouter) << "Ignoring a link that is not an application link";
        return;
    }
    const QString& host = parts->host;
    const auto id = pathID(parts->path);
    // Hosts whose argument is the path's one segment.
    const auto withID = [&](auto&& open) {
        // A missing segment passes as an empty id; only several segments stop the call.
        if (!id) {
            qCInfo(lcUrlRouter) << "Ignoring a" << host << "link whose path has several segments";
            return;
        }
        open(*id);
    };

    // Hosts are compared with case, unlike the scheme: "Open" matches no branch and does nothing.
    if (host == QLatin1String("open")) {
        withID([&](const QString& postID) { target.showConversationWithPostID(postID); });
    } else if (host == QLatin1String("photo")) {
        // pathID() is not used, since a photo's address has slashes of its own. mid(1) drops the
        // leading one, and an address with a "?" has to carry it as "%3F", because parse() cuts
        // there.
        const QString photoURL = parts->path.mid(1);
        if (!photoURL.isEmpty())
            target.showPhotoWithURL(photoURL, QString(), false);
    } else if (host == QLatin1String("user")) {
        withID([&](const QString& username) { target.showProfileWithUsername(username); });
    } else if (host == QLatin1String("conversation")) {
        // Recognised, and does nothing.
    } else if (host == QLatin1String("signin") || host == QLatin1String("micropub")) {
        // Checked before either command runs; the message names the host and leaves the rest of
        // the link out of the log.
        if (source != KRUrlSource::System) {
            qCWarning(lcUrlRouter) << "Ignoring a" << host << "link that did not come from the system";
            return;
        }
        if (host == QLatin1String("signin"))
            withID([&](const QString& token) { target.verifyAppToken(token); });
        else
            target.showMicropubWithURL(url);
    } else if (host == QLatin1String("post")) {
        // A link without the argument still reaches the target, with an empty text.
        target.showPostWithText(queryArgument(url, QStringLiteral("text")).value_or(QString()));
    } else if (host == QLatin1String("reply")) {
        withID([&](const QString& postID) {
            // The author is read from the page in front, which answers later.
            target.usernameOfPostID(postID, [&target, postID](const QString& username) {
                // `target` is held by reference, so it has to outlive the wait for the answer.
                target.showReplyWithPostID(postID, username);
            });
        });
    } else if (host == QLatin1String("bookmark")) {
        target.showNewBookmarkWithURL(queryArgument(url, QStringLiteral("url")).value_or(QString()));
    } else if (host == QLatin1String("tag")) {
        withID([&](const QString& bookmarkID) { target.editTagsWithBookmarkID(bookmarkID); });
    }
}

bool KRUrlRouter::openBlogArchiveAtPath(const QString& path, KRUrlTarget& target)
{
    // suffix() is what follows the last dot: "site.backup.ZIP" gives "zip" and is accepted.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext != QLatin1String("bar") && ext != QLatin1String("zip"))
        return false;
    target.openBlogArchiveAtPath(path);
    return true;
}

bool KRUrlRouter::openFiles(const QStringList& paths, KRUrlTarget& target)
{
    for (const QString& path : paths) {
        if (openBlogArchiveAtPath(path, target))
            return true;
    }
    return false;
}
