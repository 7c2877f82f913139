#pragma once

#include <QList>
#include <QString>

// How the editor marks up the Markdown and HTML typed into a post: runs of the
// text with the font and colour they show in. A pure function of the text; it
// never changes the text and renders no Markdown.
namespace KRMarkdownSpans {

enum class Font : quint8 { Regular, Bold, Italic, Light };
enum class Color : quint8 { Base, Blockquote, Link, Grey, Headers, Tags, AttributeName, AttributeValue };

struct Span
{
    int start = 0;
    int length = 0;
    Font font = Font::Regular;
    Color color = Color::Base;

    bool operator==(const Span&) const = default;
};

// The runs of `text` (UTF-16 units) that differ from the regular font and base
// colour, in order, without overlaps; adjacent runs always differ. A text that
// changes edit by edit is better kept in a KRMarkdownScanner.
QList<Span> spans(const QString& text);

} // namespace KRMarkdownSpans
