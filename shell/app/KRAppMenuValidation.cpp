/*
 * Decides for a menu command that reaches the application itself whether it is enabled, how it is
 * titled and whether it is ticked. Only currentInputs reads the settings; validate works from its
 * arguments alone.
 */
#include "shell/app/KRAppMenuValidation.h"

#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/seams/KRCommands.h"

void KRAppMenuValidation::validate(KRMenuItemState& item, const Inputs& inputs)
{
    const QByteArray& action = item.action;
    if (action == KRCommands::dictateNote) {
        item.enabled = inputs.isUsingAI;
    } else if (action == KRCommands::exportWordPress || action == KRCommands::exportBlogArchive ||
               action == KRCommands::exportMarkdown || action == KRCommands::exportDayOne) {
        item.enabled = inputs.isUsingQuillby;
    } else if (action == KRCommands::showPreview) {
        item.enabled = true;
        item.checked = inputs.isPreviewVisible;
    } else if (action == KRCommands::newDocument) {
        item.enabled = true;
        // The router leaves an item's text alone when the title is empty, so the title is written
        // out here to replace one that another target may have set.
        item.title = QStringLiteral("New Post");
    } else if (action == KRCommands::copyLinkOrHTML) {
        item.enabled = false;
        item.title = QStringLiteral("Copy Link");
    } else if (KRCommands::textCommands().contains(action)) {
        // Only focused text, or a pane with a selection for Delete, acts on them.
        item.enabled = false;
    } else {
        item.enabled = true;
    }
}

KRAppMenuValidation::Inputs KRAppMenuValidation::currentInputs(bool isPreviewVisible)
{
    return {KRSettings::boolForKey(SettingsKeys::IsUsingAI), KRSettings::isUsingQuillby(), isPreviewVisible};
}
