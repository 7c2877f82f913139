/*
 * Signs an account in, writes its blog settings and builds the application delegate around the
 * real editor factory, so that a test opens editors through the same router, registry and
 * notifications as the program. SetUp runs the base fixture first and TearDown runs it last, with
 * the delegate living strictly in between. The accessors follow one path: from the delegate to its
 * registry, to a window, to that window's post controller. The static helpers build a post,
 * validate a command or find a menu item without the delegate.
 */
#pragma once

#include <QMenuBar>

#include "editor/KRPostController.h"
#include "editor/KRPostEditorFactory.h"
#include "editor/KRPostWindowController.h"
#include "platform/NotificationCenter.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppDelegate.h"
#include "shell/app/KRCommandRouter.h"
#include "shell/app/KRWindowRegistry.h"
#include "shell/helpers/ShellNotifications.h"
#include "tests/support/QuillbyTest.h"

// An account with a hosted blog at the local service, and the application's
// delegate with the real editors: editors open as the program opens them.
class EditorTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        env().signIn(QStringLiteral("ann"), QStringLiteral("ann-token"));
        KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
        KRSettings::setString(QStringLiteral("ann.example"), SettingsKeys::AccountDefaultSite);
        KRAppServices services;
        services.editors = std::make_shared<KRPostEditorFactory>();
        // A quit request is counted instead of carried out, so the test process goes on. The
        // callback captures the fixture, so the delegate must not outlive it.
        services.quit = [this] { ++m_quits; };
        m_delegate = std::make_unique<KRAppDelegate>(std::move(services));
        m_delegate->setupNotifications();
    }
    void TearDown() override
    {
        m_delegate.reset();
        // The editor windows go with the delegate, a moment later: not into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QuillbyTest::TearDown();
    }

    KRAppDelegate& delegate() { return *m_delegate; }
    // How often the program would have ended.
    int quits() const { return m_quits; }
    KRWindowRegistry& registry() { return m_delegate->registry(); }
    int windowCount() { return registry().postWindowCount(); }
    // A negative index means the last window in the registry: with three windows, -1 gives 2. With
    // none, size() - 1 wraps to the largest size_t, the bounds check fails and the result is null.
    KRPostWindowController* window(int index = -1)
    {
        const auto& windows = registry().postWindows();
        const size_t at = index < 0 ? windows.size() - 1 : size_t(index);
        return at < windows.size() ? qobject_cast<KRPostWindowController*>(windows.at(at)->window()) : nullptr;
    }
    KRPostController* editor(int index = -1)
    {
        KRPostWindowController* shown = window(index);
        return shown ? shown->postController() : nullptr;
    }

    static KRPostRef makePost(const QString& url, bool isDraft, const QString& channel = QStringLiteral("default"))
    {
        auto post = std::make_shared<KRPost>();
        post->postID = 12;
        post->url = url;
        post->isDraft = isDraft;
        post->channel = channel;
        post->title = QStringLiteral("Hello");
        post->text = QStringLiteral("Text of the post");
        post->categories = {QStringLiteral("Links")};
        return post;
    }
    void openPosting(const KRPostRef& post)
    {
        NotificationCenter::defaultCenter().post(ShellNotifications::OpenPosting, nullptr,
                                                 {{ShellNotifications::KeyPost, QVariant::fromValue(post)}});
    }
    // Returns the item as the editor leaves it after validation; nothing but the action is set
    // beforehand.
    static KRMenuItemState validate(const KRPostController& editor, const QByteArray& action)
    {
        KRMenuItemState item;
        item.action = action;
        editor.validateMenuItem(item);
        return item;
    }
    // The item of a window's own menu bar that sends `action`.
    static QAction* menuItem(QWidget* window, const QByteArray& action)
    {
        // The search covers children at any depth, so items inside submenus are found too. The
        // match is on the command stored in the property, not on the visible text.
        for (QAction* item : window->findChildren<QAction*>()) {
            if (item->property(KRCommandRouter::kActionProperty).toByteArray() == action)
                return item;
        }
        return nullptr;
    }

private:
    std::unique_ptr<KRAppDelegate> m_delegate;
    int m_quits = 0;
};
