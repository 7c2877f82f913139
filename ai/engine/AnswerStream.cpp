/*
 * Turns tokens into text in two stages: tokens wait in m_pending until they decode to complete
 * characters, then the text waits in m_held until release finds that it neither holds a stop text
 * nor ends in the beginning of one. Tokens go through add in the order they were generated, and
 * finish flushes both stages at the end. Once a stop text was found, both return an empty string.
 */
#include "ai/engine/AnswerStream.h"

#include "ai/engine/AnswerCleanup.h"
#include "ai/tokenizer/LanguageModelTokenizer.h"

namespace {

// A run of byte tokens longer than any character is not waiting for more bytes.
constexpr int kLongestCharacterTokens = 4;

} // namespace

AnswerStream::AnswerStream(const LanguageModelTokenizer& tokenizer, QStringList stopTexts)
    : m_tokenizer(tokenizer)
    , m_stopTexts(std::move(stopTexts))
{
    // An empty stop text would be found at position 0 and end the answer at once.
    m_stopTexts.removeAll(QString());
    for (const QStringList& texts : {AnswerCleanup::controlTokens(), m_stopTexts}) {
        for (const QString& text : texts) {
            if (const std::optional<int> id = m_tokenizer.convertTokenToId(text))
                m_keptSpecials.insert(*id);
        }
    }
}

QString AnswerStream::add(int token)
{
    if (m_stopped)
        return {};
    if (m_keptSpecials.contains(token)) {
        // The waiting tokens came earlier, so they are decoded first to keep the text in token
        // order.
        if (!m_pending.isEmpty())
            m_held += m_tokenizer.decode(m_pending, true);
        m_pending.clear();
        m_held += m_tokenizer.decode({token}, false);
        return release();
    }
    m_pending.append(token);
    const QString text = m_tokenizer.decode(m_pending, true);
    // The decoder writes U+FFFD for bytes that do not (yet) form a character.
    if (text.endsWith(QChar::ReplacementCharacter) && m_pending.size() < kLongestCharacterTokens)
        return {};
    m_pending.clear();
    m_held += text;
    return release();
}

QString AnswerStream::release()
{
    // The match nearest the start wins, whatever the order of the stop texts in the list.
    int earliest = -1;
    for (const QString& stop : m_stopTexts) {
        const int at = int(m_held.indexOf(stop));
        if (at >= 0 && (earliest < 0 || at < earliest))
            earliest = at;
    }
    if (earliest >= 0) {
        m_stopped = true;
        const QString before = m_held.left(earliest);
        m_held.clear();
        return before;
    }
    // Keep back the longest end of the text that begins some stop text.
    qsizetype keep = 0;
    for (const QString& stop : m_stopTexts) {
        // Full matches are ruled out above, so a stop text can match with at most all but its last
        // character. With the stop text "<turn|>" and "Hi<tu" held, 3 characters stay back and
        // "Hi" goes out.
        for (qsizetype length = std::min(stop.size() - 1, m_held.size()); length > keep; --length) {
            if (m_held.endsWith(QStringView(stop).left(length))) {
                keep = length;
                break;
            }
        }
    }
    const QString out = m_held.left(m_held.size() - keep);
    m_held.remove(0, out.size());
    return out;
}

QString AnswerStream::finish()
{
    if (m_stopped)
        return {};
    if (!m_pending.isEmpty()) {
        m_held += m_tokenizer.decode(m_pending, true);
        m_pending.clear();
    }
    QString out = release();
    // The call above may itself have found a stop text; if not, what it kept back can no longer
    // become one and is handed out.
    if (!m_stopped) {
        out += m_held;
        m_held.clear();
    }
    return out;
}
