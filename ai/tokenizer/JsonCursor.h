#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A forward-only reader over a JSON document held in memory. Tokenizer files
// are tens of megabytes, almost all of it one vocabulary object and one list
// of merges; reading those straight into our own tables is several times
// faster than building a document tree first. Strings come out as UTF-8 (the
// document must be UTF-8; invalid bytes and lone surrogates are errors).
//
// Every read returns false once the reader has failed; error() then says where.
class JsonCursor
{
public:
    enum class Kind { Object, Array, String, Number, Bool, Null, End, Invalid };

    explicit JsonCursor(std::string_view document);

    // The kind of the next value, after any whitespace.
    Kind peek();

    // Enters an object; then nextKey() gives each key in turn (its value is
    // read next) and returns false after the closing brace.
    bool beginObject();
    bool nextKey(std::string& key);
    // Enters an array; nextElement() is true while another element follows.
    bool beginArray();
    bool nextElement();

    bool readString(std::string& value);
    bool readInteger(int64_t& value);
    bool readBool(bool& value);
    bool readNull();
    bool skipValue();
    // The unparsed text of the next value, for handing small parts to a general parser.
    bool rawValue(std::string_view& text);
    // True when only whitespace is left.
    bool atEnd();

    bool failed() const { return !m_error.empty(); }
    const std::string& error() const { return m_error; }
    bool fail(const std::string& message);

private:
    void skipWhitespace();
    bool expect(char c);
    bool begin(char open);
    // Past the comma before the next member, or past `close` (false).
    bool nextMember(char close);
    bool readHex4(uint32_t& value);

    std::string_view m_doc;
    size_t m_pos = 0;
    std::string m_error;
    // One entry per open object or array: whether its first member is still to come.
    std::vector<bool> m_first;
};
