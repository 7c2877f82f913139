#pragma once

#include <QString>
#include <QStringView>

class QPlainTextEdit;

// Plain-text views that stay quick with very long paragraphs.
//
// Qt lays a paragraph out line by line, and in its word-or-anywhere wrapping
// each line looks for a word boundary up to the end of the word: a long run
// without one (a pasted blob, a data: address, a text of one repeated letter)
// costs the run's whole remaining length per line, so laying out 500 kB of it
// takes tens of seconds. A paragraph is also shaped afresh for every cursor and
// paint query unless its layout is kept.

// The longest run of characters without a place to break a line (a space of
// any kind other than the no-break ones).
qsizetype kr_longestUnbrokenRun(QStringView text);

// Runs at least this long make the view wrap anywhere; shorter ones keep
// breaking at word boundaries first.
inline constexpr qsizetype kr_kLongUnbrokenRun = 4096;
// Paragraphs at least this long keep their layout between queries.
inline constexpr qsizetype kr_kLongParagraph = 65536;

// Keeps `view` wrapping at word boundaries (and inside words too long for a
// line) while its text allows it in linear time: while a run of
// kr_kLongUnbrokenRun or more is in the text, it wraps anywhere instead. Long
// paragraphs keep their layout, and a long text shows the vertical scroll bar
// from the start. Follows every later change of the text.
void kr_keepLayoutLinear(QPlainTextEdit* view);

// Sets a view's whole text; in a view that keeps its layout linear, the choices
// for the new text are made before it goes in, so that it is laid out once.
void kr_setPlainText(QPlainTextEdit* view, const QString& text);
// Empties a view for `text`, which goes in next, maybe in pieces: in a view that
// keeps its layout linear, the choices are made for the whole text.
void kr_clearForPlainText(QPlainTextEdit* view, QStringView text);

// Markdown formatting of the selection: with one, it becomes first + selection
// + last and the caret goes after it; without one, `first` goes in at the caret.
void kr_replaceSelectionBySurrounding(QPlainTextEdit* view, const QString& first, const QString& last);
// A link: the selection becomes "[selection]()" with the caret between the
// parentheses; without one, "[]()" with the caret between the brackets.
void kr_applyMarkdownLink(QPlainTextEdit* view);
