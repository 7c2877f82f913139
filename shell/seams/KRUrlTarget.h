#pragma once

#include <functional>

#include <QString>

// What the application's links and opened files lead to. The application
// delegate implements it; the operations whose windows are built elsewhere
// start out in KRUrlTargetStandIn.
class KRUrlTarget
{
public:
    virtual ~KRUrlTarget() = default;

    virtual void showConversationWithPostID(const QString& postID) = 0;
    virtual void showProfileWithUsername(const QString& username) = 0;
    virtual void showPhotoWithURL(const QString& url, const QString& altText, bool allowCopy) = 0;
    virtual void showVideoWithURL(const QString& url) = 0;
    virtual void verifyAppToken(const QString& token) = 0;
    // Finishes an external Micropub sign-in; given the link's whole text.
    virtual void showMicropubWithURL(const QString& url) = 0;
    virtual void showPostWithText(const QString& text) = 0;
    virtual void showReplyWithPostID(const QString& postID, const QString& username) = 0;
    // Hands the author of a post shown in the page in front to `completion`
    // (on the main thread, now or later), for replies; "" when not shown there.
    virtual void usernameOfPostID(const QString& postID, std::function<void(const QString&)> completion) = 0;
    // An empty address means "take it from the clipboard".
    virtual void showNewBookmarkWithURL(const QString& url) = 0;
    virtual void editTagsWithBookmarkID(const QString& bookmarkID) = 0;
    // Opens the blog importer for a ".bar" or ".zip" archive (checked by the caller).
    virtual void openBlogArchiveAtPath(const QString& path) = 0;
};
