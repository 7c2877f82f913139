/*
 * Checks the free functions that prepare text for other places: percent-encoding, removing HTML
 * tags, decoding character references, escaping quotes and file names, and finding a content type.
 * Most tests run a table of inputs and expected results and print the input when a row fails. Only
 * the browser title depends on outside state, the browser name set on the environment's opener.
 */
#include "shell/helpers/StringExtensions.h"
#include "tests/support/QuillbyTest.h"

class StringExtensionsTest : public QuillbyTest
{
};

TEST_F(StringExtensionsTest, UrlEncodingKeepsLettersMarksAndDigitsOfEveryScript)
{
    struct Case
    {
        QString text;
        QString encoded;
    };
    // Letters, marks and digits of any script stay as they are, while everything else is encoded
    // by its UTF-8 bytes: the no-break space U+00A0 becomes %C2%A0. Dash, dot, underscore and
    // tilde are encoded too, which general-purpose URL encoders usually leave alone.
    const Case cases[] = {
        {QStringLiteral("a b&c=d/é"), QStringLiteral("a%20b%26c%3Dd%2Fé")},
        {QStringLiteral("-._~"), QStringLiteral("%2D%2E%5F%7E")},
        {QStringLiteral("+@?#%[]!*'()"), QStringLiteral("%2B%40%3F%23%25%5B%5D%21%2A%27%28%29")},
        {QStringLiteral("日本語١٢٣"), QStringLiteral("日本語١٢٣")},
        {QStringLiteral("e\u0301"), QStringLiteral("e\u0301")},          // a combining mark stays
        {QStringLiteral("\u00a0—"), QStringLiteral("%C2%A0%E2%80%94")}, // no-break space, em dash
        {QStringLiteral("😀"), QStringLiteral("%F0%9F%98%80")},         // a symbol outside the BMP
        {QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kr_urlEncoded(c.text), c.encoded) << c.text.toStdString();
}

TEST_F(StringExtensionsTest, TextHelpers)
{
    struct Case
    {
        QString text;
        QString stripped;
    };
    // A tag runs from "<" to the next ">", whatever lies between. In "<p>1 < 2</p>" the second "<"
    // therefore swallows " 2</p>" and "1 " remains, while "a < b" has no ">" and is kept whole.
    // "<<b>>" loses "<<b>" and keeps the last ">". Character references are not decoded here.
    const Case strip[] = {
        {QStringLiteral("<p>Hello <b>you</b></p>"), QStringLiteral("Hello you")},
        {QStringLiteral("<p>1 < 2</p>"), QStringLiteral("1 ")},
        {QStringLiteral("a < b"), QStringLiteral("a < b")},
        {QStringLiteral("&amp; <br/>x"), QStringLiteral("&amp; x")},
        {QStringLiteral("<<b>>"), QStringLiteral(">")},
    };
    for (const Case& c : strip)
        EXPECT_EQ(kr_stripHTML(c.text), c.stripped) << c.text.toStdString();

    EXPECT_EQ(kr_stringEscapingQuotes(QStringLiteral("say \"hi\"")), QStringLiteral("say \\\"hi\\\""));
    // The folder part is dropped, carriage return and line feed become a space each, and quotes
    // and backslashes get a backslash in front. A line break left in the name would break the
    // multipart header.
    EXPECT_EQ(qb_escapedMultipartFilename(QStringLiteral("/Users/x/my\r\nphoto \"1\"\\.jpg")),
              QStringLiteral("my  photo \\\"1\\\"\\\\.jpg"));
    EXPECT_EQ(qb_escapedMultipartFilename(QStringLiteral("plain.png")), QStringLiteral("plain.png"));
}

TEST_F(StringExtensionsTest, DecodesCharacterReferencesOnce)
{
    // Each reference is decoded in a single pass, so "&amp;lt;" ends as "&lt;" and not as "<".
    // Unknown names, a missing semicolon and malformed numbers stay as written. So do numbers that
    // are no character: zero, the surrogate D800, and 110000, which is one past the last code
    // point.
    const struct
    {
        const char* text;
        QString decoded;
    } cases[] = {
        {"Tom &amp; Jerry", QStringLiteral("Tom & Jerry")},
        {"&lt;b&gt; &quot;q&quot; &apos;a&apos; a&nbsp;b", QStringLiteral("<b> \"q\" 'a' a\u00a0b")},
        {"Ann&#039;s &#x27;x&#X27; caf&#233; &#x1F600;", QStringLiteral("Ann's 'x' caf\u00e9 \U0001F600")},
        {"once: &amp;lt;", QStringLiteral("once: &lt;")},
        {"unknown &copy; &bogus; & alone &;", QStringLiteral("unknown &copy; &bogus; & alone &;")},
        {"not shown: &#0; &#xD800; &#x110000; &#-1; &# 1; &#x;", QStringLiteral("not shown: &#0; &#xD800; &#x110000; &#-1; &# 1; &#x;")},
        {"cut &amp", QStringLiteral("cut &amp")},
        {"&&amp;&", QStringLiteral("&&&")},
        {"", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kr_decodeHTMLEntities(QString::fromUtf8(c.text)), c.decoded) << c.text;
}

TEST_F(StringExtensionsTest, ContentTypeByExtension)
{
    struct Case
    {
        const char* name;
        const char* type; // null for none
    };
    // The extension is matched without regard to case, and a path in front does not matter.
    const Case cases[] = {
        {"photo.jpg", "image/jpeg"}, {"/a/b/Photo.PNG", "image/png"}, {"anim.gif", "image/gif"},
        {"clip.mov", "video/quicktime"}, {"clip.mp4", "video/mp4"}, {"note.m4a", "audio/mp4"},
        {"doc.pdf", "application/pdf"}, {"README", nullptr}, {"file.zzqx", nullptr}, {"trailing.", nullptr},
    };
    for (const Case& c : cases) {
        const QString type = qb_contentType(QString::fromLatin1(c.name));
        if (c.type) {
            EXPECT_EQ(type, QString::fromLatin1(c.type)) << c.name;
        } else {
            // No type means a null string, which is stricter than an empty one. It is expected for
            // a missing, an unknown and an empty extension.
            EXPECT_TRUE(type.isNull()) << c.name << " gave " << type.toStdString();
        }
    }
}

TEST_F(StringExtensionsTest, OpenInBrowserTitleNamesTheDefaultBrowser)
{
    struct Case
    {
        const char* browser;
        const char* title;
    };
    // Known browsers get a short name, so "Google Chrome" becomes "Chrome". The match is exact:
    // "firefox" in small letters and Chromium both get the general title, as does an empty name.
    const Case cases[] = {
        {"Google Chrome", "Open in Chrome"},   {"Firefox Web Browser", "Open in Firefox"},
        {"Safari", "Open in Safari"},          {"Arc", "Open in Arc"},
        {"Dia", "Open in Dia"},                {"firefox", "Open in Browser"},
        {"Chromium Web Browser", "Open in Browser"}, {"", "Open in Browser"},
    };
    for (const Case& c : cases) {
        env().opener().setBrowserName(QString::fromLatin1(c.browser));
        EXPECT_EQ(qb_openInBrowserString(), QString::fromLatin1(c.title)) << c.browser;
    }
}
