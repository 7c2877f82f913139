#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "shell/seams/KRAccountChanges.h"
#include "shell/seams/KRMainWindow.h"
#include "shell/seams/KRPostEditors.h"
#include "shell/seams/KRToolWindow.h"
#include "shell/seams/KRUrlTarget.h"

// What the application delegate makes, starts or asks of the parts of the
// program built on top of the shell. The program's entry fills it in; whatever
// is left empty does nothing (the windows fall back to recording stand-ins).
struct KRAppServices
{
    // The main window (the stand-in when empty).
    KRMainWindow::Factory makeMainWindow;
    // The windows that links and opened files lead to and that the delegate does
    // not own itself: photos, videos, new posts, replies, bookmarks, tags, the
    // end of an external Micropub sign-in and the blog importer.
    std::shared_ptr<KRUrlTarget> windows;
    // Editor windows; without them new posts and replies go to `windows`.
    std::shared_ptr<KRPostEditors> editors;
    // Tool, photo and video windows, importers and exporters (plain stand-ins when empty).
    KRToolWindow::Factory makeToolWindow;
    // Whether the Day One command-line tool is installed.
    std::function<bool()> checkForDayOne;

    // Deferred launch step: automatic backups and the distributed-work client.
    std::function<void()> startBackups;
    std::function<void()> startDistributedWork;
    // Releases the local language model when the program goes to the background.
    std::function<void()> unloadLocalModel;
    // At quit: cached avatars past their time (KRUserCache's when empty).
    std::function<void()> cleanupExpiredProfileImages;
    // At sign-out: every account's cached destination blogs (KRBlogsController's when empty).
    std::function<void()> clearCachedDestinations;
    // At sign-out: the cache of decrypted notes.
    std::function<void()> clearNotesCache;
    // Ends the program's event loop (the application's quit when empty).
    std::function<void()> quit;
    // Before every account signs out, or another account takes the current
    // one's place: sends what has not reached the service yet (edited notes),
    // asks when some of it still has not, then calls `done` with whether to go
    // on. Goes on at once when empty.
    KRAccountChanges::Confirm confirmAccountChange;
    // Before the program quits, once the editors have closed: finishes or asks
    // about work that would be lost (unsent notes), then calls `done` with
    // whether to quit. Quits at once when empty.
    std::function<void(std::function<void(bool quit)> done)> confirmQuit;
};
