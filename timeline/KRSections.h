#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The sections of the main window. The numbers are stored in the sidebar's rows
// and carried by the loading notifications, so they never change.
enum class KRSectionKind : int {
    Timeline = 0,
    Mentions = 1,
    Bookmarks = 2,
    Discover = 3,
    FirstSeparator = 4,
    Posts = 5,
    Pages = 6,
    Uploads = 7,
    Categories = 8,
    SecondSeparator = 9,
    Replies = 10,
    Bookshelves = 11,
    Movies = 12,
    Notes = 13,
};

namespace KRSections {

bool isSeparator(int kind);
// The sidebar title ("Timeline"...); empty for separators and unknown kinds.
QString title(int kind);
// The icon's symbol name ("bubble.left.and.bubble.right"...); empty for separators.
QString symbolName(int kind);
// Sections shown as one of the service's pages.
bool isServicePage(int kind);

// What Refresh does in a section.
enum class Refresh {
    Nothing,
    ShowAnew,   // a new pane, loaded afresh
    SendToPane, // the pane's own refresh command (refreshCommand)
    // The pane's refresh when it answers it, else a new pane (Bookmarks).
    SendToPaneElseShowAnew,
};
Refresh refresh(int kind);
// The command Refresh sends the section's pane (KRCommands::Pane); empty when none.
QByteArray refreshCommand(int kind);
// Every command the main window sends a pane of the section: a pane provided for
// the section answers them all.
QList<QByteArray> paneCommands(int kind);
// The pane made on the first visit and kept for the rest of the run (Notes).
bool keepsPane(int kind);

// The rows of the sidebar, in order: the blog's sections only for an account whose
// blog is hosted here and who does not prefer an external blog.
QList<int> sidebarItems(bool hasHostedBlog, bool prefersExternalBlog);

} // namespace KRSections
