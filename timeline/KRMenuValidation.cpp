/*
 * Decides from a snapshot of window state whether a menu item is enabled and, for some items, sets
 * its title or check mark. The item's action name picks one branch, the item is changed in place,
 * and an action without a branch ends up enabled. Nothing is kept between calls.
 */
#include "timeline/KRMenuValidation.h"

#include "shell/seams/KRCommands.h"
#include "timeline/KRSections.h"

namespace {

// The tag of the Find items that show the search.
constexpr int kShowFindInterface = 1;

} // namespace

bool KRMenuValidation::allowsFind(int kind)
{
    switch (KRSectionKind(kind)) {
    case KRSectionKind::Discover:
    case KRSectionKind::Posts:
    case KRSectionKind::Pages:
    case KRSectionKind::Uploads:
    case KRSectionKind::Replies:
    case KRSectionKind::Movies:
    case KRSectionKind::Notes:
        return true;
    default:
        return false;
    }
}

void KRMenuValidation::validate(KRMenuItemState& item, const Inputs& inputs)
{
    const QByteArray& action = item.action;
    if (action == KRCommands::performFindPanelAction) {
        // The action alone does not tell the Find items apart: with a tag other than 1 the item is
        // disabled, even in a section that can search.
        item.enabled = item.tag == kShowFindInterface && allowsFind(inputs.selectedTimeline);
    } else if (action == KRCommands::showPosts || action == KRCommands::showPages ||
               action == KRCommands::showUploads) {
        item.enabled = inputs.isUsingQuillby;
    } else if (action == KRCommands::newCategory) {
        item.enabled = inputs.canCreateNewCategory;
    } else if (action == KRCommands::reply) {
        item.enabled = !inputs.selectedPostID.isEmpty();
    } else if (action == KRCommands::goToProfile) {
        item.enabled = true;
        // Without an account the item keeps the title it came with.
        if (!inputs.defaultUsername.isEmpty())
            item.title = QStringLiteral("Go to @%1").arg(inputs.defaultUsername);
    } else if (action == KRCommands::toggleBookmarkSummaries) {
        item.enabled = inputs.selectedTimeline == int(KRSectionKind::Bookmarks);
        item.checked = inputs.isShowingBookmarkSummaries;
    } else {
        item.enabled = true;
    }
}
