#include "timeline/KRSections.h"

namespace {

struct SectionInfo
{
    const char* title;
    const char* symbol;
};

// Indexed by kind; separators have no title.
constexpr SectionInfo kSections[] = {
    {"Timeline", "bubble.left.and.bubble.right"},
    {"Mentions", "at"},
    {"Bookmarks", "star"},
    {"Discover", "magnifyingglass"},
    {"", ""},
    {"Posts", "doc"},
    {"Pages", "rectangle.stack"},
    {"Uploads", "photo.on.rectangle"},
    {"Categories", "tag"},
    {"", ""},
    {"Replies", "bubble.left"},
    {"Bookshelves", "books.vertical"},
    {"Movies", "movieclapper"},
    {"Notes", "note"},
};

constexpr int kSectionCount = int(std::size(kSections));

} // namespace

namespace KRSections {

bool isSeparator(int kind)
{
    return kind == int(KRSectionKind::FirstSeparator) || kind == int(KRSectionKind::SecondSeparator);
}

QString title(int kind)
{
    if (kind < 0 || kind >= kSectionCount)
        return {};
    return QString::fromLatin1(kSections[kind].title);
}

QString symbolName(int kind)
{
    if (kind < 0 || kind >= kSectionCount)
        return {};
    return QString::fromLatin1(kSections[kind].symbol);
}

bool isServicePage(int kind)
{
    return kind >= int(KRSectionKind::Timeline) && kind <= int(KRSectionKind::Discover);
}

QList<int> sidebarItems(bool hasHostedBlog, bool prefersExternalBlog)
{
    QList<int> items{0, 1, 2, 3, 4};
    if (hasHostedBlog && !prefersExternalBlog)
        items << 5 << 6 << 7 << 8 << 9;
    items << 10 << 11 << 12 << 13;
    return items;
}

} // namespace KRSections
