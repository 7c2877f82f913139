#include "editor/KRPostController.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/TextViewExtensions.h"

KRPostController::KRPostController()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_titleField = new QLineEdit(this);
    m_titleField->setPlaceholderText(QStringLiteral("Title"));
    m_titleField->hide();
    m_textView = new QPlainTextEdit(this);
    kr_keepLayoutLinear(m_textView);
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
    editor->setText(post->text);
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
    editor->setText(text);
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

void KRPostController::setText(const QString& text)
{
    // Laid out before its window is, a long text would be laid out again at
    // every size the view passes through on the way to its own.
    if (isVisible())
        kr_setPlainText(m_textView, text);
    else
        m_pendingText = text;
}

QString KRPostController::currentText() const
{
    return m_pendingText ? *m_pendingText : m_textView->toPlainText();
}

void KRPostController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_pendingText) {
        kr_setPlainText(m_textView, *m_pendingText);
        m_pendingText.reset();
    }
}

QString KRPostController::currentTitle() const
{
    return m_titleField->text();
}
