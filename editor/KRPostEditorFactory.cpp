/*
 * Creates post editors and the windows that hold them, and hands both out behind the shell's
 * interfaces. The functions that make an editor return a controller without a window, as a plain
 * QObject; windowForController casts that object back and builds the window around it. The handle
 * it returns watches the window without keeping it alive, so its getters fall back to empty values
 * once the window is gone. prepareEditors starts the loading of the shared resources once and
 * allows for the factory being destroyed before the loading ends.
 */
#include "editor/KRPostEditorFactory.h"

#include <QPointer>

#include "editor/KRPostController.h"
#include "editor/KRPostWindowController.h"

namespace {

class PostEditorWindow : public KRPostEditorWindow
{
public:
    explicit PostEditorWindow(KRPostWindowController* window) : m_window(window) {}
    ~PostEditorWindow() override
    {
        // Later: the window may be telling of its own close.
        if (m_window)
            m_window->deleteLater();
    }

    QWidget* window() override { return m_window; }
    std::optional<KRPostIdentity> editingPost() const override
    {
        return m_window ? KRPostEditorFactory::identityOf(m_window->postController()->editingPost())
                        : std::nullopt;
    }
    QString channel() const override { return m_window ? m_window->postController()->channel() : QString(); }
    QString currentDestinationUID() const override
    {
        return m_window ? m_window->postController()->currentDestinationUID() : QString();
    }
    QObject* commandResponder() override { return m_window ? m_window->postController() : nullptr; }
    void setFrontWindowTest(std::function<bool()> test) override
    {
        if (m_window)
            m_window->setFrontWindowTest(std::move(test));
    }
    void closeAsking(std::function<void(bool closed)> done) override
    {
        // A window that is already gone counts as closed, so `done` runs at once with true instead
        // of never being called.
        if (m_window)
            m_window->closeAsking(std::move(done));
        else
            done(true);
    }

private:
    // Becomes null by itself when the window is deleted, so the methods that reach through it test
    // it first; a raw pointer would dangle.
    QPointer<KRPostWindowController> m_window;
};

} // namespace

void KRPostEditorFactory::prepareEditors()
{
    if (m_preparing || m_prepared)
        return;
    m_preparing = true;
    // The factory is the one strong owner of m_alive. Its expiry in the callback means the factory
    // was destroyed meanwhile, and `this` must not be touched.
    std::weak_ptr<bool> alive = m_alive;
    KRPostWindowController::prepareSharedResources([this, alive] {
        if (alive.expired())
            return;
        m_preparing = false;
        m_prepared = true;
    });
}

QObject* KRPostEditorFactory::makeEditor()
{
    return new KRPostController;
}

QObject* KRPostEditorFactory::makeEditorWithPost(const QVariant& post)
{
    return KRPostController::initWithPost(post.value<KRPostRef>());
}

QObject* KRPostEditorFactory::makeEditorWithChannel(const QString& channel)
{
    return KRPostController::initWithChannel(channel);
}

QObject* KRPostEditorFactory::makeEditorWithText(const QString& text)
{
    return KRPostController::initWithText(text);
}

QObject* KRPostEditorFactory::makeEditorWithPhoto(const QVariant& photo)
{
    return KRPostController::initWithPhoto(photo.value<KRPhotoRef>());
}

QObject* KRPostEditorFactory::makeEditorWithReply(const QString& postID, const QString& username)
{
    return KRPostController::initWithPostID(postID, username);
}

std::unique_ptr<KRPostEditorWindow> KRPostEditorFactory::windowForController(QObject* postController)
{
    // Null or an object of another class makes the cast null, and the caller gets no window.
    auto* editor = qobject_cast<KRPostController*>(postController);
    if (!editor)
        return nullptr;
    return std::make_unique<PostEditorWindow>(new KRPostWindowController(editor));
}

QVariant KRPostEditorFactory::makePublishedPhoto(const QString& url, const QString& altText)
{
    auto photo = std::make_shared<KRPhoto>();
    photo->publishedURL = url;
    photo->altText = altText;
    photo->isUndeletable = true;
    return QVariant::fromValue(photo);
}

std::optional<KRPostIdentity> KRPostEditorFactory::identityOfPost(const QVariant& post) const
{
    // A variant that cannot become a KRPostRef stops here; one that holds an empty KRPostRef
    // passes and is stopped in identityOf.
    if (!post.canConvert<KRPostRef>())
        return std::nullopt;
    return identityOf(post.value<KRPostRef>());
}

std::optional<KRPostIdentity> KRPostEditorFactory::identityOf(const KRPostRef& post)
{
    if (!post)
        return std::nullopt;
    return KRPostIdentity{post->url, post->isDraft, post->channel, post->postID};
}
