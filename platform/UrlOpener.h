#pragma once

#include <QString>
#include <QUrl>

#include "platform/Replaceable.h"

class DesktopUrlOpener;

// Hands addresses to the desktop: the default browser, the file manager.
// Tests install a recorder.
class UrlOpener : public Replaceable<UrlOpener, DesktopUrlOpener>
{
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl& url) = 0;
    // Shows the file in the file manager (its folder, with the file selected where supported).
    virtual void revealFile(const QString& path) = 0;
    // The default browser's display name, or empty when it cannot be told.
    virtual QString defaultBrowserName() = 0;
};

class DesktopUrlOpener : public UrlOpener
{
public:
    bool openUrl(const QUrl& url) override;
    void revealFile(const QString& path) override;
    QString defaultBrowserName() override;
};
