#include "shell/app/QBLinkTextField.h"

#include <QUrl>

#include "shell/helpers/BrowserLinks.h"

QBLinkTextField::QBLinkTextField(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    // Qt would hand any link to the desktop; ours go to the browser through its checks.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::TextSelectableByMouse);
    connect(this, &QLabel::linkActivated, this, [](const QString& link) { openLink(link); });
}

bool QBLinkTextField::openLink(const QString& link)
{
    return qb_openInBrowser(QUrl(link.trimmed(), QUrl::StrictMode));
}
