/*
 * Tests and trims whitespace, including Unicode spaces beyond ASCII, and orders strings by code
 * point.
 */
#include "ai/tokenizer/TemplateText.h"

#include <QList>

namespace TemplateText {

bool isSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || (u >= 0x1C && u <= 0x20) || u == 0x85 || u == 0xA0 || u == 0x1680
           || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F
           || u == 0x3000;
}

// Empty text counts as all space.
bool isAllSpace(QStringView text)
{
    for (const QChar c : text) {
        if (!isSpace(c))
            return false;
    }
    return true;
}

QString strip(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    // Stopping at begin makes all-space text come out empty.
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

QString stripRight(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && isSpace(text[end - 1]))
        --end;
    return text.left(end).toString();
}

// Compares whole code points because UTF-16 units order differently: U+FF5E sorts before U+1F600
// here, although the latter's first unit, 0xD83D, is smaller. When one string is a prefix of the
// other, the shorter comes first.
int compare(const QString& a, const QString& b)
{
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    const qsizetype n = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (left[i] != right[i])
            return left[i] < right[i] ? -1 : 1;
    }
    return left.size() == right.size() ? 0 : (left.size() < right.size() ? -1 : 1);
}

} // namespace TemplateText
