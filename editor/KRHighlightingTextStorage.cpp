#include "editor/KRHighlightingTextStorage.h"

#include <algorithm>
#include <vector>

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include "shell/helpers/NamedColors.h"

using KRMarkdownSpans::Color;
using KRMarkdownSpans::Font;
using KRMarkdownSpans::Span;

namespace {

// Formats are kept per font and colour.
int formatKey(Font font, Color color)
{
    return int(font) * 16 + int(color);
}

} // namespace

KRHighlightingTextStorage::KRHighlightingTextStorage(QTextDocument* document, std::shared_ptr<SpellChecker> checker)
    : QSyntaxHighlighter(static_cast<QObject*>(document)), m_checker(std::move(checker))
{
    // Connected before the highlighter's own handling of an edit, so that the
    // lines it redraws see the spans of the new text.
    connect(document, &QTextDocument::contentsChange, this, [this] { textDidChange(); });
    connect(document, &QTextDocument::contentsChanged, this, [this] { refreshChangedBlocks(); });
    textDidChange();
    setDocument(document);
}

void KRHighlightingTextStorage::setSpellingFilter(SpellingFilter filter)
{
    m_spellingFilter = std::move(filter);
    updateMisspelled();
    refreshChangedBlocks();
}

QTextCharFormat KRHighlightingTextStorage::formatFor(Font font, Color color)
{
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

void KRHighlightingTextStorage::textDidChange()
{
    QString text = document() ? document()->toPlainText() : static_cast<QTextDocument*>(parent())->toPlainText();
    // Format changes are reported as edits too: they leave the text as it was.
    if (text == m_text && !m_text.isNull())
        return;
    m_text = std::move(text);
    m_spans = KRMarkdownSpans::spans(m_text);
    if (m_checker && m_checker->isAvailable()) {
        m_words = SpellChecker::words(m_text);
        updateMisspelled();
        checkNewWords();
    }
}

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

void KRHighlightingTextStorage::checkNewWords()
{
    QStringList unknown;
    for (const SpellChecker::Word& word : std::as_const(m_words)) {
        const QString text = m_text.mid(word.start, word.length);
        if (!m_spelling.contains(text) && !m_pendingWords.contains(text)) {
            m_pendingWords.insert(text);
            unknown.append(text);
        }
    }
    if (unknown.isEmpty())
        return;
    // The dictionary is asked on its own thread: typing never waits for it.
    m_checker->check(unknown, this, [this](const QHash<QString, bool>& answers) {
        for (auto it = answers.begin(); it != answers.end(); ++it) {
            m_spelling.insert(it.key(), it.value());
            m_pendingWords.remove(it.key());
        }
        updateMisspelled();
        refreshChangedBlocks();
    });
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
    auto span = std::lower_bound(m_spans.begin(), m_spans.end(), position,
                                 [](const Span& s, int at) { return s.start + s.length <= at; });
    for (; span != m_spans.end() && span->start < end; ++span) {
        const int from = std::max(span->start, position);
        const int to = std::min(span->start + span->length, end);
        std::fill(spanAt.begin() + (from - position), spanAt.begin() + (to - position), int(span - m_spans.begin()));
    }
    auto word = std::lower_bound(m_misspelled.begin(), m_misspelled.end(), position,
                                 [](const SpellChecker::Word& w, int at) { return w.start + w.length <= at; });
    for (; word != m_misspelled.end() && word->start < end; ++word) {
        const int from = std::max(word->start, position);
        const int to = std::min(word->start + word->length, end);
        std::fill(underlined.begin() + (from - position), underlined.begin() + (to - position), true);
    }
    const auto formatOf = [this](int spanIndex, bool underline) {
        QTextCharFormat format;
        if (spanIndex >= 0) {
            const Span& s = m_spans.at(spanIndex);
            const int key = formatKey(s.font, s.color);
            auto cached = m_formats.constFind(key);
            if (cached == m_formats.constEnd())
                cached = m_formats.insert(key, formatFor(s.font, s.color));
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
    while (i < length) {
        const int spanIndex = spanAt[size_t(i)];
        const bool underline = underlined[size_t(i)];
        int j = i + 1;
        while (j < length && underlined[size_t(j)] == underline &&
               (spanAt[size_t(j)] == spanIndex ||
                (spanAt[size_t(j)] >= 0 && spanIndex >= 0 &&
                 m_spans.at(spanAt[size_t(j)]).font == m_spans.at(spanIndex).font &&
                 m_spans.at(spanAt[size_t(j)]).color == m_spans.at(spanIndex).color)))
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
    for (const QTextLayout::FormatRange& range : formatsForBlock(currentBlock().position(), int(text.size())))
        setFormat(range.start, range.length, range.format);
}

void KRHighlightingTextStorage::refreshChangedBlocks()
{
    QTextDocument* doc = document();
    if (!doc || m_isRefreshing)
        return;
    m_isRefreshing = true;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        // A line an input method is composing in is redrawn by the next edit.
        if (!layout || !layout->preeditAreaText().isEmpty())
            continue;
        QList<QTextLayout::FormatRange> wanted = formatsForBlock(block.position(), block.length() - 1);
        if (layout->formats() == wanted)
            continue;
        // Set on the layout and laid out again, as the highlighter does, but
        // outside an edit: to the view and its editor the text has not changed.
        layout->setFormats(wanted);
        doc->markContentsDirty(block.position(), block.length());
    }
    m_isRefreshing = false;
}
