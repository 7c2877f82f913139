/*
 * Colours Markdown and underlines misspelled words in a text document, working from its own copy
 * of the text. Each edit patches that copy, then the scanner's spans and the sorted word lists, so
 * that their positions stay in step with the document. Words without a known answer go to the
 * spell checker, whose replies arrive later and are matched against the text as it is by then. All
 * these steps record ranges to redraw; once the edit is over, the lines in those ranges are
 * compared with their current look and laid out again if it differs. The highlighter's own pass
 * and this refresh take their formats from the same function.
 */
#include "editor/KRHighlightingTextStorage.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <unordered_set>
#include <utility>
#include <vector>

#include <QGuiApplication>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "shell/helpers/NamedColors.h"

using KRMarkdownSpans::Color;
using KRMarkdownSpans::Font;
using KRMarkdownSpans::Span;

namespace {

struct ViewHash
{
    size_t operator()(QStringView view) const { return qHash(view); }
};

// Formats are kept per font and colour.
int formatKey(Font font, Color color)
{
    // Font value 1 with colour value 3 gives 19. Keys stay distinct as long as colour values are
    // below 16.
    return int(font) * 16 + int(color);
}

// The document's text from `position`, as toPlainText() gives it.
QString plainText(QTextDocument* document, int position, int length)
{
    QTextCursor cursor(document);
    cursor.setPosition(position);
    cursor.setPosition(position + length, QTextCursor::KeepAnchor);
    // A selection marks line ends with Unicode separators instead of newlines. Each unit is
    // replaced by exactly one other, so the length and all positions still match the document.
    QString text = cursor.selectedText();
    for (QChar& unit : text) {
        switch (unit.unicode()) {
        case 0xfdd0: // the beginning and end of a frame
        case 0xfdd1:
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            unit = QLatin1Char('\n');
            break;
        case QChar::Nbsp:
            unit = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return text;
}

} // namespace

// The cast picks the base constructor that just sets a parent. The one taking a QTextDocument
// would attach the highlighter at once and connect its handling of edits ahead of the connections
// below.
KRHighlightingTextStorage::KRHighlightingTextStorage(QTextDocument* document, std::shared_ptr<SpellChecker> checker)
    : QSyntaxHighlighter(static_cast<QObject*>(document)), m_checker(std::move(checker))
{
    // Connected before the highlighter's own handling of an edit, so that the
    // lines it redraws see the spans of the new text.
    connect(document, &QTextDocument::contentsChange, this,
            [this](int position, int removed, int added) { textDidChange(position, removed, added); });
    // Qt emits this after contentsChange, when the edit is complete and lines outside the edited
    // ones can be laid out again.
    connect(document, &QTextDocument::contentsChanged, this, [this] { refreshChangedBlocks(); });
    // The copy is still null, so this reads the whole document whatever the numbers say. It comes
    // before setDocument so that the first highlighting finds spans ready.
    textDidChange(0, 0, 0);
    setDocument(document);
}

void KRHighlightingTextStorage::setSpellingFilter(SpellingFilter filter)
{
    m_spellingFilter = std::move(filter);
    // A new filter may drop words that were underlined or let others through, so the list is
    // rebuilt from the stored answers and the whole text is marked. Lines whose look stays the
    // same are skipped in the refresh.
    updateMisspelled();
    markChanged(0, int(m_text.size()));
    refreshChangedBlocks();
}

QTextCharFormat KRHighlightingTextStorage::formatFor(Font font, Color color)
{
    // Regular and Base set nothing, which leaves the document's own font and colour showing.
    QTextCharFormat format;
    switch (font) {
    case Font::Regular:
        break;
    case Font::Bold:
        format.setFontWeight(QFont::Bold);
        break;
    case Font::Italic:
        format.setFontItalic(true);
        break;
    case Font::Light:
        format.setFontWeight(QFont::Light);
        break;
    }
    const QPalette palette = QGuiApplication::palette();
    const auto named = [&palette](const char* name) { return qb_namedColor(QString::fromLatin1(name), palette); };
    switch (color) {
    case Color::Base:
        break;
    case Color::Blockquote:
        format.setForeground(named("color_syntax_blockquote"));
        break;
    case Color::Link:
        format.setForeground(QColor::fromRgbF(0.2f, 0.478f, 0.718f));
        break;
    case Color::Grey:
        format.setForeground(QColor::fromRgbF(0.502f, 0.502f, 0.502f));
        break;
    case Color::Headers:
        format.setForeground(named("color_syntax_headers"));
        break;
    case Color::Tags:
        format.setForeground(named("color_syntax_tags"));
        break;
    case Color::AttributeName:
        format.setForeground(named("color_syntax_attr_name"));
        break;
    case Color::AttributeValue:
        format.setForeground(named("color_syntax_attr_value"));
        break;
    }
    return format;
}

void KRHighlightingTextStorage::textDidChange(int position, int removed, int added)
{
    // While the constructor runs, no document is attached yet and the parent stands in for it.
    QTextDocument* doc = document() ? document() : static_cast<QTextDocument*>(parent());
    // The count includes the separator that ends the last block, which is not part of the text.
    const int size = doc->characterCount() - 1;
    // The patch is made only when the reported numbers agree with the copy: 10 units with 2
    // removed and 5 added must leave 13. Qt can count the final separator in an edit, as when the
    // whole text is replaced, and then everything is read again.
    const bool fits = !m_text.isNull() && position >= 0 && removed >= 0 && added >= 0 &&
                      position + removed <= m_text.size() && m_text.size() - removed + added == size;
    if (!fits) {
        QString text = doc->toPlainText();
        // A null string equals an empty one, so without the null test the first reading of an
        // empty document would stop here and leave the copy null.
        if (text == m_text && !m_text.isNull())
            return;
        // Never null from here on: a null text stands for one not read yet.
        m_text = text.isNull() ? QStringLiteral("") : std::move(text);
        m_scanner.reset(m_text);
        markChanged(0, int(m_text.size()));
        if (m_checker && m_checker->isAvailable()) {
            m_words = SpellChecker::words(m_text);
            updateMisspelled();
            checkWords(m_words);
        }
        return;
    }
    const QString piece = added > 0 ? plainText(doc, position, added) : QString();
    // Formats set on the text are reported as edits too: they leave the text as it was.
    if (removed == added && QStringView(m_text).mid(position, removed) == piece)
        return;
    // With room to grow: a text that goes in piece by piece is not copied whole for each.
    if (const qsizetype size = m_text.size() - removed + added; m_text.capacity() < size)
        m_text.reserve(size + size / 2);
    m_text.replace(position, removed, piece);
    // The scanner needs the text with the edit already in it. The range it returns is in positions
    // of the new text, as are the ranges marked for words.
    const KRMarkdownScanner::Range changed = m_scanner.update(m_text, position, removed, added);
    markChanged(changed.start, changed.end);
    if (m_checker && m_checker->isAvailable())
        updateWords(position, removed, added);
}

// Typing "s" at 7 in "the cat sat" gives from 4 and to 8 in the new text and oldTo 7 in the old
// one. The old word starting in 4 to 7, "cat", gives way to "cats", and "sat" moves from 8 to 9.
void KRHighlightingTextStorage::updateWords(int position, int removed, int added)
{
    const int delta = added - removed;
    // Words can only change between the units around the edit that no word holds.
    int from = position;
    while (from > 0 && SpellChecker::isWordUnit(m_text.at(from - 1)))
        --from;
    int to = position + added;
    while (to < m_text.size() && SpellChecker::isWordUnit(m_text.at(to)))
        ++to;
    const int oldTo = to - delta;
    const auto byStart = [](const SpellChecker::Word& word, int at) { return word.start < at; };
    // Works on both word lists, which must be sorted by start for the searches. The number of
    // words after the gap is kept rather than an iterator, because erasing and inserting
    // invalidate iterators; those words then move by the change in length.
    const auto splice = [&](QList<SpellChecker::Word>& list, const QList<SpellChecker::Word>& replacement) {
        const auto first = std::lower_bound(list.begin(), list.end(), from, byStart);
        const auto last = std::lower_bound(first, list.end(), oldTo, byStart);
        const qsizetype at = first - list.begin();
        const qsizetype tail = list.end() - last;
        list.erase(first, last);
        list.insert(at, replacement.size(), {});
        std::copy(replacement.begin(), replacement.end(), list.begin() + at);
        for (auto word = list.end() - tail; word != list.end(); ++word)
            word->start += delta;
    };
    const QList<SpellChecker::Word> words = SpellChecker::words(m_text, from, to);
    splice(m_words, words);
    QList<SpellChecker::Word> misspelled;
    for (const SpellChecker::Word& word : words) {
        // A stored true means misspelled. A word without an answer reads as false, so it is not
        // underlined until the checker has replied.
        if (m_spelling.value(m_text.mid(word.start, word.length)))
            misspelled.append(word);
    }
    // The filter's result takes the place of the list and has to stay sorted by start, since later
    // searches and merges rely on that order.
    if (m_spellingFilter && !misspelled.isEmpty())
        misspelled = m_spellingFilter(m_text, misspelled);
    splice(m_misspelled, misspelled);
    markChanged(from, to);
    checkWords(words);
}

// Rebuilds the list from answers already stored and asks the checker nothing.
void KRHighlightingTextStorage::updateMisspelled()
{
    QList<SpellChecker::Word> misspelled;
    for (const SpellChecker::Word& word : std::as_const(m_words)) {
        if (m_spelling.value(m_text.mid(word.start, word.length)))
            misspelled.append(word);
    }
    if (m_spellingFilter && !misspelled.isEmpty())
        misspelled = m_spellingFilter(m_text, misspelled);
    m_misspelled = std::move(misspelled);
}

void KRHighlightingTextStorage::checkWords(const QList<SpellChecker::Word>& words)
{
    QStringList unknown;
    for (const SpellChecker::Word& word : words) {
        const QString text = m_text.mid(word.start, word.length);
        // Words waiting for an answer are skipped too. Adding each one to the pending set right
        // away also keeps a word that occurs twice in the list from being asked twice.
        if (!m_spelling.contains(text) && !m_pendingWords.contains(text)) {
            m_pendingWords.insert(text);
            unknown.append(text);
        }
    }
    if (unknown.isEmpty())
        return;
    // The dictionary is asked on its own thread: typing never waits for it.
    m_checker->check(unknown, this, [this](const QHash<QString, bool>& answers) { spellingAnswered(answers); });
}

// Answers name words, not positions, so edits made while the checker was working do no harm: the
// words are looked up in the current list.
void KRHighlightingTextStorage::spellingAnswered(const QHash<QString, bool>& answers)
{
    QSet<QString> wrong;
    QSet<int> lengths;
    for (auto it = answers.begin(); it != answers.end(); ++it) {
        // Correct words are stored as well, before the early returns below, so that they are not
        // asked about again.
        m_spelling.insert(it.key(), it.value());
        m_pendingWords.remove(it.key());
        if (it.value()) {
            wrong.insert(it.key());
            lengths.insert(int(it.key().size()));
        }
    }
    // Only words found wrong change the text's look; they may be anywhere in it.
    if (wrong.isEmpty())
        return;
    // Looked up in place: a long text has a hundred thousand words and more.
    std::unordered_set<QStringView, ViewHash> wrongViews;
    // The views point into the strings held by the set above, which must stay unchanged as long as
    // the views are in use.
    for (const QString& word : std::as_const(wrong))
        wrongViews.insert(QStringView(word));
    const QStringView text(m_text);
    QList<SpellChecker::Word> found;
    for (const SpellChecker::Word& word : std::as_const(m_words)) {
        // The cheap length test comes first and spares hashing words that cannot match.
        if (lengths.contains(word.length) && wrongViews.count(text.mid(word.start, word.length)))
            found.append(word);
    }
    if (m_spellingFilter && !found.isEmpty())
        found = m_spellingFilter(m_text, found);
    if (found.isEmpty())
        return;
    QList<SpellChecker::Word> merged;
    merged.reserve(m_misspelled.size() + found.size());
    // Both lists are sorted by start, and a start found in both is kept once, so a word already
    // underlined is not doubled.
    std::set_union(m_misspelled.begin(), m_misspelled.end(), found.begin(), found.end(), std::back_inserter(merged),
                   [](const SpellChecker::Word& a, const SpellChecker::Word& b) { return a.start < b.start; });
    m_misspelled = std::move(merged);
    for (const SpellChecker::Word& word : std::as_const(found))
        markChanged(word.start, word.start + word.length);
    // No edit is under way to trigger the refresh, so it is called here.
    refreshChangedBlocks();
}

void KRHighlightingTextStorage::markChanged(int from, int to)
{
    // Ranges are half-open; an empty one has nothing to redraw and is dropped.
    if (from < to)
        m_changed.append({from, to});
}

QList<QTextLayout::FormatRange> KRHighlightingTextStorage::formatsForBlock(int position, int length) const
{
    QList<QTextLayout::FormatRange> ranges;
    if (length <= 0)
        return ranges;
    const int end = position + length;
    // Per unit of the line: its span (or none) and whether it is underlined.
    std::vector<int> spanAt(size_t(length), -1);
    std::vector<bool> underlined(size_t(length), false);
    const QList<Span> spans = m_scanner.spans(position, length);
    // Spans are written without clipping, so the scanner must return them cut to the line. Words
    // are clipped below instead.
    for (auto span = spans.begin(); span != spans.end(); ++span)
        std::fill(spanAt.begin() + (span->start - position), spanAt.begin() + (span->start + span->length - position),
                  int(span - spans.begin()));
    // Searches by where words end, which finds the first word reaching past the start of the line
    // even if it began before it. This relies on the words being sorted and not overlapping.
    auto word = std::lower_bound(m_misspelled.begin(), m_misspelled.end(), position,
                                 [](const SpellChecker::Word& w, int at) { return w.start + w.length <= at; });
    for (; word != m_misspelled.end() && word->start < end; ++word) {
        const int from = std::max(word->start, position);
        const int to = std::min(word->start + word->length, end);
        std::fill(underlined.begin() + (from - position), underlined.begin() + (to - position), true);
    }
    const auto formatOf = [this, &spans](int spanIndex, bool underline) {
        QTextCharFormat format;
        if (spanIndex >= 0) {
            const Span& s = spans.at(spanIndex);
            const int key = formatKey(s.font, s.color);
            auto cached = m_formats.constFind(key);
            if (cached == m_formats.constEnd())
                cached = m_formats.insert(key, formatFor(s.font, s.color));
            // A copy, so the underline added below does not get into the cached format.
            format = *cached;
        }
        if (underline) {
            format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
            format.setUnderlineColor(Qt::red);
        }
        return format;
    };
    // Runs of one look, as the layout keeps them: the plain ones left out.
    int i = 0;
    // In a line of 10 units with a span on 0 to 5 and a misspelled word on 3 to 8, this gives the
    // span alone for 3 units, both looks for 2 and the underline alone for 3; the last 2 get no
    // range. Neighbouring spans of equal font and colour join into one run, because the
    // highlighter merges them too and the refresh compares the two lists.
    while (i < length) {
        const int spanIndex = spanAt[size_t(i)];
        const bool underline = underlined[size_t(i)];
        int j = i + 1;
        while (j < length && underlined[size_t(j)] == underline &&
               (spanAt[size_t(j)] == spanIndex ||
                (spanAt[size_t(j)] >= 0 && spanIndex >= 0 &&
                 spans.at(spanAt[size_t(j)]).font == spans.at(spanIndex).font &&
                 spans.at(spanAt[size_t(j)]).color == spans.at(spanIndex).color)))
            ++j;
        if (spanIndex >= 0 || underline) {
            QTextLayout::FormatRange range;
            range.start = i;
            range.length = j - i;
            range.format = formatOf(spanIndex, underline);
            ranges.append(range);
        }
        i = j;
    }
    return ranges;
}

void KRHighlightingTextStorage::highlightBlock(const QString& text)
{
    // The ranges count from the start of the line, as setFormat expects.
    for (const QTextLayout::FormatRange& range : formatsForBlock(currentBlock().position(), int(text.size())))
        setFormat(range.start, range.length, range.format);
}

void KRHighlightingTextStorage::refreshChangedBlocks()
{
    QTextDocument* doc = document();
    // The flag stops a refresh from starting inside another one; the marked ranges then stay in
    // the list.
    if (!doc || m_isRefreshing || m_changed.isEmpty())
        return;
    m_isRefreshing = true;
    // The list is taken over whole, so ranges marked during the loop collect in a fresh one.
    QList<QPair<int, int>> changed = std::exchange(m_changed, {});
    // Sorted by start, so that the loop moves forward through the document and one position is
    // enough to tell what is done.
    std::sort(changed.begin(), changed.end());
    int done = 0; // blocks before it are redrawn already
    for (const auto& [from, to] : changed) {
        // Overlapping ranges do not redraw a line twice. With lines of 40 units, 0 to 50 covers
        // the first two and sets done to 80, so 20 to 80 then finds nothing left.
        QTextBlock block = doc->findBlock(std::max(from, done));
        for (; block.isValid() && block.position() < to; block = block.next()) {
            done = block.position() + block.length();
            QTextLayout* layout = block.layout();
            // A line an input method is composing in is redrawn by the next edit.
            if (!layout || !layout->preeditAreaText().isEmpty())
                continue;
            // A block's length includes its separator, which takes no format.
            QList<QTextLayout::FormatRange> wanted = formatsForBlock(block.position(), block.length() - 1);
            // Most useful after a full rescan or a new filter, when the whole text is marked:
            // lines that already look right are not laid out again.
            if (layout->formats() == wanted)
                continue;
            // Set on the layout and laid out again, as the highlighter does, but
            // outside an edit: to the view and its editor the text has not changed.
            layout->setFormats(wanted);
            doc->markContentsDirty(block.position(), block.length());
        }
    }
    m_isRefreshing = false;
}
