/*
 * Opens one tool window per bookshelf when a notification carrying the shelf's item arrives. The
 * item's numeric id is the key into a vector that owns the windows and only grows, so a later
 * request for the same id finds the window already made.
 */
#include "timeline/KRBookshelfWindows.h"

#include <QWidget>

#include "platform/NotificationCenter.h"
#include "platform/VariantKinds.h"

KRBookshelfWindows::KRBookshelfWindows(KRToolWindow::Factory factory, QObject* parent)
    : QObject(parent), m_factory(std::move(factory))
{
    NotificationCenter::defaultCenter().addObserver(this, OpenBookshelf, [this](const Notification& n) {
        openBookshelf(n.userInfo.value(KeyBookshelf).toMap());
    });
}

KRBookshelfWindows::~KRBookshelfWindows() = default;

KRToolWindow* KRBookshelfWindows::windowForBookshelf(qint64 bookshelfID) const
{
    for (const auto& [id, window] : m_windows) {
        if (id == bookshelfID)
            return window.get();
    }
    return nullptr;
}

void KRBookshelfWindows::openBookshelf(const QVariantMap& bookshelf)
{
    const QVariant id = bookshelf.value(QStringLiteral("id"));
    // A missing id would turn into 0 in toLongLong, and all such items would then share one
    // window.
    if (!VariantKinds::isNumber(id) || !m_factory)
        return;
    const qint64 bookshelfID = id.toLongLong();
    KRToolWindow* window = windowForBookshelf(bookshelfID);
    // Noted before a window is made, so that only one found in the vector is refreshed below.
    const bool reopened = window != nullptr;
    if (!window) {
        std::unique_ptr<KRToolWindow> made = m_factory(Kind, {{KeyBookshelf, bookshelf}});
        if (!made)
            return;
        window = made.get();
        m_windows.emplace_back(bookshelfID, std::move(made));
    }
    QWidget* widget = window->window();
    widget->show();
    widget->raise();
    widget->activateWindow();
    if (reopened)
        window->refresh();
}
