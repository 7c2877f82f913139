/*
 * Checks and writes UTF-8. Validation walks the bytes one sequence at a time, relying on
 * sequenceLength to refuse ill-formed ones, while append encodes a code point without checking it.
 */
#include "ai/tokenizer/Utf8.h"

namespace Utf8 {

size_t sequenceLength(const unsigned char* p, size_t left)
{
    // Read without a test, so at least one byte must be left.
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    // Tests the bound before the byte, so a sequence cut off at the end yields 0 without reading
    // past it.
    auto continuation = [&](size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        // Overlong forms and surrogates are not text.
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F))
            return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        // Refuses overlong forms below U+10000 and values above U+10FFFF.
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

bool isValid(std::string_view bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 0; i < bytes.size();) {
        const size_t length = sequenceLength(p + i, bytes.size() - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// The caller must pass a valid code point, no surrogate. U+2581 takes the three-byte branch and
// gives E2 96 81.
void append(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
}

} // namespace Utf8
