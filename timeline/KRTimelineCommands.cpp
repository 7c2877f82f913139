#include "timeline/KRTimelineCommands.h"

#include <QMetaObject>

#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "timeline/KRSections.h"
#include "timeline/KRTimelineController.h"

namespace {

bool hasMethod(const QObject* object, const char* signature)
{
    return object && object->metaObject()->indexOfMethod(signature) >= 0;
}

} // namespace

KRTimelineCommands::KRTimelineCommands(KRTimelineController& controller)
    : QObject(&controller), m_controller(controller)
{
    setObjectName(QStringLiteral("TimelineCommands"));
}

KRMenuValidation::Inputs KRTimelineCommands::validationInputs() const
{
    KRMenuValidation::Inputs inputs;
    inputs.selectedTimeline = m_controller.selectedTimeline();
    inputs.isUsingQuillby = KRSettings::isUsingQuillby();
    inputs.canCreateNewCategory = m_controller.selectedTimeline() == int(KRSectionKind::Categories);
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
    m_controller.refreshTimeline();
}

void KRTimelineCommands::performFindPanelAction(QObject*)
{
    QObject* root = m_controller.rootController();
    if (hasMethod(root, "showSearch(QObject*)"))
        QMetaObject::invokeMethod(root, "showSearch", Q_ARG(QObject*, nullptr));
    else if (hasMethod(root, "focusSearch()"))
        QMetaObject::invokeMethod(root, "focusSearch");
}

void KRTimelineCommands::newCategory(QObject* sender)
{
    QObject* root = m_controller.rootController();
    if (m_controller.selectedTimeline() == int(KRSectionKind::Categories) &&
        hasMethod(root, "newCategory(QObject*)"))
        QMetaObject::invokeMethod(root, "newCategory", Q_ARG(QObject*, sender));
}

void KRTimelineCommands::reply(QObject*)
{
    m_controller.reply();
}

void KRTimelineCommands::goToProfile(QObject*)
{
    m_controller.goToProfile();
}

void KRTimelineCommands::toggleBookmarkSummaries(QObject*)
{
    m_controller.toggleBookmarkSummaries();
}

void KRTimelineCommands::recordAudioNote(QObject*)
{
    // Nothing until the Notes section has a controller of its own.
    QObject* root = m_controller.rootController();
    if (m_controller.selectedTimeline() == int(KRSectionKind::Notes) && hasMethod(root, "recordAudioNote()"))
        QMetaObject::invokeMethod(root, "recordAudioNote");
}
