#pragma once

#include <algorithm>
#include <array>
#include <vector>

#include <QList>
#include <QString>

#include "editor/KRMarkdownSpans.h"

// The marks of KRMarkdownSpans kept for a text that changes edit by edit.
// Each look (bold, links, tags…) is a left-to-right scan whose state can run
// over any distance ("**" opened at the top closes pages later), so the scan
// keeps resting points every few thousand units; after an edit it starts again
// from the last one before the edit and stops at the first one after it where
// it is back in step with the old scan, reusing the rest. Typing in a long post
// thus scans a few thousand units, not the whole post.
class KRMarkdownScanner
{
public:
    struct Range
    {
        int start = 0;
        int end = 0;
        bool isEmpty() const { return end <= start; }
    };

    // Rests every `stride` units at most (tests use short ones).
    explicit KRMarkdownScanner(int stride = kStride) : m_stride(std::max(1, stride)) {}

    // Scans all of `text`.
    void reset(const QString& text);
    // `text` is the text after `removed` units at `position` were replaced by
    // `added` ones. Gives the part of the new text whose look may have changed.
    // Scans the whole text when the edit does not fit the text it knew.
    Range update(const QString& text, int position, int removed, int added);

    // The runs that KRMarkdownSpans::spans gives for the whole text, cut to
    // [position, position + length).
    QList<KRMarkdownSpans::Span> spans(int position, int length) const;
    QList<KRMarkdownSpans::Span> spans() const { return spans(0, m_size); }

    int size() const { return m_size; }
    // How many units the last reset or update read.
    int lastScannedLength() const { return m_lastScanned; }

    // Where the scan may rest, at most this far apart.
    static constexpr int kStride = 4096;

    // One look set by one scan on the units first to last (both included).
    struct Mark
    {
        int first = 0;
        int last = 0;
        // Its place among the marks of its scan: later marks win.
        int order = 0;
        KRMarkdownSpans::Font font = KRMarkdownSpans::Font::Regular;
        KRMarkdownSpans::Color color = KRMarkdownSpans::Color::Base;
        bool setsFont = false;
        bool setsColor = false;
        bool sameLook(const Mark& other) const
        {
            return first == other.first && last == other.last && setsFont == other.setsFont &&
                   setsColor == other.setsColor && (!setsFont || font == other.font) &&
                   (!setsColor || color == other.color);
        }
    };

    // What every scan has open at a resting point.
    struct State
    {
        int boldStart = -1;
        bool italicInLink = false;
        bool italicInName = false;
        int italicStart = -1;
        int quoteStart = -1;
        bool linkInText = false;
        bool linkInTarget = false;
        bool linkAfterBracket = false;
        int linkStart = -1;
        bool nameIn = false;
        bool nameInHost = false;
        int nameStart = -1;
        int headerStart = -1;
        bool tagInName = false;
        bool tagExpectingAttribute = false;
        bool tagInValue = false;
        bool tagInQuotes = false;
        int tagStart = -1;
        int tagRunStart = -1;
        int tagAttributeStart = -1;
        int tagValueStart = -1;
    };

    static constexpr int kScans = 7;

private:
    // The marks of one scan, in order. Nearly all of them start and end no
    // earlier than the one before, which lets a line find its marks by
    // searching; the few that do not are kept aside and always looked at.
    struct Marks
    {
        std::vector<Mark> ordered;
        std::vector<Mark> others;
        int count = 0;

        void add(Mark mark);
        // Drops the marks from `order` on.
        void truncate(int order);
        // The marks from `from` to `to` (orders), in order.
        std::vector<Mark> between(int from, int to) const;
    };

    struct RestingPoint
    {
        int position = 0;
        State state;
        std::array<int, kScans> counts{};
    };

    class Scan;

    void scan(const char16_t* text, int size, int from, int to);
    void finish(const char16_t* text, int size);
    std::array<int, kScans> counts() const;

    int m_stride = kStride;
    int m_size = 0;
    int m_lastScanned = 0;
    State m_state;
    std::array<Marks, kScans> m_marks;
    std::vector<RestingPoint> m_points;
};
