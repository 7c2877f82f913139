/*
 * Turns a chat template's source into a flat list of tokens: text between tags, the contents of
 * tags, and an end token. tokenize() first unifies the line breaks, then a Lexer moves one
 * position through the source, handing each tag to lexComment() or lexTag(). Whitespace around
 * tags is settled here, so text tokens already hold what is to be output. The position, the line
 * count and the flag for a line just ended are shared by all steps, and the first error stops the
 * run.
 */
#include "ai/tokenizer/TemplateLexer.h"

#include "ai/tokenizer/TemplateText.h"

namespace {

class Lexer
{
public:
    // Keeps references only: the source and the token list must outlive the lexer.
    Lexer(const QString& source, std::vector<TemplateToken>& tokens)
        : m_source(source)
        , m_tokens(tokens)
    {
    }

    bool run(QString* error);

private:
    // Returns false so that a caller can report and leave in one statement. The line is the one
    // the position has reached, which is why the scanners below move it only after they succeed.
    bool fail(const QString& message)
    {
        m_error = message + QStringLiteral(" (line %1)").arg(m_line);
        return false;
    }
    void push(TemplateToken::Kind kind, const QString& text, const QVariant& value = {})
    {
        m_tokens.push_back(TemplateToken{kind, text, value, m_line});
    }
    // Moves the position and counts the line breaks passed, stopping at the end of the source.
    // Text that may hold a line break has to be passed this way, or later line numbers would be
    // too low.
    void advance(qsizetype count)
    {
        for (qsizetype i = 0; i < count && m_pos < m_source.size(); ++i, ++m_pos) {
            if (m_source[m_pos] == QLatin1Char('\n'))
                ++m_line;
        }
    }
    bool startsWith(const char* text) const { return QStringView(m_source).mid(m_pos).startsWith(QLatin1String(text)); }
    void skipSpaces()
    {
        while (m_pos < m_source.size() && TemplateText::isSpace(m_source[m_pos]))
            advance(1);
    }
    bool lexComment();
    bool lexTag(bool block);
    bool lexString();
    bool lexNumber();

    const QString& m_source;
    std::vector<TemplateToken>& m_tokens;
    qsizetype m_pos = 0;
    int m_line = 1;
    bool m_lineStarting = true; // the last tag ended a line: indentation before the next block tag goes
    QString m_error;
};

// Each round emits the text before the next tag, then the tag itself. The closing of one tag and
// the opening of the next both affect the text between them.
bool Lexer::run(QString* error)
{
    while (m_pos < m_source.size()) {
        // The next tag, of any of the three kinds.
        qsizetype start = -1;
        QChar kind;
        // A brace followed by anything else is ordinary text, and so is one at the very end of the
        // source: "a { b" holds no tag.
        for (qsizetype i = m_source.indexOf(QLatin1Char('{'), m_pos); i >= 0 && i + 1 < m_source.size();
             i = m_source.indexOf(QLatin1Char('{'), i + 1)) {
            const QChar next = m_source[i + 1];
            if (next == QLatin1Char('{') || next == QLatin1Char('%') || next == QLatin1Char('#')) {
                start = i;
                kind = next;
                break;
            }
        }
        if (start < 0) {
            push(TemplateToken::Kind::Text, m_source.mid(m_pos));
            advance(m_source.size() - m_pos);
            break;
        }
        QString text = m_source.mid(m_pos, start - m_pos);
        // The sign right after the opening, if any. "-" strips the whitespace before the tag, and
        // "+" keeps the indentation that a block tag or comment would otherwise remove.
        const QChar control = start + 2 < m_source.size() ? m_source[start + 2] : QChar();
        if (control == QLatin1Char('-')) {
            text = TemplateText::stripRight(text);
        } else if (control != QLatin1Char('+') && kind != QLatin1Char('{')) {
            // A block tag or comment alone on its line takes its indentation with it.
            const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n')) + 1;
            // Without a line break in the text, it starts where the last tag ended, and only
            // m_lineStarting tells whether that was the start of a line. So "a\n  {% if x %}"
            // leaves "a\n", while "a  {% if x %}" keeps its spaces.
            if (lineStart > 0 || m_lineStarting) {
                const QStringView indentation = QStringView(text).mid(lineStart);
                if (!indentation.isEmpty() && TemplateText::isAllSpace(indentation))
                    text.truncate(lineStart);
            }
        }
        if (!text.isEmpty())
            push(TemplateToken::Kind::Text, text);
        // Moves by the length in the source, not that of the trimmed text, so whitespace that was
        // dropped is still passed and its lines counted.
        advance(start - m_pos);
        advance(control == QLatin1Char('-') || control == QLatin1Char('+') ? 3 : 2);
        bool ok = false;
        if (kind == QLatin1Char('#'))
            ok = lexComment();
        else
            ok = lexTag(kind == QLatin1Char('%'));
        if (!ok) {
            *error = m_error;
            return false;
        }
    }
    // Marks the end of a complete run, also for an empty template; a failed one never gets it.
    push(TemplateToken::Kind::End, {});
    return true;
}

bool Lexer::lexComment()
{
    const qsizetype end = m_source.indexOf(QLatin1String("#}"), m_pos);
    if (end < 0)
        return fail(QStringLiteral("Missing end of comment tag"));
    // A sign counts for the closing only if it lies past the opening. In "{#-#}" the one "-" was
    // already taken by the opening, so whitespace after the comment stays.
    const QChar control = end > m_pos ? m_source[end - 1] : QChar();
    advance(end + 2 - m_pos);
    if (control == QLatin1Char('-')) {
        skipSpaces();
    } else if (control != QLatin1Char('+') && startsWith("\n")) {
        // Exactly one line break after the comment goes with it; a second one is output.
        advance(1);
    }
    // Looks at the last character passed. In "{% a %}\n  {% b %}" the first tag takes the line
    // break, so the flag is set and the two spaces before the second tag are removed.
    m_lineStarting = m_pos > 0 && m_source[m_pos - 1] == QLatin1Char('\n');
    return true;
}

// Reads the inside of a block or print tag until its closing, with a begin and an end token around
// what it holds. Whitespace between tokens, line breaks included, has no meaning here.
bool Lexer::lexTag(bool block)
{
    push(block ? TemplateToken::Kind::BlockBegin : TemplateToken::Kind::VariableBegin, {});
    while (true) {
        skipSpaces();
        if (m_pos >= m_source.size())
            return fail(block ? QStringLiteral("unexpected end of template, expected end of block tag")
                              : QStringLiteral("unexpected end of template, expected end of print statement"));
        // Closings are tried before operators because "-", "+" and "%" are operators too: read the
        // other way, "-%}" would yield a minus and the tag would not end there.
        if (block ? startsWith("-%}") : startsWith("-}}")) {
            advance(3);
            skipSpaces();
            break;
        }
        // The "+" keeps the line break that a plain "%}" would take.
        if (block && startsWith("+%}")) {
            advance(3);
            break;
        }
        if (block ? startsWith("%}") : startsWith("}}")) {
            advance(2);
            // Only block tags take the line break after them; after "{{ x }}" it is part of the
            // output.
            if (block && startsWith("\n"))
                advance(1);
            break;
        }
        const QChar c = m_source[m_pos];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            if (!lexString())
                return false;
        } else if (c.isDigit() && c.unicode() < 0x80) {
            if (!lexNumber())
                return false;
        } else if (c == QLatin1Char('_') || (c.unicode() < 0x80 && c.isLetter())) {
            const qsizetype start = m_pos;
            // Letters beyond ASCII end a name, and are then refused as unexpected characters. A
            // name holds no line break, so the position can move without counting lines.
            while (m_pos < m_source.size()
                   && (m_source[m_pos] == QLatin1Char('_')
                       || (m_source[m_pos].unicode() < 0x80 && m_source[m_pos].isLetterOrNumber())))
                ++m_pos;
            push(TemplateToken::Kind::Name, m_source.mid(start, m_pos - start));
        } else {
            // Longer operators stand before their own beginnings, since the first that fits is
            // taken: with "/" ahead of "//", a floor division would be read as two divisions.
            static const char* const operators[] = {"//", "**", "==", "!=", ">=", "<=", "+", "-", "/", "*", "%",
                                                    "~",  "[",  "]",  "(",  ")",  "{",  "}", ">", "<", "=", ".",
                                                    ":",  "|",  ",",  ";"};
            bool found = false;
            for (const char* op : operators) {
                if (startsWith(op)) {
                    push(TemplateToken::Kind::Operator, QLatin1String(op));
                    advance(qsizetype(qstrlen(op)));
                    found = true;
                    break;
                }
            }
            if (!found)
                return fail(QStringLiteral("unexpected char '%1'").arg(c));
        }
    }
    push(block ? TemplateToken::Kind::BlockEnd : TemplateToken::Kind::VariableEnd, {});
    m_lineStarting = m_pos > 0 && m_source[m_pos - 1] == QLatin1Char('\n');
    return true;
}

// Scans with its own index and leaves the position on the opening quote until the closing one is
// found. Errors and the token therefore carry the line where the string starts, even if it runs
// over several.
bool Lexer::lexString()
{
    const QChar quote = m_source[m_pos];
    const int line = m_line;
    qsizetype i = m_pos + 1;
    QString value;
    while (true) {
        if (i >= m_source.size())
            return fail(QStringLiteral("unexpected end of string"));
        const QChar c = m_source[i];
        if (c == quote)
            break;
        if (c != QLatin1Char('\\')) {
            value += c;
            ++i;
            continue;
        }
        if (i + 1 >= m_source.size())
            return fail(QStringLiteral("unexpected end of string"));
        const QChar e = m_source[i + 1];
        i += 2;
        // Reads exactly the given number of hex digits after the escape letter and refuses values
        // above 0x10FFFF. "\x41" adds "A"; a character beyond 0xFFFF, such as "\U0001F600", adds a
        // surrogate pair.
        auto hex = [&](int digits) -> bool {
            if (i + digits > m_source.size())
                return false;
            bool ok = false;
            const uint code = QStringView(m_source).mid(i, digits).toUInt(&ok, 16);
            if (!ok || code > 0x10FFFF)
                return false;
            value += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            i += digits;
            return true;
        };
        switch (e.unicode()) {
        case '\n':
            break; // a line continuation
        case '\\':
        case '\'':
        case '"':
            value += e;
            break;
        case 'a':
            value += QChar(7);
            break;
        case 'b':
            value += QChar(8);
            break;
        case 'f':
            value += QChar(12);
            break;
        case 'n':
            value += QChar(10);
            break;
        case 'r':
            value += QChar(13);
            break;
        case 't':
            value += QChar(9);
            break;
        case 'v':
            value += QChar(11);
            break;
        case 'x':
            if (!hex(2))
                return fail(QStringLiteral("truncated \\xXX escape"));
            break;
        case 'u':
            if (!hex(4))
                return fail(QStringLiteral("truncated \\uXXXX escape"));
            break;
        case 'U':
            if (!hex(8))
                return fail(QStringLiteral("truncated \\UXXXXXXXX escape"));
            break;
        default:
            // An octal escape takes up to three digits, the first being already read: "\101" is
            // 1*64 + 0*8 + 1 = 65, an "A". A fourth digit is ordinary text.
            if (e >= QLatin1Char('0') && e <= QLatin1Char('7')) {
                uint code = uint(e.unicode() - '0');
                for (int n = 0; n < 2 && i < m_source.size() && m_source[i] >= QLatin1Char('0')
                                && m_source[i] <= QLatin1Char('7');
                     ++n, ++i)
                    code = code * 8 + uint(m_source[i].unicode() - '0');
                value += QChar(char16_t(code));
            } else {
                // Unknown escapes stay as written.
                value += QLatin1Char('\\');
                value += e;
            }
            break;
        }
    }
    m_tokens.push_back(TemplateToken{TemplateToken::Kind::String, value, {}, line});
    // Passes the closing quote as well and counts the line breaks inside the string.
    advance(i + 1 - m_pos);
    return true;
}

// Reads an unsigned integer or decimal number; a minus before it is an operator token of its own.
// The value is stored beside the text as written.
bool Lexer::lexNumber()
{
    const qsizetype start = m_pos;
    qsizetype i = m_pos;
    auto digits = [&] {
        const qsizetype from = i;
        while (i < m_source.size() && m_source[i].unicode() >= '0' && m_source[i].unicode() <= '9')
            ++i;
        return i > from;
    };
    digits();
    bool isFloat = false;
    // The dot belongs to the number only if a digit follows. "0.name" gives the number 0, a "."
    // and a name, so a member can be reached after an index.
    if (i + 1 < m_source.size() && m_source[i] == QLatin1Char('.') && m_source[i + 1].unicode() >= '0'
        && m_source[i + 1].unicode() <= '9') {
        ++i;
        digits();
        isFloat = true;
    }
    if (i < m_source.size() && (m_source[i] == QLatin1Char('e') || m_source[i] == QLatin1Char('E'))) {
        // Looks ahead with a second index, so that an "e" without digits after it is not
        // swallowed: "2e3" and "2e-3" are numbers, but "2em" is 2 and then the name "em".
        qsizetype j = i + 1;
        if (j < m_source.size() && (m_source[j] == QLatin1Char('+') || m_source[j] == QLatin1Char('-')))
            ++j;
        if (j < m_source.size() && m_source[j].unicode() >= '0' && m_source[j].unicode() <= '9') {
            i = j;
            digits();
            isFloat = true;
        }
    }
    // Refuses forms such as "1_000" and "0x1F", which would otherwise fall apart into a number and
    // a name.
    if (i < m_source.size()
        && (m_source[i] == QLatin1Char('_') || m_source[i] == QLatin1Char('x') || m_source[i] == QLatin1Char('o')
            || m_source[i] == QLatin1Char('b')))
        return fail(QStringLiteral("unsupported number literal"));
    const QString text = m_source.mid(start, i - start);
    bool ok = false;
    QVariant value;
    if (isFloat) {
        value = text.toDouble(&ok);
    } else {
        // "007" is refused while "00" passes as zero. Digits too large for 64 bits convert to 0
        // here and are caught by the range check below.
        if (text.size() > 1 && text.startsWith(QLatin1Char('0')) && text.toLongLong() != 0)
            return fail(QStringLiteral("unsupported number literal"));
        value = text.toLongLong(&ok);
    }
    if (!ok)
        return fail(QStringLiteral("number out of range"));
    push(TemplateToken::Kind::Number, text, value);
    advance(i - m_pos);
    return true;
}

QString normalizedLineBreaks(const QString& source)
{
    QString text = source;
    // The pairs go first; replacing single "\r" before them would turn each "\r\n" into two line
    // breaks and upset the line numbers. Of the breaks at the end just one is dropped: "a\n\n"
    // becomes "a\n".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The template's own final line break is not part of its output.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

} // namespace

// The error is written only on failure and must then point to a string. The list is emptied first;
// after a failure it holds the tokens read up to that point and no end token.
bool TemplateLexer::tokenize(const QString& source, std::vector<TemplateToken>& tokens, QString* error)
{
    tokens.clear();
    const QString text = normalizedLineBreaks(source);
    Lexer lexer(text, tokens);
    return lexer.run(error);
}
