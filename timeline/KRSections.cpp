/*
 * Answers what the window needs to know about a section from one constant table indexed by the
 * section's number. Lookups go through info(), which turns a number outside the table into null,
 * so the functions answer such a kind with an empty or neutral value. Nothing here keeps state.
 */
#include "timeline/KRSections.h"

#include "shell/helpers/SymbolIcons.h"
#include "shell/seams/KRCommands.h"

namespace {

namespace Pane = KRCommands::Pane;

// One row of the table. The strings are literals, so the raw pointers stay valid for the whole
// run.
struct SectionInfo
{
    const char* title;
    const char* symbol;
    KRSections::Refresh refresh;
    // Null when Refresh sends the pane nothing, as for Timeline; readers must test it before
    // making a QByteArray.
    const char* refreshCommand;
    // Further commands the pane answers: Find's, and what the window asks of it.
    QList<const char*> commands;
};

using KRSections::Refresh;

// Indexed by kind; separators have no title.
const SectionInfo kSections[] = {
    {"Timeline", kr_symbolName("bubble.left.and.bubble.right"), Refresh::ShowAnew, nullptr, {}},
    {"Mentions", kr_symbolName("at"), Refresh::ShowAnew, nullptr, {}},
    {"Bookmarks", kr_symbolName("star"), Refresh::SendToPaneElseShowAnew, Pane::refresh, {}},
    {"Discover", kr_symbolName("magnifyingglass"), Refresh::ShowAnew, nullptr, {Pane::showSearch}},
    {"", "", Refresh::Nothing, nullptr, {}},
    {"Posts", kr_symbolName("doc"), Refresh::SendToPane, Pane::refreshPosts, {Pane::focusSearch}},
    {"Pages", kr_symbolName("rectangle.stack"), Refresh::SendToPane, Pane::fetchPosts, {Pane::focusSearch}},
    {"Uploads",
     kr_symbolName("photo.on.rectangle"),
     Refresh::SendToPane,
     Pane::fetchUploads,
     {Pane::focusSearch, KRCommands::promptForUpload}},
    {"Categories", kr_symbolName("tag"), Refresh::SendToPane, Pane::fetchCategories, {KRCommands::newCategory}},
    {"", "", Refresh::Nothing, nullptr, {}},
    {"Replies", kr_symbolName("bubble.left"), Refresh::SendToPane, Pane::fetchReplies, {Pane::focusSearch}},
    {"Bookshelves", kr_symbolName("books.vertical"), Refresh::SendToPane, Pane::refresh, {}},
    {"Movies", kr_symbolName("movieclapper"), Refresh::Nothing, nullptr, {Pane::focusSearch}},
    {"Notes",
     kr_symbolName("note"),
     Refresh::SendToPane,
     Pane::fetchNotes,
     {Pane::focusSearch, Pane::deselectAll, Pane::startNewNote, Pane::recordAudioNote}},
};

constexpr int kSectionCount = int(std::size(kSections));

// The bounds check every table lookup relies on: with 14 rows, 13 gives Notes, while -1 and 14
// give null.
const SectionInfo* info(int kind)
{
    return kind >= 0 && kind < kSectionCount ? &kSections[kind] : nullptr;
}

} // namespace

namespace KRSections {

bool isSeparator(int kind)
{
    return kind == int(KRSectionKind::FirstSeparator) || kind == int(KRSectionKind::SecondSeparator);
}

QString title(int kind)
{
    const SectionInfo* section = info(kind);
    return section ? QString::fromLatin1(section->title) : QString();
}

QString symbolName(int kind)
{
    const SectionInfo* section = info(kind);
    return section ? QString::fromLatin1(section->symbol) : QString();
}

// A range test that holds only while the service's pages keep the adjacent numbers 0 to 3.
bool isServicePage(int kind)
{
    return kind >= int(KRSectionKind::Timeline) && kind <= int(KRSectionKind::Discover);
}

Refresh refresh(int kind)
{
    const SectionInfo* section = info(kind);
    return section ? section->refresh : Refresh::Nothing;
}

QByteArray refreshCommand(int kind)
{
    const SectionInfo* section = info(kind);
    return section && section->refreshCommand ? QByteArray(section->refreshCommand) : QByteArray();
}

// The refresh command comes first, then the others in table order: Uploads gives fetchUploads,
// focusSearch, promptForUpload. Timeline gives an empty list, and so does an unknown kind.
QList<QByteArray> paneCommands(int kind)
{
    QList<QByteArray> commands;
    const SectionInfo* section = info(kind);
    if (!section)
        return commands;
    if (section->refreshCommand)
        commands << section->refreshCommand;
    for (const char* command : section->commands)
        commands << command;
    return commands;
}

bool keepsPane(int kind)
{
    return kind == int(KRSectionKind::Notes);
}

// The numbers are section kinds. Without the blog's sections the second separator (9) goes too, so
// 4 is followed directly by 10 and no two separators meet; that leaves 9 rows instead of 14.
QList<int> sidebarItems(bool hasHostedBlog, bool prefersExternalBlog)
{
    QList<int> items{0, 1, 2, 3, 4};
    if (hasHostedBlog && !prefersExternalBlog)
        items << 5 << 6 << 7 << 8 << 9;
    items << 10 << 11 << 12 << 13;
    return items;
}

} // namespace KRSections
