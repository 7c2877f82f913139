/*
 * Connects the blog name in an editor's bar with the post's destination. setUp decides from the
 * reply flag and the bound destination whether the field shows and whether a click opens the blogs
 * menu. Nothing here listens for changes, so setUp has to be called again when the name or the
 * binding changes.
 */
#include "editor/KRPostBlogName.h"

#include <QMenu>
#include <QTimer>

#include "editor/KRPostDestination.h"
#include "shell/accounts/KRSettings.h"
#include "shell/views/KRBlogsController.h"
#include "shell/views/KRHostnameField.h"

KRPostBlogName::KRPostBlogName(KRHostnameField* field, KRPostDestination& destination, QWidget* text,
                               QWidget* owner, QObject* parent)
    : QObject(parent), m_field(field), m_destination(destination), m_text(text), m_owner(owner)
{
}

void KRPostBlogName::setUp(bool isReply)
{
    m_field->setVisible(!isReply);
    if (isReply)
        return;
    m_field->setStringValue(m_destination.blogName());
    if (!m_destination.boundDestinationUID().isEmpty()) {
        // Takes away a click handler set while no destination was bound.
        m_field->setMouseDownHandler({});
    } else {
        QPointer<KRPostBlogName> self(this);
        m_field->setMouseDownHandler([self](KRHostnameField*, QMouseEvent*) {
            if (self)
                self->showBlogsMenu();
        });
    }
    updateChevron();
}

void KRPostBlogName::updateChevron()
{
    m_field->setShowsChevron(m_destination.boundDestinationUID().isEmpty() &&
                             KRBlogsController::hasMultipleCachedDestinations());
}

void KRPostBlogName::showBlogsMenu()
{
    // Checked here too, since this can be called without a click on the field.
    if (KRSettings::prefersExternalBlog() || !m_destination.boundDestinationUID().isEmpty())
        return;
    QMenu* menu = KRBlogsController::blogsMenu(m_owner);
    if (menu->isEmpty()) {
        // A menu that is never shown never closes, so WA_DeleteOnClose would not free it.
        menu->deleteLater();
        return;
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Picked or not, writing goes on where it was.
    QPointer<QWidget> text = m_text;
    connect(menu, &QMenu::aboutToHide, this, [text] {
        // The focus is set in the next turn of the event loop, once the menu has finished hiding.
        QTimer::singleShot(0, text, [text] {
            if (text)
                text->setFocus(Qt::PopupFocusReason);
        });
    });
    menu->popup(m_field->mapToGlobal(m_field->hostnameRect().topLeft()));
}
