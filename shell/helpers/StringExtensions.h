#pragma once

#include <QString>

// Text operations every window shares to build requests and show text.

// Percent-encodes (UTF-8, upper-case hex) every character that is not a letter,
// mark or digit of any script: "-", ".", "_", "~", space and all punctuation are
// encoded; "é" stays. For form bodies and texts put into paths or queries.
QString kr_urlEncoded(const QString& text);

// Deletes every "<...>" (the first match of "<[^>]+>", again and again);
// character references stay as they are.
QString kr_stripHTML(const QString& text);

// Replaces character references once, for showing text that a peer sent
// HTML-escaped: "&#38;", "&#x26;" and the named "&amp;", "&lt;", "&gt;", "&quot;",
// "&apos;" and "&nbsp;". Anything else, also a reference to a character that
// cannot be shown (NUL, a surrogate, beyond U+10FFFF), stays as written.
QString kr_decodeHTMLEntities(const QString& text);

// The text without what XML 1.0 cannot carry at all, not even as a character
// reference: control characters other than tab, line feed and carriage
// return, U+FFFE, U+FFFF and unpaired surrogates. A peer refuses a whole
// document over one of them.
QString kr_xmlCharactersOnly(const QString& text);

// The value of a hexadecimal digit, either case; -1 for any other character.
int kr_hexDigitValue(QChar c);

// `text` when it has at most `length` UTF-16 units, else its first `length`
// followed by "...". A character of two units is never split: it is left out whole.
QString kr_truncatedText(const QString& text, int length);

// Puts a backslash before each double quote.
QString kr_stringEscapingQuotes(const QString& text);

// The MIME type of a file name or path by its extension; null when there is none.
QString qb_contentType(const QString& fileNameOrPath);

// The last path component, safe inside the quotes of a multipart "filename":
// line breaks become spaces, backslashes and double quotes are escaped.
QString qb_escapedMultipartFilename(const QString& fileNameOrPath);

// The title of the menu item that opens a page in the default browser
// ("Open in Firefox", ..., else "Open in Browser").
QString qb_openInBrowserString();

// Outside text (a title, a blog's name) as a tooltip that shows it as written:
// a tooltip that looks like markup is read as markup, so such text goes in
// escaped; any other text stays as it is.
QString qb_plainToolTip(const QString& text);
// Outside text as a menu item's title: "&" stays an ampersand instead of
// marking the next letter as the item's key.
QString qb_menuItemTitle(const QString& text);
