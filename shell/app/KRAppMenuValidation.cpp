#include "shell/app/KRAppMenuValidation.h"

#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"

void KRAppMenuValidation::validate(KRMenuItemState& item, const Inputs& inputs)
{
    const QByteArray& action = item.action;
    if (action == "dictateNote:") {
        item.enabled = inputs.isUsingAI;
    } else if (action == "exportWordPress:" || action == "exportBlogArchive:" ||
               action == "exportMarkdown:" || action == "exportDayOne:") {
        item.enabled = inputs.isUsingQuillby;
    } else if (action == "showPreview:") {
        item.enabled = true;
        item.checked = inputs.isPreviewVisible;
    } else if (action == "newDocument:") {
        item.enabled = true;
        item.title = QStringLiteral("New Post");
    } else if (action == "copyLinkOrHTML:") {
        item.enabled = false;
        item.title = QStringLiteral("Copy Link");
    } else {
        item.enabled = true;
    }
}

KRAppMenuValidation::Inputs KRAppMenuValidation::currentInputs(bool isPreviewVisible)
{
    return {KRSettings::boolForKey(SettingsKeys::IsUsingAI), KRSettings::isUsingQuillby(), isPreviewVisible};
}
