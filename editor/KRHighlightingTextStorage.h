#pragma once

#include <functional>
#include <memory>

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QSyntaxHighlighter>
#include <QTextLayout>

#include "editor/KRMarkdownScanner.h"
#include "editor/KRMarkdownSpans.h"
#include "platform/SpellChecker.h"

// Shows the Markdown and HTML of the editor's text in fonts and colours, and
// underlines misspelled words. It sets formats on the text's layout only: the
// text, the caret and the undo steps stay as the typing left them. An edit is
// worked in where it happened: the marks are scanned again from shortly
// before it until the scan is back in step, the words around it are looked up
// again, and only the lines whose look changed are redrawn, so typing costs
// the same in a long post as in a short one.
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

    QList<KRMarkdownSpans::Span> spans() const { return m_scanner.spans(); }
    // How many units of the text the last edit had scanned again.
    int lastScannedLength() const { return m_scanner.lastScannedLength(); }
    // The underlined words, as positions in the text.
    const QList<SpellChecker::Word>& misspelledWords() const { return m_misspelled; }
    // Whether no answer of the checker is awaited.
    bool isSpellingSettled() const { return m_pendingWords.isEmpty(); }

    static QTextCharFormat formatFor(KRMarkdownSpans::Font font, KRMarkdownSpans::Color color);

protected:
    void highlightBlock(const QString& text) override;

private:
    void textDidChange(int position, int removed, int added);
    // The words between the units around an edit that no word holds.
    void updateWords(int position, int removed, int added);
    void updateMisspelled();
    void checkWords(const QList<SpellChecker::Word>& words);
    void spellingAnswered(const QHash<QString, bool>& answers);
    void markChanged(int from, int to);
    // Redraws the lines whose formats differ from what the text asks now.
    void refreshChangedBlocks();
    QList<QTextLayout::FormatRange> formatsForBlock(int position, int length) const;

    std::shared_ptr<SpellChecker> m_checker;
    SpellingFilter m_spellingFilter;
    QString m_text;
    KRMarkdownScanner m_scanner;
    // Parts of the text ([from, to)) whose lines may need new formats.
    QList<QPair<int, int>> m_changed;
    QList<SpellChecker::Word> m_words;
    QList<SpellChecker::Word> m_misspelled;
    // Words asked of the checker already: whether each is misspelled.
    QHash<QString, bool> m_spelling;
    QSet<QString> m_pendingWords;
    mutable QHash<int, QTextCharFormat> m_formats;
    bool m_isRefreshing = false;
};
