/*
 * Finds Markdown and HTML marks with seven independent state machines that read the text unit by
 * unit and resume from a saved State. Their results go into one Marks list per scan, and spans()
 * lays these over each other to get the final font and colour of each unit. reset() scans
 * everything and saves resting points on the way, each with a position, the state and the mark
 * counts. update() restarts at the resting point before an edit, stops where the state agrees with
 * an old one, and moves the remaining old marks. It returns the range whose look may have changed.
 */
#include "editor/KRMarkdownScanner.h"

#include <algorithm>
#include <climits>
#include <optional>

using KRMarkdownSpans::Color;
using KRMarkdownSpans::Font;
using KRMarkdownSpans::Span;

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
    // Wider than a user name: "-" and "." are allowed without a look at what follows.
    return isLetterOrDigit(c) || c == u'.' || c == u'_' || c == u'-';
}

// A position of the old text in the new one; none for a unit the edit replaced.
constexpr int kReplaced = INT_MIN;

} // namespace

// MARK: - Marks

void KRMarkdownScanner::Marks::add(Mark mark)
{
    // `order` numbers the marks across both lists. In `ordered` neither `first` nor `last` ever
    // goes down, which lets spans() search it by position; a mark that would break this goes to
    // `others`.
    mark.order = count++;
    if (ordered.empty() || (mark.first >= ordered.back().first && mark.last >= ordered.back().last))
        ordered.push_back(mark);
    else
        others.push_back(mark);
}

void KRMarkdownScanner::Marks::truncate(int order)
{
    // Both lists are filled in rising `order`, so each can be cut by binary search.
    const auto byOrder = [](const Mark& mark, int at) { return mark.order < at; };
    ordered.erase(std::lower_bound(ordered.begin(), ordered.end(), order, byOrder), ordered.end());
    others.erase(std::lower_bound(others.begin(), others.end(), order, byOrder), others.end());
    // New marks are numbered from here again, which keeps the counts saved in resting points
    // valid.
    count = std::min(count, order);
}

// Merges the two lists back into the sequence in which the marks were added, for orders from
// `from` up to but not including `to`.
std::vector<KRMarkdownScanner::Mark> KRMarkdownScanner::Marks::between(int from, int to) const
{
    const auto byOrder = [](const Mark& mark, int at) { return mark.order < at; };
    std::vector<Mark> found;
    auto a = std::lower_bound(ordered.begin(), ordered.end(), from, byOrder);
    auto b = std::lower_bound(others.begin(), others.end(), from, byOrder);
    while ((a != ordered.end() && a->order < to) || (b != others.end() && b->order < to)) {
        // Takes from `ordered` when it has a mark below `to` and `others` has none with a smaller
        // order.
        const bool takeA = a != ordered.end() && a->order < to && (b == others.end() || b->order >= to || a->order < b->order);
        found.push_back(takeA ? *a++ : *b++);
    }
    return found;
}

// MARK: - The scans

// Runs the seven scans over a part of the text, each resuming from the state
// it had; marks are kept when they fall within the text.
class KRMarkdownScanner::Scan
{
public:
    // State and marks are held by reference, so what one pass leaves is where the next resumes.
    // The text is not copied and must outlive the object.
    Scan(const char16_t* text, int size, State& state, std::array<Marks, kScans>& marks)
        : m_text(text), m_size(size), s(state), m_marks(marks)
    {
    }

    void run(int from, int to)
    {
        // No scan reads another's state, so the order of these calls is free. What counts is the
        // index each passes to mark(): higher indexes win in spans().
        bold(from, to);
        italic(from, to);
        blockquote(from, to);
        links(from, to);
        usernames(from, to);
        headers(from, to);
        tags(from, to);
    }

    // What is still open at the end of the text runs to its end.
    void finish()
    {
        // For an empty text `end` is -1, and mark() refuses the range. The state is left as it is.
        const int end = m_size - 1;
        if (s.boldStart >= 0)
            mark(0, s.boldStart, end, Font::Bold, {});
        if (s.italicStart >= 0)
            mark(1, s.italicStart, end, Font::Italic, {});
        if (s.quoteStart >= 0)
            mark(2, s.quoteStart, end, {}, Color::Blockquote);
        // Text and target share `linkStart`, so only one of them can be marked, and open link text
        // comes first.
        if (s.linkInText)
            mark(3, s.linkStart, end, {}, Color::Link);
        else if (s.linkInTarget)
            mark(3, s.linkStart, end, Font::Light, Color::Grey);
        if (s.nameIn)
            mark(4, s.nameStart, end, {}, Color::Grey);
        if (s.headerStart >= 0)
            mark(5, s.headerStart, end, Font::Bold, Color::Headers);
        if (s.tagInName)
            mark(6, s.tagRunStart, end, Font::Light, Color::Tags);
    }

private:
    char16_t at(int i) const { return m_text[i]; }
    // The unit after i, 0 at the end.
    char16_t next(int i) const { return i + 1 < m_size ? m_text[i + 1] : 0; }

    // From `first` to `last`, both included; nothing when the range is empty
    // or runs past the text.
    void mark(int scan, int first, int last, std::optional<Font> font, std::optional<Color> color)
    {
        // Callers rely on this for empty ranges: in "<a b=>" the value would run from 5 to 4 and
        // is dropped here.
        if (first < 0 || last < first || last >= m_size)
            return;
        Mark m;
        m.first = first;
        m.last = last;
        // A mark may set only a font or only a colour, so that marks of different scans can
        // combine on the same units.
        m.setsFont = font.has_value();
        m.setsColor = color.has_value();
        m.font = font.value_or(Font::Regular);
        m.color = color.value_or(Color::Base);
        m_marks[size_t(scan)].add(m);
    }

    // "**" pairs, matched left to right; a third star closes an open pair.
    void bold(int from, int to)
    {
        for (int i = from; i < to; ++i) {
            // The step is one unit, not two, so pairs may overlap. "**hi**" opens at 0 and closes
            // at 4, marking 0 to 5; in "***" the pair at 1 already closes the one at 0.
            if (at(i) != u'*' || next(i) != u'*')
                continue;
            if (s.boldStart < 0) {
                s.boldStart = i;
            } else {
                mark(0, s.boldStart, i + 1, Font::Bold, {});
                s.boldStart = -1;
            }
        }
    }

    // Word-initial "_" to the next "_", except inside links and @-names.
    void italic(int from, int to)
    {
        for (int i = from; i < to; ++i) {
            const char16_t c = at(i);
            if (c == u'[') {
                // From "[" up to the next ")" underscores are ignored, so those in a link target
                // neither open nor close italics.
                s.italicInLink = true;
            } else if (c == u')') {
                s.italicInLink = false;
            } else if (c == u'_') {
                if (s.italicInLink || s.italicInName)
                    continue;
                // Any underscore closes an open range, but only one at the start or after a space
                // opens it, so "snake_case" stays plain.
                if (s.italicStart >= 0) {
                    mark(1, s.italicStart, i, Font::Italic, {});
                    s.italicStart = -1;
                } else if (i == 0 || at(i - 1) == u' ' || at(i - 1) == 0) {
                    s.italicStart = i;
                }
                s.italicInLink = false;
                s.italicInName = false;
            } else if (c == u'@' && isUsernameChar(next(i))) {
                s.italicInName = true;
            } else if (!isUsernameChar(c)) {
                s.italicInName = false;
            }
        }
    }

    // Ranges that open at `marker` starting a line and close at a newline after
    // which `continues` is false (that newline left out).
    template <typename Continues>
    void lineRanges(int from, int to, int& start, char16_t marker, Continues continues, int scan,
                    std::optional<Font> font, std::optional<Color> color)
    {
        // The first line has no newline before it and is tested at 0; other lines are entered from
        // the newline in front of them. A newline that closes a range never needs to open one as
        // well, because the unit after it is not the marker in either use.
        for (int i = from; i < to; ++i) {
            const char16_t c = at(i);
            if (start < 0) {
                if (i == 0 && c == marker)
                    start = 0;
                else if (c == u'\n' && next(i) == marker)
                    start = i + 1;
            } else if (c == u'\n' && !continues(next(i))) {
                mark(scan, start, i - 1, font, color);
                start = -1;
            }
        }
    }

    // From a ">" starting a line to the next blank line.
    void blockquote(int from, int to)
    {
        // In "> a", "b", blank line, the newline at 3 is followed by "b" and the quote goes on;
        // the one at 5 is followed by another newline, so 0 to 4 is marked.
        lineRanges(from, to, s.quoteStart, u'>', [](char16_t n) { return n != u'\n'; }, 2, {}, Color::Blockquote);
    }

    // Lines starting with "#", consecutive ones as one range.
    void headers(int from, int to)
    {
        // "# A" and "# B" on consecutive lines give one mark from 0 to 6. At the end of the text
        // next() returns 0, so a final newline closes the header.
        lineRanges(from, to, s.headerStart, u'#', [](char16_t n) { return n == u'#'; }, 5, Font::Bold,
                   Color::Headers);
    }

    // "[text]" in the link colour, a "(target)" right after it grey and light.
    void links(int from, int to)
    {
        // "[a](b)" gives two marks: 0 to 2 at the "]", then 3 to 5 at the ")". The flag
        // `linkAfterBracket` is set only when "(" is the very next unit, so "[a] (b)" has no
        // target.
        for (int i = from; i < to; ++i) {
            const char16_t c = at(i);
            if (c == u'[' && !s.linkInText) {
                s.linkStart = i;
                s.linkInText = true;
            } else if (c == u']' && s.linkInText) {
                mark(3, s.linkStart, i, {}, Color::Link);
                s.linkInText = false;
                if (next(i) == u'(')
                    s.linkAfterBracket = true;
            } else if (c == u'(') {
                if (s.linkAfterBracket && !s.linkInTarget) {
                    s.linkStart = i;
                    s.linkInTarget = true;
                }
                s.linkAfterBracket = false;
            } else if (c == u')' && s.linkInTarget) {
                mark(3, s.linkStart, i, Font::Light, Color::Grey);
                s.linkInTarget = false;
            }
        }
    }

    // "@name", "@first.last" and "@name@host-name.example" in grey.
    void usernames(int from, int to)
    {
        for (int i = from; i < to; ++i) {
            const char16_t c = at(i);
            // A further "@" inside a name does not start a new one but switches to the host, where
            // "-" is allowed as well.
            if (c == u'@' && s.nameIn) {
                s.nameInHost = true;
                continue;
            }
            if (c == u'@' && isUsernameChar(next(i))) {
                s.nameStart = i;
                s.nameIn = true;
                continue;
            }
            if (c != u'@') {
                if (isUsernameChar(c))
                    continue;
                // A dot belongs to the name only before a letter: "@first.last" is one name, while
                // in "@bob. Hi" the dot at 4 ends it and 0 to 3 is marked.
                if (c == u'.' && isLetter(next(i)))
                    continue;
                if (s.nameInHost && isHostChar(c))
                    continue;
            }
            if (s.nameIn)
                mark(4, s.nameStart, i - 1, {}, Color::Grey);
            s.nameIn = false;
            s.nameInHost = false;
        }
    }

    // HTML tags: the "<" and tag name, attribute names, quoted values, "/>" and ">".
    void tags(int from, int to)
    {
        // In <a b="c"> the space at 2 marks the name 0 to 1, the "=" at 4 marks the attribute 3
        // and itself, and the ">" at 8 marks the value 5 to 7, quotes included, and then itself.
        const auto tag = [this](int first, int last) { mark(6, first, last, Font::Light, Color::Tags); };
        for (int i = from; i < to; ++i) {
            const char16_t c = at(i);
            if (c == u'"') {
                // Quotes count only inside a value. While they are open, a space or ">" does not
                // end it.
                if (s.tagInValue)
                    s.tagInQuotes = !s.tagInQuotes;
            } else if (c == u'<') {
                // A second "<" inside a tag name is ignored; anywhere else it starts over and
                // drops a pending attribute or value.
                if (!s.tagInName) {
                    s.tagStart = s.tagRunStart = i;
                    s.tagInName = true;
                    s.tagExpectingAttribute = s.tagInValue = false;
                    s.tagAttributeStart = s.tagValueStart = 0;
                }
            } else if (c == u' ' && !s.tagInQuotes) {
                if (s.tagInName) {
                    tag(s.tagRunStart, i - 1);
                    s.tagExpectingAttribute = true;
                    s.tagAttributeStart = i + 1;
                } else if (s.tagInValue) {
                    mark(6, s.tagValueStart, i - 1, {}, Color::AttributeValue);
                    s.tagExpectingAttribute = true;
                    s.tagAttributeStart = i + 1;
                    s.tagRunStart = s.tagValueStart;
                }
                // `tagExpectingAttribute` is left alone, so several spaces before an attribute do
                // no harm.
                s.tagInName = s.tagInValue = s.tagInQuotes = false;
            } else if (c == u'=') {
                if (s.tagExpectingAttribute) {
                    mark(6, s.tagAttributeStart, i - 1, Font::Light, Color::AttributeName);
                    mark(6, i, i, Font::Light, {});
                    s.tagInValue = true;
                    s.tagValueStart = i + 1;
                    s.tagRunStart = s.tagAttributeStart;
                }
                s.tagExpectingAttribute = false;
            } else if (c == u'/' && next(i) == u'>') {
                // Only `tagStart` moves to the slash, so the ">" that follows marks just "/>".
                // `tagRunStart` keeps its earlier value.
                s.tagStart = i;
                s.tagInName = true;
                s.tagInValue = s.tagExpectingAttribute = false;
            } else if (c == u'>' && !s.tagInQuotes) {
                if (s.tagInName || s.tagExpectingAttribute || s.tagInValue) {
                    if (s.tagInValue) {
                        mark(6, s.tagValueStart, i - 1, {}, Color::AttributeValue);
                        s.tagRunStart = s.tagValueStart;
                    } else if (s.tagInName) {
                        tag(s.tagStart, i);
                    }
                    // The ">" gets a mark of its own because after a value or a bare attribute
                    // nothing else covers it.
                    tag(i, i);
                }
                s.tagInName = s.tagExpectingAttribute = s.tagInValue = s.tagInQuotes = false;
            }
        }
    }

    const char16_t* m_text;
    int m_size;
    State& s;
    std::array<Marks, kScans>& m_marks;
};

namespace {

using State = KRMarkdownScanner::State;

// Whether two states go on alike: the same flags, and the same positions where
// a flag says a position is in use.
bool sameState(const State& a, const State& b)
{
    // Starts that are reset to -1 when closed can be compared directly. The others keep stale
    // values after use, so they count only while their flag is set; comparing them always would
    // delay getting back in step.
    return a.boldStart == b.boldStart && a.italicInLink == b.italicInLink && a.italicInName == b.italicInName &&
           a.italicStart == b.italicStart && a.quoteStart == b.quoteStart && a.linkInText == b.linkInText &&
           a.linkInTarget == b.linkInTarget && a.linkAfterBracket == b.linkAfterBracket &&
           (!(a.linkInText || a.linkInTarget) || a.linkStart == b.linkStart) && a.nameIn == b.nameIn &&
           a.nameInHost == b.nameInHost && (!a.nameIn || a.nameStart == b.nameStart) &&
           a.headerStart == b.headerStart && a.tagInName == b.tagInName &&
           a.tagExpectingAttribute == b.tagExpectingAttribute && a.tagInValue == b.tagInValue &&
           a.tagInQuotes == b.tagInQuotes && (!a.tagInName || a.tagStart == b.tagStart) &&
           // "/>" can reopen a tag name that then runs from an earlier start.
           a.tagRunStart == b.tagRunStart &&
           (!a.tagExpectingAttribute || a.tagAttributeStart == b.tagAttributeStart) &&
           (!a.tagInValue || a.tagValueStart == b.tagValueStart);
}

// Works on a copy, so the saved state stays in old positions. Negative starts mean nothing is open
// and are not mapped. A start inside replaced text becomes kReplaced, which equals no real
// position, so such a state is never taken as in step.
template <typename Map>
State mappedState(State state, Map map)
{
    for (int* position : {&state.boldStart, &state.italicStart, &state.quoteStart, &state.linkStart, &state.nameStart,
                          &state.headerStart, &state.tagStart, &state.tagRunStart, &state.tagAttributeStart,
                          &state.tagValueStart}) {
        if (*position >= 0)
            *position = map(*position);
    }
    return state;
}

} // namespace

// MARK: - Scanning

std::array<int, KRMarkdownScanner::kScans> KRMarkdownScanner::counts() const
{
    std::array<int, kScans> counts{};
    for (int i = 0; i < kScans; ++i)
        counts[size_t(i)] = m_marks[size_t(i)].count;
    return counts;
}

void KRMarkdownScanner::scan(const char16_t* text, int size, int from, int to)
{
    // `from` must be the position that m_state describes, normally the end of the previous call.
    Scan(text, size, m_state, m_marks).run(from, to);
    m_lastScanned += to - from;
}

void KRMarkdownScanner::finish(const char16_t* text, int size)
{
    Scan(text, size, m_state, m_marks).finish();
}

void KRMarkdownScanner::reset(const QString& text)
{
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    m_size = int(text.size());
    m_lastScanned = 0;
    m_state = State();
    for (Marks& marks : m_marks)
        marks = Marks();
    // The first point, at the start of the text, is kept through updates, so there is a place to
    // restart from for any edit.
    m_points.assign(1, RestingPoint());
    for (int at = 0; at < m_size;) {
        const int to = std::min(m_size, at + m_stride);
        scan(units, m_size, at, to);
        at = to;
        // The end of the text gets no resting point; finish() closes what is open there.
        if (at < m_size)
            m_points.push_back({at, m_state, counts()});
    }
    finish(units, m_size);
}

KRMarkdownScanner::Range KRMarkdownScanner::update(const QString& text, int position, int removed, int added)
{
    const int size = int(text.size());
    const int delta = added - removed;
    // An edit that does not fit the size known so far, or one made before the first reset(),
    // cannot be mapped, so everything is scanned again.
    if (position < 0 || removed < 0 || added < 0 || position + removed > m_size || m_size + delta != size ||
        m_points.empty()) {
        reset(text);
        return {0, size};
    }
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const int oldEnd = position + removed;
    const int newEnd = position + added;
    // With position 5, removed 2 and added 3, old unit 4 stays 4, old unit 7 becomes 8, and 5 and
    // 6 are kReplaced.
    const auto map = [&](int at) { return at < position ? at : (at >= oldEnd ? at + delta : kReplaced); };

    // Every scan looks one unit behind and one ahead: the last resting point
    // before the unit in front of the edit is unchanged, and so is everything before it.
    size_t base = 0;
    // The comparison is strict: for an edit at 100, a point at 100 is no use, because unit 99 was
    // scanned with a look ahead at unit 100.
    while (base + 1 < m_points.size() && m_points[base + 1].position < position)
        ++base;
    // Copied, because m_points grows again below and may move its elements.
    const RestingPoint start = m_points[base];
    std::vector<RestingPoint> oldPoints(m_points.begin() + std::ptrdiff_t(base) + 1, m_points.end());
    m_points.resize(base + 1);
    std::array<Marks, kScans> oldMarks;
    for (int i = 0; i < kScans; ++i) {
        Marks& marks = m_marks[size_t(i)];
        // The old marks after the restart are copied before truncate() drops them. They keep their
        // old order numbers, which is what the counts in the old resting points refer to.
        oldMarks[size_t(i)].ordered.assign(
            std::lower_bound(marks.ordered.begin(), marks.ordered.end(), start.counts[size_t(i)],
                             [](const Mark& m, int at) { return m.order < at; }),
            marks.ordered.end());
        oldMarks[size_t(i)].others.assign(
            std::lower_bound(marks.others.begin(), marks.others.end(), start.counts[size_t(i)],
                             [](const Mark& m, int at) { return m.order < at; }),
            marks.others.end());
        oldMarks[size_t(i)].count = marks.count;
        marks.truncate(start.counts[size_t(i)]);
    }
    m_state = start.state;
    m_size = size;
    m_lastScanned = 0;

    // Old resting points past the edit (and the unit after it) where the new
    // scan may find itself back in step.
    size_t candidate = 0;
    // A point at oldEnd is too early, since the unit after it still looks back at an edited one.
    while (candidate < oldPoints.size() && oldPoints[candidate].position < oldEnd + 1)
        ++candidate;
    const RestingPoint* inStep = nullptr;
    for (int at = start.position;;) {
        // The step is cut short so that it lands exactly on the moved candidate; the states can be
        // compared only at the same place.
        int to = std::min(size, at + m_stride);
        if (candidate < oldPoints.size())
            to = std::min(to, oldPoints[candidate].position + delta);
        scan(units, size, at, to);
        at = to;
        if (at >= size) {
            // The end was reached without getting back in step: `inStep` stays null and no old
            // marks are taken over.
            finish(units, size);
            break;
        }
        // Saved before the comparison, so the place where the scans meet has its point already and
        // the copying below starts with the one after it.
        m_points.push_back({at, m_state, counts()});
        if (candidate < oldPoints.size() && at == oldPoints[candidate].position + delta) {
            if (sameState(m_state, mappedState(oldPoints[candidate].state, map))) {
                inStep = &oldPoints[candidate];
                break;
            }
            ++candidate;
        }
    }

    // The marks and resting points after it are the old ones, moved.
    const std::array<int, kScans> scannedCounts = counts();
    if (inStep) {
        for (int i = 0; i < kScans; ++i) {
            // The marks that finish() added last time are among these and move along, which is why
            // it is not called on this path. No start can map to kReplaced, because sameState()
            // has matched every start still in use.
            for (Mark mark : oldMarks[size_t(i)].between(inStep->counts[size_t(i)], oldMarks[size_t(i)].count)) {
                mark.first = map(mark.first);
                mark.last = map(mark.last);
                m_marks[size_t(i)].add(mark);
            }
        }
        for (auto point = oldPoints.begin() + std::ptrdiff_t(inStep - oldPoints.data()) + 1; point != oldPoints.end();
             ++point) {
            // The counts are shifted by the difference at the meeting place: with 12 marks now, 10
            // there before and 15 at the old point, the moved point gets 17.
            RestingPoint moved{point->position + delta, mappedState(point->state, map), {}};
            for (int i = 0; i < kScans; ++i)
                moved.counts[size_t(i)] =
                    scannedCounts[size_t(i)] + point->counts[size_t(i)] - inStep->counts[size_t(i)];
            m_points.push_back(moved);
        }
    }

    // The look changed only where a mark went or came; the edited units too.
    // An old mark is compared by the units it covers that are still there.
    const auto firstKept = [&](int at) { return at < position ? at : (at >= oldEnd ? at + delta : newEnd); };
    // Replaced units shrink to nothing: with position 5, removed 2 and added 3, an old mark on 5
    // to 6 becomes 8 to 4, and a range that ends before it starts is skipped below.
    const auto lastKept = [&](int at) { return at < position ? at : (at >= oldEnd ? at + delta : position - 1); };
    int from = INT_MAX;
    int to = INT_MIN;
    // A pure deletion leaves no edited units to redraw, so only differing marks count then.
    if (added > 0) {
        from = position;
        to = newEnd;
    }
    for (int i = 0; i < kScans; ++i) {
        std::vector<Mark> gone = oldMarks[size_t(i)].between(start.counts[size_t(i)],
                                                             inStep ? inStep->counts[size_t(i)] : oldMarks[size_t(i)].count);
        for (Mark& mark : gone) {
            mark.first = firstKept(mark.first);
            mark.last = lastKept(mark.last);
        }
        // Only marks from the rescanned stretch are compared; those taken over behind it have not
        // changed their look.
        std::vector<Mark> came = m_marks[size_t(i)].between(start.counts[size_t(i)], scannedCounts[size_t(i)]);
        size_t head = 0;
        // Equal marks are stripped from both ends: if A B C became A D C, only B and D widen the
        // range. The tail loop counts `head` in so that no mark is used twice.
        while (head < gone.size() && head < came.size() && gone[head].sameLook(came[head]))
            ++head;
        size_t tail = 0;
        while (tail + head < gone.size() && tail + head < came.size() &&
               gone[gone.size() - 1 - tail].sameLook(came[came.size() - 1 - tail]))
            ++tail;
        for (const std::vector<Mark>* list : {&gone, &came}) {
            for (size_t k = head; k + tail < list->size(); ++k) {
                if ((*list)[k].first > (*list)[k].last)
                    continue;
                from = std::min(from, (*list)[k].first);
                to = std::max(to, (*list)[k].last + 1);
            }
        }
    }
    // Nothing changed its look, and an empty range at the edit says so.
    if (from >= to)
        return {position, position};
    return {std::max(0, from), std::min(size, to)};
}

// MARK: - Looks

QList<Span> KRMarkdownScanner::spans(int position, int length) const
{
    QList<Span> runs;
    // The request is clipped to the text; the returned spans still use positions in the whole
    // text.
    const int begin = std::max(0, position);
    const int end = std::min(m_size, position + length);
    if (begin >= end)
        return runs;
    const int width = end - begin;
    std::vector<Font> fonts(size_t(width), Font::Regular);
    std::vector<Color> colors(size_t(width), Color::Base);
    const auto apply = [&](const Mark& mark) {
        // `last` is included in the mark, hence the + 1; both ends are relative to `begin`.
        const int from = std::max(mark.first, begin) - begin;
        const int to = std::min(mark.last + 1, end) - begin;
        if (from >= to)
            return;
        // Font and colour are written separately, so a bold link keeps the font of one mark and
        // the colour of the other.
        if (mark.setsFont)
            std::fill(fonts.begin() + from, fonts.begin() + to, mark.font);
        if (mark.setsColor)
            std::fill(colors.begin() + from, colors.begin() + to, mark.color);
    };
    // Each scan in turn overwrites the ones before it; within a scan, later marks win.
    for (const Marks& marks : m_marks) {
        // Finds the first mark that reaches into the range. This works because `last` never goes
        // down in `ordered`, and as `first` does not either, the loop may stop at the first mark
        // starting at `end` or later.
        auto ordered = std::lower_bound(marks.ordered.begin(), marks.ordered.end(), begin,
                                        [](const Mark& m, int at) { return m.last < at; });
        auto other = marks.others.begin();
        while (true) {
            // `others` is not sorted by position, so each mark in it is tested.
            while (other != marks.others.end() && (other->last < begin || other->first >= end))
                ++other;
            const bool orderedLeft = ordered != marks.ordered.end() && ordered->first < end;
            if (!orderedLeft && other == marks.others.end())
                break;
            // The smaller order is applied first, so that a later mark overwrites an earlier one
            // across both lists.
            if (orderedLeft && (other == marks.others.end() || ordered->order < other->order))
                apply(*ordered++);
            else
                apply(*other++);
        }
    }
    int i = 0;
    while (i < width) {
        const Font font = fonts[size_t(i)];
        const Color color = colors[size_t(i)];
        int j = i + 1;
        while (j < width && fonts[size_t(j)] == font && colors[size_t(j)] == color)
            ++j;
        // Units in the default look produce no span, so a gap between spans means regular font and
        // base colour.
        if (font != Font::Regular || color != Color::Base)
            runs.append({begin + i, j - i, font, color});
        i = j;
    }
    return runs;
}
