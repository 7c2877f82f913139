#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QWidget>

#include "editor/KRPhoto.h"
#include "shell/records/KRPost.h"

class QLineEdit;
class QPlainTextEdit;

// The editor of one new post, page or reply, or of one existing post: its
// text, title and attachments, and what the rest of the program reads of it.
class KRPostController : public QWidget
{
    Q_OBJECT

public:
    // A new post.
    KRPostController();
    // An existing post: its text, its title unless it is a reply, its channel and categories.
    static KRPostController* initWithPost(const KRPostRef& post);
    // A new entry in a channel ("pages" for a page), with the title shown.
    static KRPostController* initWithChannel(const QString& channel);
    static KRPostController* initWithText(const QString& text);
    static KRPostController* initWithPhoto(const KRPhotoRef& photo);
    static KRPostController* initWithPostID(const QString& postID, const QString& username);

    KRPostRef editingPost() const { return m_editingPost; }
    QString channel() const { return m_channel; }
    bool isReply() const { return m_isReply; }
    bool isPage() const { return m_channel == QLatin1String("pages"); }
    QString replyPostID() const { return m_replyPostID; }
    QString replyUsername() const { return m_replyUsername; }
    const QList<KRPhotoRef>& attachedPhotos() const { return m_attachedPhotos; }
    QStringList selectedCategories() const { return m_selectedCategories; }
    bool isShowingTitle() const;

    // The destination the editor's draft was bound to at its first save, else
    // the account's current one, else "" (the account's default blog).
    QString currentDestinationUID() const;
    void setBoundDestinationUID(const QString& uid) { m_boundDestinationUID = uid; }

    QString currentText() const;
    QString currentTitle() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setShowingTitle(bool showing);
    void setText(const QString& text);

    KRPostRef m_editingPost;
    QString m_channel = QStringLiteral("default");
    bool m_isReply = false;
    QString m_replyPostID;
    QString m_replyUsername;
    QString m_boundDestinationUID;
    QList<KRPhotoRef> m_attachedPhotos;
    QStringList m_selectedCategories;
    QLineEdit* m_titleField;
    QPlainTextEdit* m_textView;
    // The text given before the editor was first shown.
    std::optional<QString> m_pendingText;
};
