/*
 * Builds a window factory around another one: it answers for the two bookmark windows itself and
 * passes other kinds on.
 */
#include "library/QBBookmarkToolWindows.h"

#include <QLoggingCategory>

#include "library/QBAllTagsController.h"
#include "library/QBEditTagsController.h"

Q_LOGGING_CATEGORY(lcBookmarkWindows, "quillby.bookmarks")

namespace QBBookmarkToolWindows {

KRToolWindow::Factory factory(KRToolWindow::Factory fallback)
{
    // `fallback` is captured by value, because the returned factory outlives this call.
    return [fallback](const QString& kind, const QVariantMap& arguments) -> std::unique_ptr<KRToolWindow> {
        if (kind == KRToolWindows::EditTags) {
            const QString bookmarkID = arguments.value(KRToolWindows::KeyBookmarkID).toString();
            // A bad id ends here with null; the fallback is not asked about a kind that is handled
            // here.
            if (!QBEditTagsController::isBookmarkID(bookmarkID)) {
                qCInfo(lcBookmarkWindows) << "No tag editor for a bookmark id that is not a number";
                return nullptr;
            }
            return std::make_unique<QBEditTagsController>(bookmarkID);
        }
        if (kind == KRToolWindows::AllTags)
            return std::make_unique<QBAllTagsController>();
        return fallback ? fallback(kind, arguments) : nullptr;
    };
}

} // namespace QBBookmarkToolWindows
