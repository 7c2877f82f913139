/*
 * Receives the main window's menu and toolbar commands and passes them to KRTimelineController,
 * which does the work. It keeps no state of its own: validation collects the controller's and the
 * settings' current values each time an item is checked. As a child of the controller it is
 * deleted with it, which lets it hold a plain reference.
 */
#include "timeline/KRTimelineCommands.h"

#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/seams/KRCommands.h"
#include "timeline/KRSections.h"
#include "timeline/KRTimelineController.h"

KRTimelineCommands::KRTimelineCommands(KRTimelineController& controller)
    : QObject(&controller), m_controller(controller)
{
    setObjectName(QStringLiteral("TimelineCommands"));
}

KRMenuValidation::Inputs KRTimelineCommands::validationInputs() const
{
    // Fields without a value keep their defaults: with no default account, defaultUsername is left
    // as Inputs made it.
    KRMenuValidation::Inputs inputs;
    inputs.selectedTimeline = m_controller.selectedTimeline();
    inputs.isUsingQuillby = KRSettings::isUsingQuillby();
    inputs.canCreateNewCategory = m_controller.canCreateNewCategory();
    inputs.selectedPostID = m_controller.selectedPostID();
    if (const auto account = KRSettings::defaultAccount())
        inputs.defaultUsername = account->username();
    inputs.isShowingBookmarkSummaries = KRSettings::boolForKey(SettingsKeys::IsShowingBookmarkSummaries);
    return inputs;
}

void KRTimelineCommands::validateMenuItem(KRMenuItemState& item) const
{
    KRMenuValidation::validate(item, validationInputs());
}

void KRTimelineCommands::showTimeline(QObject*)
{
    m_controller.showTimeline();
}

void KRTimelineCommands::showMentions(QObject*)
{
    m_controller.showMentions();
}

void KRTimelineCommands::showFavorites(QObject*)
{
    // Favorites is the section of kind Bookmarks.
    m_controller.showFavorites();
}

void KRTimelineCommands::showDiscover(QObject*)
{
    m_controller.showDiscover();
}

void KRTimelineCommands::showPosts(QObject*)
{
    m_controller.showPosts();
}

void KRTimelineCommands::showPages(QObject*)
{
    m_controller.showPages();
}

void KRTimelineCommands::showUploads(QObject*)
{
    m_controller.showUploads();
}

void KRTimelineCommands::showCategories(QObject*)
{
    m_controller.showCategories();
}

void KRTimelineCommands::showReplies(QObject*)
{
    m_controller.showReplies();
}

void KRTimelineCommands::showBookshelves(QObject*)
{
    m_controller.showBookshelves();
}

void KRTimelineCommands::showMovies(QObject*)
{
    m_controller.showMovies();
}

void KRTimelineCommands::showNotes(QObject*)
{
    m_controller.showNotes();
}

void KRTimelineCommands::refreshTimeline(QObject*)
{
    // Acts on whichever section is selected, not just the Timeline.
    m_controller.refreshTimeline();
}

void KRTimelineCommands::performFindPanelAction(QObject*)
{
    m_controller.performFindPanelAction();
}

void KRTimelineCommands::newCategory(QObject* sender)
{
    // The one command here that passes its sender on; the controller sends it along to the pane.
    m_controller.newCategory(sender);
}

void KRTimelineCommands::reply(QObject*)
{
    m_controller.reply();
}

void KRTimelineCommands::goToProfile(QObject*)
{
    m_controller.goToProfile();
}

void KRTimelineCommands::goToUser(QObject*)
{
    m_controller.goToUser();
}

void KRTimelineCommands::toggleBookmarkSummaries(QObject*)
{
    m_controller.toggleBookmarkSummaries();
}

// Also called by the toolbar's Dictate button, with a null sender. The command goes to the
// section's own pane, past any overlay on top, and does nothing in other sections.
void KRTimelineCommands::recordAudioNote(QObject*)
{
    // The Dictate button shows only in Notes, whose pane records.
    if (m_controller.selectedTimeline() == int(KRSectionKind::Notes))
        KRCommands::send(m_controller.rootController(), KRCommands::Pane::recordAudioNote);
}
