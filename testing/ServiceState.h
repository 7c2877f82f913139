#pragma once

#include <functional>
#include <mutex>

#include <QList>
#include <QMap>
#include <QPair>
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
    // The distributed work's queued jobs by username ("id", "url", "content_text",
    // "_quillby" {"prompt"}), handed out until reported, and the reports in order.
    QMap<QString, QList<QVariantMap>> queuedWork;
    QList<QVariantMap> finishedWork;
    // Books, by username: shelves ("id", "title", "_quillby" {"type"}) and reading
    // goals ("id", "title", "content_text", "_quillby" {"goal_year", "goal_value",
    // "goal_progress"}); each shelf's books by shelf id ("id", "title", "image",
    // "authors", "_quillby" {"isbn"}); the catalogue "/books/search" looks in.
    QMap<QString, QList<QVariantMap>> bookshelves;
    QMap<qint64, QList<QVariantMap>> shelfBooks;
    QMap<QString, QList<QVariantMap>> readingGoals;
    QList<QVariantMap> bookCatalogue;
    qint64 nextBookID = 9001;
    // Covers: how long each takes to send, how many are being sent now and the most at once.
    int coverDelayMs = 0;
    int coversServing = 0;
    int mostCoversAtOnce = 0;
    // Posts of the timeline pages, newest first: "id", "username", "name", "content_html", "date".
    QList<QVariantMap> timelinePosts;
    // What a profile shows besides its posts, by username: "name", "bio", "url".
    QMap<QString, QVariantMap> profiles;
    // "/users/report" requests: the reporting account, then the reported user.
    QList<QPair<QString, QString>> reports;
    // The Discover topics in the service's order: "name", "title", "emoji", "is_featured".
    QList<QVariantMap> emojiTopics;
    // Replies the accounts wrote, newest first: "id", "username", "content_text",
    // "url", "date_published".
    QList<QVariantMap> replies;
    // Signed-in page sessions: the session cookie -> "token", "fontsize", "darkmode".
    QMap<QString, QVariantMap> hybridSessions;
    // Keys that "/posts/check" adds to its answer: "is_publishing", "is_processing",
    // "publishing_progress", "publishing_status", "check_seconds".
    QVariantMap publishingStatus;
    // The blog that Micropub's "source" queries list, in the service's order: media
    // items as the media endpoint lists them ("url", "published", "width", "height",
    // "alt", "quillby-ai", "poster", "cdn" {"small", "medium"}; see testing/UploadsLibrary.h)
    // and post items ("type", "properties").
    QList<QVariantMap> blogUploads;
    // The service's AI describing uploaded photos: an upload without "alt" gets
    // `generatedDescription` (and "quillby-ai") once it has been listed this many
    // times; 0 describes nothing.
    int listingsBeforeDescribed = 0;
    QString generatedDescription;
    QMap<QString, int> listingsOfUndescribed;
    // The blog's photo collections: "url", "name" and "photos" (the URLs of its uploads).
    QList<QVariantMap> blogCollections;
    QList<QVariantMap> blogPosts;
    // The blog's pages, listed by "source" queries of the channel "pages" and made by
    // Micropub creations in that channel.
    QList<QVariantMap> blogPages;
    // Movies: the discover list (JSON Feed items) and the catalogue searched, whose
    // titles carry "tmdb_id", "title", "url", "image", "year", "director" and, for a
    // show, "seasons" ("season_number", "title", "url", "image", "year", "episodes").
    QList<QVariantMap> movieDiscover;
    QList<QVariantMap> movieCatalogue;
    // By username: the months of "/books/calendar" ("year", "month", "books"...).
    QMap<QString, QVariantList> readingCalendar;
    // The blog's files by path ("/uploads/2024/photo.jpg"), served by the host that stands for the blog.
    QMap<QString, QByteArray> blogFiles;
    // Videos sent in pieces to "/micropub/media/append", by "file_id".
    QMap<QString, QByteArray> videoPieces;
    // Videos finished but still processing: the listing items they become, and how
    // many more "/posts/check" answers say "is_processing" before they are listed.
    QList<QVariantMap> processingVideos;
    int videoChecksBeforeProcessed = 1;
    int videoChecksLeft = 0;
    // Each account's notebooks, in order: "id", "title", "_quillby" {"colors" {"light", "dark"}}.
    QMap<QString, QList<QVariantMap>> notebooks;
    // Each notebook's notes as the notes feed lists them, the latest change first:
    // "id", "content_text", "date_published", "date_modified" and "_quillby" with
    // "is_encrypted", "is_shared", "shared_url", "attached_book_isbn", "attached_book_title".
    QMap<qint64, QList<QVariantMap>> notes;
    // Notebooks whose notes the service refuses to share (403 with an "error").
    QSet<qint64> notebooksRefusingShares;
    qint64 nextNotebookID = 1;
    qint64 nextNoteID = 1;
    // Each note's earlier versions, oldest first: "id", "content_text", "date_published".
    QMap<qint64, QList<QVariantMap>> noteVersions;
    qint64 nextVersionID = 1;
    // Dictated notes being transcribed, per account: "id", "status", "text", "error",
    // and the polls still answered "processing" ("_polls_left").
    QMap<QString, QList<QVariantMap>> audioTasks;
    // What the next uploads become: answered "processing" this many times, then
    // "completed" with the transcript.
    int audioPollsBeforeDone = 2;
    QString audioTranscript = QStringLiteral("A note dictated to Quillby.");
    // The recordings uploaded, in order.
    QList<QByteArray> audioUploads;
    // Called, with the lock held, after a request changed a note (the demo keeps its notes).
    std::function<void()> notesDidChange;
    // username -> the blog's publishing log, newest first: "date" (RFC 3339),
    // "message", "is_error"; "/users/logs/errors" lists the entries marked "is_error".
    QMap<QString, QList<QVariantMap>> publishingLogs;
    // The demo: a published post is "publishing" for this many "/posts/check"
    // answers (none when 0), written to its account's log when it starts and ends.
    int publishingChecksPerPost = 0;
    int publishingChecksLeft = 0;
    QString publishingAccount;
    // username -> the "destination" list of its Micropub configuration, as sent;
    // an account without one lists its "default_site" alone.
    QMap<QString, QVariantList> destinations;
    // username -> the "syndicate-to" list of its Micropub configuration ({"uid",
    // "name"}); the answer has none for an account without one.
    QMap<QString, QVariantList> syndicationTargets;
    // username -> the category names that "q=category" lists, whatever the destination.
    QMap<QString, QStringList> categories;
    // username -> the ids of its categories by name, given when a category is first listed or made.
    QMap<QString, QMap<QString, qint64>> categoryUIDs;
    qint64 nextCategoryID = 1;
    // username -> the avatar served at "/<username>/avatar.jpg" ("type", "data");
    // an account without one gets a generated picture.
    QMap<QString, QVariantMap> avatars;
    // Not kept any more: "/pages/autosave" writes drafts of the blog (blogPosts).
    QMap<QString, QMap<qint64, QVariantMap>> autosavedDrafts;
    // Ids of what the service makes besides the blog's posts (timeline posts, replies).
    qint64 nextDraftID = 501;
    // username + summarize path -> "summary" and "polls" (empty answers left before it shows).
    QMap<QString, QVariantMap> summaries;
    int summaryPollsBeforeReady = 1;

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

    // Users the service knows: the accounts, the authors of posts and the
    // profiles. Called with the lock held.
    bool isKnownUser(const QString& username) const
    {
        if (username.isEmpty())
            return false;
        if (profiles.contains(username))
            return true;
        for (const QVariantMap& post : timelinePosts)
            if (post.value(QStringLiteral("username")).toString() == username)
                return true;
        for (const QVariantMap& account : accountsByToken)
            if (account.value(QStringLiteral("username")).toString() == username)
                return true;
        return false;
    }
};
