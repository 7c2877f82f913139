#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QList>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QTextLayout>

#include "editor/KRMarkdownSpans.h"
#include "platform/SpellChecker.h"

// Shows the Markdown and HTML of the editor's text in fonts and colours, and
// underlines misspelled words. It sets formats on the text's layout only: the
// text, the caret and the undo steps stay as the typing left them. After each
// edit the spans of the whole text are worked out again and only the lines
// whose look changed are redrawn.
class KRHighlightingTextStorage : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    // Which of the checker's misspelled words are really wrong in this text.
    using SpellingFilter =
        std::function<QList<SpellChecker::Word>(const QString& text, const QList<SpellChecker::Word>& misspelled)>;

    // Highlights `document`; `checker` may be null (nothing is underlined).
    KRHighlightingTextStorage(QTextDocument* document, std::shared_ptr<SpellChecker> checker);

    void setSpellingFilter(SpellingFilter filter);

    const QList<KRMarkdownSpans::Span>& spans() const { return m_spans; }
    // The underlined words, as positions in the text.
    const QList<SpellChecker::Word>& misspelledWords() const { return m_misspelled; }
    // Whether no answer of the checker is awaited.
    bool isSpellingSettled() const { return m_pendingWords.isEmpty(); }

    static QTextCharFormat formatFor(KRMarkdownSpans::Font font, KRMarkdownSpans::Color color);

protected:
    void highlightBlock(const QString& text) override;

private:
    void textDidChange();
    void updateMisspelled();
    void checkNewWords();
    // Redraws the lines whose formats differ from what the text asks now.
    void refreshChangedBlocks();
    QList<QTextLayout::FormatRange> formatsForBlock(int position, int length) const;

    std::shared_ptr<SpellChecker> m_checker;
    SpellingFilter m_spellingFilter;
    QString m_text;
    QList<KRMarkdownSpans::Span> m_spans;
    QList<SpellChecker::Word> m_words;
    QList<SpellChecker::Word> m_misspelled;
    // Words asked of the checker already: whether each is misspelled.
    QHash<QString, bool> m_spelling;
    QSet<QString> m_pendingWords;
    mutable QHash<int, QTextCharFormat> m_formats;
    bool m_isRefreshing = false;
};
