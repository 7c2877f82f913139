#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Small UTF-8 helpers shared by the tokenizer's readers and decoder.
namespace Utf8 {

// Length of the well-formed sequence at `p` (at most `left` bytes): 1 to 4, or 0 when ill-formed.
size_t sequenceLength(const unsigned char* p, size_t left);
bool isValid(std::string_view bytes);
void append(std::string& out, uint32_t codePoint);

} // namespace Utf8
