#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class LanguageModelTokenizer;

// Turns generated tokens into text as they come. Text is handed out only when it
// is final: a character whose bytes are spread over several tokens waits for
// its last byte, and text that could be the start of a stop text waits until it
// is clear that it is not. When a stop text appears, the text before it is the
// last handed out and the stop text itself never is. Special tokens (padding,
// unused and image tokens) are no text and leave nothing, except the control
// tokens the answer's clean-up removes with what they enclose, and stop texts.
class AnswerStream
{
public:
    AnswerStream(const LanguageModelTokenizer& tokenizer, QStringList stopTexts);

    // The text that became final with this token (often "").
    QString add(int token);
    // A stop text has appeared; nothing more is handed out.
    bool stopped() const { return m_stopped; }
    // The text still held back at the end of generation (an unfinished
    // character, or what looked like the start of a stop text).
    QString finish();

private:
    QString release();

    const LanguageModelTokenizer& m_tokenizer;
    QStringList m_stopTexts;
    // Special tokens that stay in the text as they are spelt.
    QSet<int> m_keptSpecials;
    QList<int> m_pending; // tokens whose text may still be an unfinished character
    QString m_held;       // decoded text not yet handed out
    bool m_stopped = false;
};
