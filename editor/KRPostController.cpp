#include "editor/KRPostController.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"

KRPostController::KRPostController()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_titleField = new QLineEdit(this);
    m_titleField->setPlaceholderText(QStringLiteral("Title"));
    m_titleField->hide();
    m_textView = new QPlainTextEdit(this);
    layout->addWidget(m_titleField);
    layout->addWidget(m_textView);
}

KRPostController* KRPostController::initWithPost(const KRPostRef& post)
{
    auto* editor = new KRPostController;
    editor->m_editingPost = post;
    if (!post)
        return editor;
    editor->m_isReply = post->isReply;
    editor->m_channel = post->channel;
    editor->m_selectedCategories = post->categories;
    editor->m_titleField->setText(post->title);
    editor->m_textView->setPlainText(post->text);
    editor->setShowingTitle(!post->isReply);
    return editor;
}

KRPostController* KRPostController::initWithChannel(const QString& channel)
{
    auto* editor = new KRPostController;
    editor->m_channel = channel;
    editor->setShowingTitle(true);
    return editor;
}

KRPostController* KRPostController::initWithText(const QString& text)
{
    auto* editor = new KRPostController;
    editor->m_textView->setPlainText(text);
    return editor;
}

KRPostController* KRPostController::initWithPhoto(const KRPhotoRef& photo)
{
    auto* editor = new KRPostController;
    if (photo)
        editor->m_attachedPhotos.append(photo);
    return editor;
}

KRPostController* KRPostController::initWithPostID(const QString& postID, const QString& username)
{
    auto* editor = new KRPostController;
    editor->m_isReply = true;
    editor->m_replyPostID = postID;
    editor->m_replyUsername = username;
    return editor;
}

void KRPostController::setShowingTitle(bool showing)
{
    m_titleField->setVisible(showing);
    m_titleField->setProperty("showing", showing);
}

bool KRPostController::isShowingTitle() const
{
    return m_titleField->property("showing").toBool();
}

QString KRPostController::currentDestinationUID() const
{
    if (!m_boundDestinationUID.isEmpty())
        return m_boundDestinationUID;
    const QString current = KRSettings::stringForKey(SettingsKeys::CurrentDestinationUID);
    return current.isNull() ? QStringLiteral("") : current;
}

QString KRPostController::currentText() const
{
    return m_textView->toPlainText();
}

QString KRPostController::currentTitle() const
{
    return m_titleField->text();
}
