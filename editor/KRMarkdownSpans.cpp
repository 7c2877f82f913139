#include "editor/KRMarkdownSpans.h"

#include <algorithm>
#include <vector>

namespace KRMarkdownSpans {

namespace {

// Character classes, one UTF-16 unit at a time, ASCII only as the C locale has them.
bool isLetterOrDigit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

bool isLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isUsernameChar(char16_t c)
{
    return isLetterOrDigit(c) || c == u'_';
}

bool isHostChar(char16_t c)
{
    return isLetterOrDigit(c) || c == u'.' || c == u'_' || c == u'-';
}

// One font and one colour per unit; each pass overwrites what earlier ones set.
class Marks
{
public:
    explicit Marks(const QString& text)
        : m_text(reinterpret_cast<const char16_t*>(text.utf16())), m_size(int(text.size())), m_font(size_t(m_size)),
          m_color(size_t(m_size))
    {
    }

    int size() const { return m_size; }
    char16_t at(int i) const { return m_text[i]; }
    // The unit after i, 0 at the end.
    char16_t next(int i) const { return i + 1 < m_size ? m_text[i + 1] : 0; }

    // From `first` to `last`, both included; nothing when the range is empty
    // or runs past the text.
    void font(int first, int last, Font font)
    {
        if (valid(first, last))
            std::fill(m_font.begin() + first, m_font.begin() + last + 1, font);
    }
    void color(int first, int last, Color color)
    {
        if (valid(first, last))
            std::fill(m_color.begin() + first, m_color.begin() + last + 1, color);
    }
    void both(int first, int last, Font font, Color color)
    {
        this->font(first, last, font);
        this->color(first, last, color);
    }
    // From `first` to the end of the text.
    int end() const { return m_size - 1; }

    QList<Span> runs() const
    {
        QList<Span> runs;
        int i = 0;
        while (i < m_size) {
            const Font font = m_font[size_t(i)];
            const Color color = m_color[size_t(i)];
            int j = i + 1;
            while (j < m_size && m_font[size_t(j)] == font && m_color[size_t(j)] == color)
                ++j;
            if (font != Font::Regular || color != Color::Base)
                runs.append({i, j - i, font, color});
            i = j;
        }
        return runs;
    }

private:
    bool valid(int first, int last) const { return first >= 0 && last >= first && last < m_size; }

    const char16_t* m_text;
    int m_size;
    std::vector<Font> m_font;
    std::vector<Color> m_color;
};

// "**" pairs, matched left to right; a third star closes an open pair.
void boldPass(Marks& m)
{
    int start = -1;
    for (int i = 0; i + 1 < m.size(); ++i) {
        if (m.at(i) != u'*' || m.next(i) != u'*')
            continue;
        if (start < 0) {
            start = i;
        } else {
            m.font(start, i + 1, Font::Bold);
            start = -1;
        }
    }
    if (start >= 0)
        m.font(start, m.end(), Font::Bold);
}

// Word-initial "_" to the next "_", except inside links and @-names.
void italicPass(Marks& m)
{
    bool inLink = false;
    bool inName = false;
    int start = -1;
    for (int i = 0; i < m.size(); ++i) {
        const char16_t c = m.at(i);
        if (c == u'[') {
            inLink = true;
        } else if (c == u')') {
            inLink = false;
        } else if (c == u'_') {
            if (inLink || inName)
                continue;
            if (start >= 0) {
                m.font(start, i, Font::Italic);
                start = -1;
            } else if (i == 0 || m.at(i - 1) == u' ' || m.at(i - 1) == 0) {
                start = i;
            }
            inLink = false;
            inName = false;
        } else if (c == u'@' && isUsernameChar(m.next(i))) {
            inName = true;
        } else if (!isUsernameChar(c)) {
            inName = false;
        }
    }
    if (start >= 0)
        m.font(start, m.end(), Font::Italic);
}

// Ranges that open at `marker` starting a line and close at a newline after
// which `continues` is false (that newline left out); `mark` gives them their look.
template <typename Continues, typename Mark>
void lineRangesPass(Marks& m, char16_t marker, Continues continues, Mark mark)
{
    int start = -1;
    for (int i = 0; i < m.size(); ++i) {
        const char16_t c = m.at(i);
        if (start < 0) {
            if (i == 0 && c == marker)
                start = 0;
            else if (c == u'\n' && m.next(i) == marker)
                start = i + 1;
        } else if (c == u'\n' && !continues(m.next(i))) {
            mark(start, i - 1);
            start = -1;
        }
    }
    if (start >= 0)
        mark(start, m.end());
}

// From a ">" starting a line to the next blank line.
void blockquotePass(Marks& m)
{
    lineRangesPass(m, u'>', [](char16_t next) { return next != u'\n'; },
                   [&m](int first, int last) { m.color(first, last, Color::Blockquote); });
}

// "[text]" in the link colour, a "(target)" right after it grey and light.
void linksPass(Marks& m)
{
    bool inText = false;
    bool inTarget = false;
    bool afterBracket = false;
    int start = 0;
    for (int i = 0; i < m.size(); ++i) {
        const char16_t c = m.at(i);
        if (c == u'[' && !inText) {
            start = i;
            inText = true;
        } else if (c == u']' && inText) {
            m.color(start, i, Color::Link);
            inText = false;
            if (m.next(i) == u'(')
                afterBracket = true;
        } else if (c == u'(') {
            if (afterBracket && !inTarget) {
                start = i;
                inTarget = true;
            }
            afterBracket = false;
        } else if (c == u')' && inTarget) {
            m.both(start, i, Font::Light, Color::Grey);
            inTarget = false;
        }
    }
    if (inText)
        m.color(start, m.end(), Color::Link);
    else if (inTarget)
        m.both(start, m.end(), Font::Light, Color::Grey);
}

// "@name", "@first.last" and "@name@host-name.example" in grey.
void usernamesPass(Marks& m)
{
    bool inName = false;
    bool inHost = false;
    int start = 0;
    for (int i = 0; i < m.size(); ++i) {
        const char16_t c = m.at(i);
        if (c == u'@' && inName) {
            inHost = true;
            continue;
        }
        if (c == u'@' && isUsernameChar(m.next(i))) {
            start = i;
            inName = true;
            continue;
        }
        if (c != u'@') {
            if (isUsernameChar(c))
                continue;
            if (c == u'.' && isLetter(m.next(i)))
                continue;
            if (inHost && isHostChar(c))
                continue;
        }
        if (inName)
            m.color(start, i - 1, Color::Grey);
        inName = false;
        inHost = false;
    }
    if (inName)
        m.color(start, m.end(), Color::Grey);
}

// Lines starting with "#", consecutive ones as one range.
void headersPass(Marks& m)
{
    lineRangesPass(m, u'#', [](char16_t next) { return next == u'#'; },
                   [&m](int first, int last) { m.both(first, last, Font::Bold, Color::Headers); });
}

// HTML tags: the "<" and tag name, attribute names, quoted values, "/>" and ">".
void tagsPass(Marks& m)
{
    bool inTagName = false;
    bool expectingAttribute = false;
    bool inValue = false;
    bool inQuotes = false;
    int tagStart = 0;
    int runStart = 0;
    int attributeStart = 0;
    int valueStart = 0;
    const auto tag = [&m](int first, int last) { m.both(first, last, Font::Light, Color::Tags); };
    for (int i = 0; i < m.size(); ++i) {
        const char16_t c = m.at(i);
        if (c == u'"') {
            if (inValue)
                inQuotes = !inQuotes;
        } else if (c == u'<') {
            if (!inTagName) {
                tagStart = runStart = i;
                inTagName = true;
                expectingAttribute = inValue = false;
                attributeStart = valueStart = 0;
            }
        } else if (c == u' ' && !inQuotes) {
            if (inTagName) {
                tag(runStart, i - 1);
                expectingAttribute = true;
                attributeStart = i + 1;
            } else if (inValue) {
                m.color(valueStart, i - 1, Color::AttributeValue);
                expectingAttribute = true;
                attributeStart = i + 1;
                runStart = valueStart;
            }
            inTagName = inValue = inQuotes = false;
        } else if (c == u'=') {
            if (expectingAttribute) {
                m.both(attributeStart, i - 1, Font::Light, Color::AttributeName);
                m.font(i, i, Font::Light);
                inValue = true;
                valueStart = i + 1;
                runStart = attributeStart;
            }
            expectingAttribute = false;
        } else if (c == u'/' && m.next(i) == u'>') {
            tagStart = i;
            inTagName = true;
            inValue = expectingAttribute = false;
        } else if (c == u'>' && !inQuotes) {
            if (inTagName || expectingAttribute || inValue) {
                if (inValue) {
                    m.color(valueStart, i - 1, Color::AttributeValue);
                    runStart = valueStart;
                } else if (inTagName) {
                    tag(tagStart, i);
                }
                tag(i, i);
            }
            inTagName = expectingAttribute = inValue = inQuotes = false;
        }
    }
    if (inTagName)
        tag(runStart, m.end());
}

} // namespace

QList<Span> spans(const QString& text)
{
    Marks marks(text);
    boldPass(marks);
    italicPass(marks);
    blockquotePass(marks);
    linksPass(marks);
    usernamesPass(marks);
    headersPass(marks);
    tagsPass(marks);
    return marks.runs();
}

} // namespace KRMarkdownSpans
