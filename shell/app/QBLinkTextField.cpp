#include "shell/app/QBLinkTextField.h"

#include <QUrl>

#include "platform/UrlOpener.h"

QBLinkTextField::QBLinkTextField(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    // Qt opens links itself only through the desktop directly; ours go through the URL opener.
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::TextSelectableByMouse);
    connect(this, &QLabel::linkActivated, this, [](const QString& link) { openLink(link); });
}

bool QBLinkTextField::openLink(const QString& link)
{
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    return UrlOpener::current().openUrl(url);
}
