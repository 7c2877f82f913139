#pragma once

#include "shell/records/KRPost.h"
#include "shell/seams/KRPostEditors.h"

// The editors the application delegate opens: KRPostController in a
// KRPostWindowController; posts travel as KRPostRef and photos as KRPhotoRef.
class KRPostEditorFactory : public KRPostEditors
{
public:
    QObject* makeEditor() override;
    QObject* makeEditorWithPost(const QVariant& post) override;
    QObject* makeEditorWithChannel(const QString& channel) override;
    QObject* makeEditorWithText(const QString& text) override;
    QObject* makeEditorWithPhoto(const QVariant& photo) override;
    QObject* makeEditorWithReply(const QString& postID, const QString& username) override;
    std::unique_ptr<KRPostEditorWindow> windowForController(QObject* postController) override;
    QVariant makePublishedPhoto(const QString& url, const QString& altText) override;
    std::optional<KRPostIdentity> identityOfPost(const QVariant& post) const override;
    void prepareEditors() override;
    // The shared parts have been loaded (prepareEditors has finished).
    bool isPrepared() const { return m_prepared; }

    static std::optional<KRPostIdentity> identityOf(const KRPostRef& post);

private:
    bool m_preparing = false;
    bool m_prepared = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
