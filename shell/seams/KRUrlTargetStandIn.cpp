/*
 * Turns each request to open something into one line of text in a list and one log message, and
 * opens nothing. The show, verify, edit and open methods pass an operation word and their
 * arguments to record(), which does both. Looking up a post's author is the exception: it is
 * answered directly and leaves no trace in the list.
 */
#include "shell/seams/KRUrlTargetStandIn.h"

#include <QLoggingCategory>

// Qt's logging rules can silence the messages by this name; the list is filled either way.
Q_LOGGING_CATEGORY(lcStandIn, "quillby.open")

void KRUrlTargetStandIn::record(const QString& operation, const QStringList& arguments)
{
    m_calls << operation + QLatin1Char(':') + arguments.join(QLatin1Char('|'));
    // Only the operation: sign-in links and Micropub callbacks carry secrets.
    qCInfo(lcStandIn) << "Not available yet:" << operation;
}

void KRUrlTargetStandIn::showConversationWithPostID(const QString& postID)
{
    record(QStringLiteral("conversation"), {postID});
}

void KRUrlTargetStandIn::showProfileWithUsername(const QString& username)
{
    record(QStringLiteral("profile"), {username});
}

void KRUrlTargetStandIn::showPhotoWithURL(const QString& url, const QString& altText, bool allowCopy)
{
    // The flag becomes a word so that it fits the text list: url "u", alt text "a" and false are
    // kept as "photo:u|a|nocopy".
    record(QStringLiteral("photo"),
           {url, altText, allowCopy ? QStringLiteral("copy") : QStringLiteral("nocopy")});
}

void KRUrlTargetStandIn::showVideoWithURL(const QString& url)
{
    record(QStringLiteral("video"), {url});
}

void KRUrlTargetStandIn::verifyAppToken(const QString& token)
{
    record(QStringLiteral("signin"), {token});
}

void KRUrlTargetStandIn::showMicropubWithURL(const QString& url)
{
    record(QStringLiteral("micropub"), {url});
}

void KRUrlTargetStandIn::showPostWithText(const QString& text)
{
    record(QStringLiteral("post"), {text});
}

void KRUrlTargetStandIn::showReplyWithPostID(const QString& postID, const QString& username)
{
    record(QStringLiteral("reply"), {postID, username});
}

void KRUrlTargetStandIn::usernameOfPostID(const QString&, std::function<void(const QString&)> completion)
{
    // Runs before this method returns, so callers must be ready for the answer at once.
    completion(QString());
}

void KRUrlTargetStandIn::showNewBookmarkWithURL(const QString& url)
{
    record(QStringLiteral("bookmark"), {url});
}

void KRUrlTargetStandIn::editTagsWithBookmarkID(const QString& bookmarkID)
{
    record(QStringLiteral("tag"), {bookmarkID});
}

void KRUrlTargetStandIn::openBlogArchiveAtPath(const QString& path)
{
    record(QStringLiteral("import"), {path});
}
