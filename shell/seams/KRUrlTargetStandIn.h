#pragma once

#include <QStringList>

#include "shell/seams/KRUrlTarget.h"

// Records what would have opened, for the windows that are not built yet, and
// for tests (kept in memory only; the log names just the operation). Each call
class KRUrlTargetStandIn : public KRUrlTarget
{
public:
    void showConversationWithPostID(const QString& postID) override;
    void showProfileWithUsername(const QString& username) override;
    void showPhotoWithURL(const QString& url, const QString& altText, bool allowCopy) override;
    void showVideoWithURL(const QString& url) override;
    void verifyAppToken(const QString& token) override;
    void showMicropubWithURL(const QString& url) override;
    void showPostWithText(const QString& text) override;
    void showReplyWithPostID(const QString& postID, const QString& username) override;
    void usernameOfPostID(const QString& postID, std::function<void(const QString&)> completion) override;
    void showNewBookmarkWithURL(const QString& url) override;
    void editTagsWithBookmarkID(const QString& bookmarkID) override;
    void openBlogArchiveAtPath(const QString& path) override;

    const QStringList& calls() const { return m_calls; }
    void clear() { m_calls.clear(); }

private:
    void record(const QString& operation, const QStringList& arguments);

    QStringList m_calls;
};
