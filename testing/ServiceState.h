#pragma once

#include <mutex>

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// What the local service knows, shared by its routes. Routes take the lock
// while they read or change it.
struct ServiceState
{
    std::mutex mutex;
    // token -> the account's verification answer ("username", "full_name", "has_site", ...)
    QMap<QString, QVariantMap> accountsByToken;
    // username -> the usernames that account follows
    QMap<QString, QStringList> following;
    // usernames whose bookmarks show summaries
    QSet<QString> showingBookmarkSummaries;
    // By username, newest first: bookmarks ("id" number, "title", "url", "content_html",
    // "tags": one text separated by commas), highlights (the items of
    // "/posts/bookmarks/highlights") and saved links (the items of "/posts/bookmarks/links").
    QMap<QString, QList<QVariantMap>> bookmarks;
    QMap<QString, QList<QVariantMap>> highlights;
    QMap<QString, QList<QVariantMap>> savedLinks;
    // Posts of the timeline pages, newest first: "id", "username", "name", "content_html", "date".
    QList<QVariantMap> timelinePosts;
    // Signed-in page sessions: the session cookie -> "token", "fontsize", "darkmode".
    QMap<QString, QVariantMap> hybridSessions;
    // Keys that "/posts/check" adds to its answer: "is_publishing", "is_processing",
    // "publishing_progress", "publishing_status", "check_seconds".
    QVariantMap publishingStatus;
    // The blog that Micropub's "source" queries list, in the service's order: media
    // items ("url", "published", "width", "height") and post items ("type", "properties").
    QList<QVariantMap> blogUploads;
    QList<QVariantMap> blogPosts;
    // The blog's files by path ("/uploads/2024/photo.jpg"), served by the host that stands for the blog.
    QMap<QString, QByteArray> blogFiles;

    void addAccount(const QString& token, const QVariantMap& info)
    {
        std::lock_guard guard(mutex);
        accountsByToken.insert(token, info);
    }

    // The username of the account whose token is `token`; empty when none is.
    // Called with the lock held.
    QString usernameForToken(const QString& token) const
    {
        return accountsByToken.value(token).value(QStringLiteral("username")).toString();
    }
};
