#pragma once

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

// The rows of the sidebar, in order: the blog's sections only for an account whose
// blog is hosted here and who does not prefer an external blog.
QList<int> sidebarItems(bool hasHostedBlog, bool prefersExternalBlog);

} // namespace KRSections
