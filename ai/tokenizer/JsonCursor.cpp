/*
 * Reads JSON text in a single forward pass, handing values to the caller as they are asked for
 * instead of building a tree. The caller looks at the kind of the next value, then reads it, skips
 * it or opens it; inside a container it alternates between stepping to the next member and
 * consuming that member's value. The calls share one position, a stack with an entry for each open
 * container, and one error. The first failure sticks: later reads return false, so a caller can
 * run a whole loop and check for failure once afterwards.
 */
#include "ai/tokenizer/JsonCursor.h"

#include <cstring>

#include "ai/tokenizer/Utf8.h"

namespace {

// Deep enough for any real file, shallow enough that a crafted one cannot exhaust the stack.
constexpr int kMaxDepth = 256;

} // namespace

JsonCursor::JsonCursor(std::string_view document)
    : m_doc(document)
{
}

// Keeps the first message, since errors raised while callers unwind would only hide the cause. The
// constant false result lets a caller report and return in one statement.
bool JsonCursor::fail(const std::string& message)
{
    if (m_error.empty())
        m_error = message + " at byte " + std::to_string(m_pos);
    return false;
}

void JsonCursor::skipWhitespace()
{
    while (m_pos < m_doc.size()) {
        const char c = m_doc[m_pos];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            return;
        ++m_pos;
    }
}

// Whitespace is skipped before the character but not after it, so the opening quote of a string
// can be matched here without losing leading blanks in its content. On a mismatch the position
// stays at the offending character.
bool JsonCursor::expect(char c)
{
    skipWhitespace();
    if (m_pos >= m_doc.size() || m_doc[m_pos] != c)
        return fail(std::string("expected '") + c + "'");
    ++m_pos;
    return true;
}

// Consumes nothing but whitespace. The kind is judged from one character, so it is only a promise:
// "nope" gives Null here and is refused later by readNull().
JsonCursor::Kind JsonCursor::peek()
{
    if (failed())
        return Kind::Invalid;
    skipWhitespace();
    if (m_pos >= m_doc.size())
        return Kind::End;
    switch (m_doc[m_pos]) {
    case '{':
        return Kind::Object;
    case '[':
        return Kind::Array;
    case '"':
        return Kind::String;
    case 't':
    case 'f':
        return Kind::Bool;
    case 'n':
        return Kind::Null;
    default:
        break;
    }
    const char c = m_doc[m_pos];
    if (c == '-' || (c >= '0' && c <= '9'))
        return Kind::Number;
    return Kind::Invalid;
}

bool JsonCursor::begin(char open)
{
    if (failed())
        return false;
    // Tested before the bracket is consumed: with 256 containers open, the next one fails.
    if (m_first.size() >= size_t(kMaxDepth))
        return fail("nested too deeply");
    if (!expect(open))
        return false;
    // True means no member has been taken yet, so no comma is due before the next one.
    m_first.push_back(true);
    return true;
}

bool JsonCursor::beginObject()
{
    return begin('{');
}

bool JsonCursor::beginArray()
{
    return begin('[');
}

// False means either that the container was closed or that something failed; only failed() tells
// the two apart. For "[1, 2]" the first call takes no comma, the second consumes one, and the
// third consumes the bracket and pops the entry.
bool JsonCursor::nextMember(char close)
{
    if (failed() || m_first.empty())
        return false;
    skipWhitespace();
    if (m_pos < m_doc.size() && m_doc[m_pos] == close) {
        ++m_pos;
        m_first.pop_back();
        return false;
    }
    if (!m_first.back() && !expect(','))
        return false;
    m_first.back() = false;
    return true;
}

// Leaves the position after the colon, so the caller must read or skip exactly one value before
// calling again. After a trailing comma, as in {"a":1,}, the closing brace is found where a key
// must start, and the call fails.
bool JsonCursor::nextKey(std::string& key)
{
    if (!nextMember('}'))
        return false;
    skipWhitespace();
    if (m_pos >= m_doc.size() || m_doc[m_pos] != '"')
        return fail("expected a key");
    return readString(key) && expect(':');
}

bool JsonCursor::nextElement()
{
    return nextMember(']');
}

bool JsonCursor::readHex4(uint32_t& value)
{
    if (m_pos + 4 > m_doc.size())
        return fail("truncated escape");
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = m_doc[m_pos++];
        // Makes room for the next digit: 00e9 passes through 0, 0, 0xe and ends as 0xe9.
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= uint32_t(c - 'A' + 10);
        else
            return fail("bad escape");
    }
    return true;
}

bool JsonCursor::readString(std::string& value)
{
    if (failed())
        return false;
    if (!expect('"'))
        return false;
    value.clear();
    // Unsigned bytes keep those from 0x80 up out of the control character test, where a signed
    // char would be negative.
    const auto* data = reinterpret_cast<const unsigned char*>(m_doc.data());
    const size_t size = m_doc.size();
    while (true) {
        // Copy the longest run without escapes, checking it as UTF-8 on the way.
        const size_t start = m_pos;
        while (m_pos < size) {
            const unsigned char c = data[m_pos];
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            if (c < 0x80) {
                ++m_pos;
                continue;
            }
            const size_t length = Utf8::sequenceLength(data + m_pos, size - m_pos);
            if (length == 0)
                return fail("invalid UTF-8");
            m_pos += length;
        }
        // Runs are appended before looking at what ended them, so on failure the output may
        // already hold part of the string.
        value.append(m_doc.data() + start, m_pos - start);
        if (m_pos >= size)
            return fail("unterminated string");
        const char c = m_doc[m_pos++];
        if (c == '"')
            return true;
        if (c != '\\')
            return fail("control character in string");
        if (m_pos >= size)
            return fail("unterminated string");
        switch (m_doc[m_pos++]) {
        case '"':
            value += '"';
            break;
        case '\\':
            value += '\\';
            break;
        case '/':
            value += '/';
            break;
        case 'b':
            value += '\b';
            break;
        case 'f':
            value += '\f';
            break;
        case 'n':
            value += '\n';
            break;
        case 'r':
            value += '\r';
            break;
        case 't':
            value += '\t';
            break;
        case 'u': {
            uint32_t cp = 0;
            if (!readHex4(cp))
                return false;
            // The second half of a pair is valid only straight after a first half, where the code
            // below consumes it.
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                return fail("lone surrogate");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                uint32_t low = 0;
                if (m_pos + 2 > size || m_doc[m_pos] != '\\' || m_doc[m_pos + 1] != 'u')
                    return fail("lone surrogate");
                m_pos += 2;
                if (!readHex4(low))
                    return false;
                if (low < 0xDC00 || low > 0xDFFF)
                    return fail("lone surrogate");
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            Utf8::append(value, cp);
            break;
        }
        default:
            return fail("bad escape");
        }
    }
}

bool JsonCursor::readInteger(int64_t& value)
{
    if (peek() != Kind::Number)
        return fail("expected an integer");
    bool negative = false;
    if (m_doc[m_pos] == '-') {
        negative = true;
        ++m_pos;
    }
    const size_t start = m_pos;
    uint64_t magnitude = 0;
    while (m_pos < m_doc.size() && m_doc[m_pos] >= '0' && m_doc[m_pos] <= '9') {
        magnitude = magnitude * 10 + uint64_t(m_doc[m_pos] - '0');
        if (magnitude > uint64_t(INT64_MAX))
            return fail("integer out of range");
        ++m_pos;
    }
    // Catches a minus sign with no digit after it.
    if (m_pos == start)
        return fail("expected an integer");
    // Without this, 1.5 would be read as 1 and leave the position at the dot.
    if (m_pos < m_doc.size() && (m_doc[m_pos] == '.' || m_doc[m_pos] == 'e' || m_doc[m_pos] == 'E'))
        return fail("expected an integer");
    value = negative ? -int64_t(magnitude) : int64_t(magnitude);
    return true;
}

bool JsonCursor::readBool(bool& value)
{
    if (peek() != Kind::Bool)
        return fail("expected true or false");
    if (m_doc.substr(m_pos, 4) == "true") {
        value = true;
        m_pos += 4;
        return true;
    }
    if (m_doc.substr(m_pos, 5) == "false") {
        value = false;
        m_pos += 5;
        return true;
    }
    return fail("expected true or false");
}

bool JsonCursor::readNull()
{
    if (peek() != Kind::Null || m_doc.substr(m_pos, 4) != "null")
        return fail("expected null");
    m_pos += 4;
    return true;
}

// Consumes one whole value, nested ones included. Skipped strings are still decoded, so a bad
// escape or invalid UTF-8 fails here just as in a read.
bool JsonCursor::skipValue()
{
    // Recursion is bounded: beginObject() and beginArray() refuse to nest deeper than kMaxDepth.
    switch (peek()) {
    case Kind::Object: {
        if (!beginObject())
            return false;
        std::string key;
        while (nextKey(key)) {
            if (!skipValue())
                return false;
        }
        // The loop also ends on an error, so a closed object has to be told from a broken one.
        return !failed();
    }
    case Kind::Array:
        if (!beginArray())
            return false;
        while (nextElement()) {
            if (!skipValue())
                return false;
        }
        return !failed();
    case Kind::String: {
        std::string ignored;
        return readString(ignored);
    }
    case Kind::Number: {
        const size_t start = m_pos;
        if (m_doc[m_pos] == '-')
            ++m_pos;
        // strchr() also matches the terminating zero of its list, so a zero byte in the document
        // has to be excluded separately.
        while (m_pos < m_doc.size() && std::strchr("0123456789.eE+-", m_doc[m_pos]) && m_doc[m_pos] != '\0')
            ++m_pos;
        if (m_pos == start || (m_doc[start] == '-' && m_pos == start + 1))
            return fail("bad number");
        return true;
    }
    case Kind::Bool: {
        bool ignored = false;
        return readBool(ignored);
    }
    case Kind::Null:
        return readNull();
    case Kind::End:
        return fail("unexpected end");
    case Kind::Invalid:
        break;
    }
    return fail("unexpected character");
}

// Gives the value exactly as written, with escapes undecoded and surrounding whitespace left out.
// The result is a view, not a copy, and is usable only while the characters it points to exist. It
// is left unchanged on failure.
bool JsonCursor::rawValue(std::string_view& text)
{
    skipWhitespace();
    const size_t start = m_pos;
    if (!skipValue())
        return false;
    text = m_doc.substr(start, m_pos - start);
    return true;
}

// Meant for after the outermost value: only whitespace may follow it, so "{} x" gives false. This
// sets no error itself.
bool JsonCursor::atEnd()
{
    skipWhitespace();
    return !failed() && m_pos >= m_doc.size();
}
