/*
 * Turns token pieces into text by running the added steps in order, each rewriting the whole list
 * of pieces for the next, and appends what remains at the end. A replacement looks at one piece at
 * a time, so it finds a pattern spread over two pieces only after a fuse step. Byte fallback has
 * to come before fusing, because it recognises byte pieces by their boundaries.
 */
#include "ai/tokenizer/TokenDecoder.h"

#include <optional>

#include "ai/tokenizer/Utf8.h"

namespace {

// Accepts exactly "<0x", two hex digits of either case and ">"; anything else counts as an
// ordinary piece. For "<0xE2>" the loop yields 14, then 14 * 16 + 2 = 226.
std::optional<unsigned char> bytePieceValue(const std::string& piece)
{
    if (piece.size() != 6 || piece.compare(0, 3, "<0x") != 0 || piece[5] != '>')
        return std::nullopt;
    unsigned value = 0;
    for (int i = 3; i < 5; ++i) {
        const char c = piece[size_t(i)];
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= unsigned(c - '0');
        else if (c >= 'A' && c <= 'F')
            value |= unsigned(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            value |= unsigned(c - 'a' + 10);
        else
            return std::nullopt;
    }
    return static_cast<unsigned char>(value);
}

} // namespace

void TokenDecoder::addReplacement(std::string pattern, std::string content)
{
    m_steps.push_back(Step{Kind::Replace, std::move(pattern), std::move(content)});
}

void TokenDecoder::addByteFallback()
{
    m_steps.push_back(Step{Kind::ByteFallback, {}, {}});
}

void TokenDecoder::addFuse()
{
    m_steps.push_back(Step{Kind::Fuse, {}, {}});
}

std::string TokenDecoder::decode(std::vector<std::string> pieces) const
{
    if (m_steps.empty()) {
        std::string joined;
        for (size_t i = 0; i < pieces.size(); ++i)
            joined.append(i ? " " : "").append(pieces[i]);
        return joined;
    }
    for (const Step& step : m_steps) {
        switch (step.kind) {
        case Kind::Replace:
            if (step.pattern.empty())
                break;
            for (std::string& piece : pieces) {
                // The search resumes behind the inserted content, so replacing "a" by "aa" does
                // not match its own output and the loop ends.
                for (size_t at = piece.find(step.pattern); at != std::string::npos;
                     at = piece.find(step.pattern, at + step.content.size()))
                    piece.replace(at, step.pattern.size(), step.content);
            }
            break;
        case Kind::ByteFallback: {
            // A run of byte pieces becomes the text it spells; bytes that spell
            // no valid text become one replacement character each.
            std::vector<std::string> result;
            result.reserve(pieces.size());
            std::string bytes;
            size_t byteCount = 0;
            auto flush = [&] {
                if (byteCount == 0)
                    return;
                // The run is judged as a whole: <0xE2> <0x96> <0x81> becomes one piece, while
                // <0xE2> <0x96> alone becomes two replacement characters.
                if (Utf8::isValid(bytes)) {
                    result.push_back(bytes);
                } else {
                    for (size_t i = 0; i < byteCount; ++i)
                        result.emplace_back("\xEF\xBF\xBD");
                }
                bytes.clear();
                byteCount = 0;
            };
            for (std::string& piece : pieces) {
                if (const auto value = bytePieceValue(piece)) {
                    bytes += char(*value);
                    ++byteCount;
                    continue;
                }
                flush();
                result.push_back(std::move(piece));
            }
            // A run at the end of the list has no ordinary piece after it to flush it.
            flush();
            pieces = std::move(result);
            break;
        }
        case Kind::Fuse: {
            std::string fused;
            for (const std::string& piece : pieces)
                fused += piece;
            pieces.assign(1, std::move(fused));
            break;
        }
        }
    }
    std::string text;
    for (const std::string& piece : pieces)
        text += piece;
    return text;
}
