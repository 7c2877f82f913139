#pragma once

#include <functional>
#include <memory>

#include <QString>
#include <QUrl>

#include "platform/Replaceable.h"

class DesktopUrlOpener;

// Hands addresses to the desktop: the default browser, the file manager.
// Tests install a recorder.
class UrlOpener : public Replaceable<UrlOpener, DesktopUrlOpener>
{
public:
    // Whether the desktop opened the address.
    using Completion = std::function<void(bool opened)>;

    virtual ~UrlOpener() = default;

    // Hands the address to the desktop's handler of its scheme (the default
    // browser for web pages). Whether that worked is known only once the handler
    // has answered: `completion` then runs on the main thread; without one, a
    // failure shows "Could Not Open a Browser" with the address. Returns false at
    // once, without a completion, for an address that cannot be handed over (one
    // without a scheme). Main thread only.
    bool openUrl(const QUrl& url, Completion completion = {});
    // Shows the file in the file manager (its folder, with the file selected where supported).
    virtual void revealFile(const QString& path) = 0;
    // The default browser's display name, or empty while it is not known yet or
    // cannot be told. Never waits: the desktop is asked once, in the background.
    virtual QString defaultBrowserName() = 0;

    // The alert for an address that no browser could be started for; it offers
    // to copy the address.
    static void showCouldNotOpenBrowserAlert(const QUrl& url);

protected:
    // `url` is valid and has a scheme; `done` must run once, on the main thread.
    virtual void open(const QUrl& url, Completion done) = 0;
};

class DesktopUrlOpener : public UrlOpener
{
public:
    // `patienceMs`: how long the desktop's opener may take to answer. An opener
    // still running by then has started a browser that stays in its foreground,
    // which counts as opened.
    explicit DesktopUrlOpener(int patienceMs = 5000);
    ~DesktopUrlOpener() override;

    void revealFile(const QString& path) override;
    QString defaultBrowserName() override;

    // Asks the desktop for its default browser's name, empty when it cannot be
    // told. Takes up to seconds: never on the interface thread.
    static QString readDefaultBrowserName();

protected:
    void open(const QUrl& url, Completion done) override;

private:
    struct BrowserName;

    int m_patienceMs;
    std::shared_ptr<BrowserName> m_browserName;
};
