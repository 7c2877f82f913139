#pragma once

#include <QByteArray>
#include <QList>

class QMetaObject;
class QObject;

// Every command that reaches its receiver by name, declared once. A name ending
// in ':' is sent with its sender: the receiver has `name(QObject*)` as a
// Q_INVOKABLE; a name without it is sent bare and the receiver has `name()`.
// Menu items, toolbar buttons and the main window name commands only through
// these constants; the command router and the helpers below refuse any other
// name, so a misspelt one fails where it is sent instead of doing nothing.
// Each list below is the one place its names are written.

// Menu items and toolbar buttons, travelling the command chain from the
// section pane through the main window to the application.
#define KR_CHAIN_COMMANDS(X) \
    X(newDocument, "newDocument:") \
    X(newPage, "newPage:") \
    X(newNote, "newNote:") \
    X(dictateNote, "dictateNote:") \
    X(newCategory, "newCategory:") \
    X(newBookmark, "newBookmark:") \
    X(importBlogArchive, "importBlogArchive:") \
    X(importInstagram, "importInstagram:") \
    X(importGlass, "importGlass:") \
    X(exportMarkdown, "exportMarkdown:") \
    X(exportWordPress, "exportWordPress:") \
    X(exportBlogArchive, "exportBlogArchive:") \
    X(exportDayOne, "exportDayOne:") \
    X(signOut, "signOut:") \
    X(performClose, "performClose:") \
    X(terminate, "terminate:") \
    /* the text editing commands, answered by the focused text */ \
    X(undo, "undo:") \
    X(redo, "redo:") \
    X(cut, "cut:") \
    X(copy, "copy:") \
    X(paste, "paste:") \
    X(selectAll, "selectAll:") \
    X(copyLinkOrHTML, "copyLinkOrHTML:") \
    /* received as delete_(QObject*): a C++ keyword cannot name a method */ \
    X(deleteSelection, "delete:") \
    X(performFindPanelAction, "performFindPanelAction:") \
    X(showPreferences, "showPreferences:") \
    X(showTimeline, "showTimeline:") \
    X(showMentions, "showMentions:") \
    X(showFavorites, "showFavorites:") \
    X(showDiscover, "showDiscover:") \
    X(showPosts, "showPosts:") \
    X(showPages, "showPages:") \
    X(showUploads, "showUploads:") \
    X(showCategories, "showCategories:") \
    X(showReplies, "showReplies:") \
    X(showBookshelves, "showBookshelves:") \
    X(showMovies, "showMovies:") \
    X(showNotes, "showNotes:") \
    X(refreshTimeline, "refreshTimeline:") \
    X(toggleBookmarkSummaries, "toggleBookmarkSummaries:") \
    X(showPreview, "showPreview:") \
    X(reply, "reply:") \
    X(goToProfile, "goToProfile:") \
    X(goToUser, "goToUser:") \
    X(showAllTags, "showAllTags:") \
    X(showMainWindow, "showMainWindow:") \
    X(showLogs, "showLogs:") \
    X(showInfo, "showInfo:") \
    X(showCollections, "showCollections:") \
    X(showAbout, "showAbout:") \
    /* the Uploads pane's button, answered by the pane through the chain */ \
    X(promptForUpload, "promptForUpload:") \
    X(recordAudioNote, "recordAudioNote:")

// The editor's own, answered by the editor of the window they are sent in.
#define KR_EDITOR_COMMANDS(X) \
    X(sendPost, "sendPost:") \
    X(save, "save:") \
    X(schedulePost, "schedulePost:") \
    X(toggleTitleField, "toggleTitleField:") \
    X(toggleCategories, "toggleCategories:") \
    X(toggleCrossposting, "toggleCrossposting:") \
    X(toggleSummary, "toggleSummary:") \
    X(applyFormatBold, "applyFormatBold:") \
    X(applyFormatItalic, "applyFormatItalic:") \
    X(applyFormatLink, "applyFormatLink:")

// What the main window sends the pane of the section it shows.
#define KR_PANE_COMMANDS(X) \
    /* Refresh, by section */ \
    X(refresh, "refresh") \
    X(refreshPosts, "refreshPosts") \
    X(fetchPosts, "fetchPosts") \
    X(fetchUploads, "fetchUploads") \
    X(fetchCategories, "fetchCategories") \
    X(fetchReplies, "fetchReplies") \
    X(fetchNotes, "fetchNotes") \
    /* Find: the first of the two the pane answers */ \
    X(showSearch, "showSearch:") \
    X(focusSearch, "focusSearch") \
    /* the Notes pane, which stays across switches */ \
    X(deselectAll, "deselectAll") \
    X(startNewNote, "startNewNote") \
    X(recordAudioNote, "recordAudioNote")

namespace KRCommands {

#define KR_DECLARE_COMMAND(identifier, name) inline constexpr char identifier[] = name;
KR_CHAIN_COMMANDS(KR_DECLARE_COMMAND)
KR_EDITOR_COMMANDS(KR_DECLARE_COMMAND)
namespace Pane {
KR_PANE_COMMANDS(KR_DECLARE_COMMAND)
} // namespace Pane
#undef KR_DECLARE_COMMAND

// Every name above.
const QList<QByteArray>& all();
// The text editing commands (a part of all()).
const QList<QByteArray>& textCommands();
bool isDeclared(const QByteArray& name);
// The editor's commands (a part of all()).
const QList<QByteArray>& editorCommands();

// "newDocument:" -> "newDocument"; "delete:" -> "delete_"
QByteArray methodName(const QByteArray& name);
// "newDocument:" -> "newDocument(QObject*)", "fetchPosts" -> "fetchPosts()"
QByteArray signature(const QByteArray& name);

// Whether objects of the class have the declared command as an invokable.
bool answers(const QMetaObject& meta, const QByteArray& name);
bool answers(const QObject* object, const QByteArray& name);
// Sends the declared command; `sender` goes with the names that take one.
// False when the name is not declared or the object does not answer it.
bool send(QObject* object, const QByteArray& name, QObject* sender = nullptr);
// Of `names`, those the class does not answer (undeclared names never are answered).
QList<QByteArray> unanswered(const QMetaObject& meta, const QList<QByteArray>& names);
// The class's own Q_INVOKABLE methods whose names are not a declared command:
// a receiver's misspelt command.
QList<QByteArray> undeclaredInvokables(const QMetaObject& meta);

} // namespace KRCommands
