/*
 * Plain text helpers that take a string and return a new one, leaving the argument as it was. Most
 * walk the text once and append to a result reserved beforehand, by code point where a character
 * must stay whole and by UTF-16 unit where that is enough. Several return the input at once when
 * nothing in it needs work. The two file name functions start from the same path splitting, and
 * the browser title alone depends on the system, through UrlOpener.
 */
#include "shell/helpers/StringExtensions.h"

#include <algorithm>

#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStringView>
#include <QTextDocument>

#include "platform/UrlOpener.h"

namespace {

// Decides by Unicode category, so the rule holds for every script without a list of characters. It
// needs a whole code point: half of a surrogate pair has the category of a surrogate and would
// count as something to encode.
bool keepsUnencoded(char32_t ucs4)
{
    switch (QChar::category(ucs4)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Slashes at the end are dropped first, so "a/b/" gives "b". A text of slashes only shrinks to "/"
// and then gives an empty string.
QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const int slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? trimmed : trimmed.mid(slash + 1);
}

} // namespace

QString kr_urlEncoded(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString result;
    // Three units for each one fit ASCII punctuation; "€" needs nine, and the string then grows by
    // itself.
    result.reserve(text.size() * 3);
    // Going by code point hands a surrogate pair to toUtf8 as one character, which gives its four
    // bytes; each half alone has no valid UTF-8 form.
    for (const char32_t ucs4 : QStringView(text).toUcs4()) {
        const QString character = QString::fromUcs4(&ucs4, 1);
        if (keepsUnencoded(ucs4)) {
            result += character;
            continue;
        }
        for (const char byte : character.toUtf8()) {
            // char may be signed: without the cast, bytes from 0x80 up could be negative and index
            // outside the digits. "€" has the bytes E2 82 AC and becomes "%E2%82%AC".
            const auto value = static_cast<unsigned char>(byte);
            result += QLatin1Char('%');
            result += QLatin1Char(hex[value >> 4]);
            result += QLatin1Char(hex[value & 0xF]);
        }
    }
    return result;
}

QString kr_stripHTML(const QString& text)
{
    // One pass gives what removing the first "<[^>]+>" again and again gives:
    // a removal never makes a new match start before it. Linear, for long posts.
    QString result;
    result.reserve(text.size());
    const qsizetype length = text.size();
    qsizetype index = 0;
    while (index < length) {
        const QChar character = text.at(index);
        // At least one character must stand between the brackets, so "<>" is kept as text. That
        // character may be another "<": "<a<b>" goes out as one piece.
        if (character == QLatin1Char('<') && index + 1 < length && text.at(index + 1) != QLatin1Char('>')) {
            const qsizetype close = text.indexOf(QLatin1Char('>'), index + 2);
            if (close < 0) {
                // No ">" left: nothing further can match.
                result += QStringView(text).mid(index);
                break;
            }
            // In "a<b>c" the "<" is at 1 and the ">" at 3, so copying resumes at 4 and the result
            // is "ac".
            index = close + 1;
            continue;
        }
        result += character;
        ++index;
    }
    return result;
}

QString kr_truncatedText(const QString& text, int length)
{
    if (text.size() <= length)
        return text;
    // Cutting between the two halves of a pair would leave half a character.
    const int cut = length > 0 && text.at(length - 1).isHighSurrogate() ? length - 1 : length;
    // The dots come on top of the length: "abcdef" cut at 3 gives "abc...", six units. If unit 3
    // were the first half of a pair, only two units would be kept.
    return text.left(cut) + QStringLiteral("...");
}

namespace {

// Judges a single unit, so both halves of a valid pair fail too. That only sends the caller to its
// slower loop, which looks at neighbours.
bool isXmlCharacter(char16_t u)
{
    return u >= 0x20 ? (u < 0xD800 || (u > 0xDFFF && u < 0xFFFE)) : (u == '\t' || u == '\n' || u == '\r');
}

} // namespace

QString kr_xmlCharactersOnly(const QString& text)
{
    // Nearly every text is clean (surrogate pairs aside): it goes out as it is.
    if (std::all_of(text.begin(), text.end(), [](QChar c) { return isXmlCharacter(c.unicode()); }))
        return text;
    QString clean;
    clean.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            clean += c;
            // Taking the second half here moves the index past it; met on its own in the next
            // round, it would be dropped as unpaired.
            clean += text.at(++i);
            continue;
        }
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || c.isSurrogate() || u == 0xFFFE || u == 0xFFFF)
            continue;
        clean += c;
    }
    return clean;
}

// Compares with the ASCII ranges only, so digits of other scripts give -1 too. "b" gives 98 - 97 +
// 10 = 11.
int kr_hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

namespace {

// The character a reference names (the text between "&" and ";"), or 0.
char32_t referencedCharacter(QStringView name)
{
    if (name.startsWith(QLatin1Char('#'))) {
        const bool hex = name.size() > 1 && (name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X'));
        const QStringView digits = name.mid(hex ? 2 : 1);
        if (digits.isEmpty() || digits.size() > 8)
            return 0;
        bool ok = false;
        // "&#x26;" arrives here as the digits "26" and is read in base 16 as 38, the ampersand;
        // "&#38;" gives the same in base 10. A number too large for uint clears ok.
        const uint code = digits.toUInt(&ok, hex ? 16 : 10);
        // toUInt accepts a sign and spaces; a reference does not.
        if (!ok || !digits[0].isLetterOrNumber() || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return 0;
        return code;
    }
    static const struct
    {
        const char* name;
        char32_t character;
    } named[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
    // The comparison minds case, so "&AMP;" is not recognised and stays as written.
    for (const auto& entry : named) {
        if (name == QLatin1String(entry.name))
            return entry.character;
    }
    return 0;
}

} // namespace

QString kr_decodeHTMLEntities(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype amp = text.indexOf(QLatin1Char('&'), i);
        if (amp < 0)
            break;
        result += QStringView(text).mid(i, amp - i);
        // The longest reference read is "&#x10FFFF;": look no further for its end.
        const qsizetype length = QStringView(text).mid(amp + 1, 9).indexOf(QLatin1Char(';'));
        // Both "&;" (length 0) and an ampersand with no semicolon within reach (length -1) count
        // as no reference.
        const char32_t character = length > 0 ? referencedCharacter(QStringView(text).mid(amp + 1, length)) : 0;
        if (character) {
            result += QString::fromUcs4(&character, 1);
            // Skips the ampersand, the name and the semicolon: for "&lt;x" the length is 2 and i
            // becomes 4, at the "x". The decoded character is not read again, so "&amp;lt;" ends
            // as "&lt;" and not as "<".
            i = amp + length + 2;
        } else {
            result += QLatin1Char('&');
            // Only the ampersand is passed over, because a real reference may start right behind
            // it: "&&lt;" becomes "&<".
            i = amp + 1;
        }
    }
    // Adds what follows the last ampersand; nothing is left when the text ended with a reference.
    result += QStringView(text).mid(i);
    return result;
}

QString kr_stringEscapingQuotes(const QString& text)
{
    QString result = text;
    result.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return result;
}

QString qb_contentType(const QString& fileNameOrPath)
{
    const QString name = lastPathComponent(fileNameOrPath);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == name.size() - 1)
        return QString();
    static const QMimeDatabase database;
    // Matching by extension alone goes by the name, so the file need not exist and its content is
    // not read.
    const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // An unknown extension yields the default type, application/octet-stream, which is reported as
    // no type, so callers can tell it from a real match.
    if (!type.isValid() || type.isDefault())
        return QString();
    return type.name();
}

QString qb_escapedMultipartFilename(const QString& fileNameOrPath)
{
    QString name = lastPathComponent(fileNameOrPath);
    // A raw line break would end the header line inside the quotes. Each of the two characters
    // becomes its own space, so "\r\n" leaves two.
    name.replace(QLatin1Char('\r'), QLatin1Char(' '));
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Backslashes must be doubled before quotes are escaped; the other way round, the backslash
    // added for a quote would be doubled too and the quote would end the name.
    name.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    name.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return name;
}

QString qb_openInBrowserString()
{
    const QString browser = UrlOpener::current().defaultBrowserName();
    // The first name contained in the browser's full name wins, so the order of the list counts
    // when several would fit.
    for (const char* name : {"Chrome", "Firefox", "Safari", "Arc", "Dia"}) {
        if (browser.contains(QLatin1String(name), Qt::CaseSensitive))
            return QStringLiteral("Open in %1").arg(QLatin1String(name));
    }
    return QStringLiteral("Open in Browser");
}

QString qb_plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Markup normally folds line breaks and runs of spaces; pre-wrap keeps them as written while
    // long lines still wrap.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}

QString qb_menuItemTitle(const QString& text)
{
    QString title = text;
    // "R&B" becomes "R&&B", which a menu shows as "R&B".
    return title.replace(QLatin1Char('&'), QLatin1String("&&"));
}
