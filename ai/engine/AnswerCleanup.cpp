/*
 * Strips a model's raw answer down to what the user reads. Whole channel blocks go first, because
 * they are recognised by their tokens, then the leftover control tokens, then the outer
 * whitespace.
 */
#include "ai/engine/AnswerCleanup.h"

#include <QRegularExpression>
#include <QStringList>

namespace AnswerCleanup {

const QStringList& controlTokens()
{
    static const QStringList tokens = {
        QStringLiteral("<|turn>"),          QStringLiteral("<turn|>"),      QStringLiteral("<|channel>"),
        QStringLiteral("<channel|>"),       QStringLiteral("<|tool_call>"), QStringLiteral("<tool_call|>"),
        QStringLiteral("<|tool_response>"), QStringLiteral("<tool_response|>"), QStringLiteral("<|think|>"),
    };
    return tokens;
}

QString cleaned(const QString& answer)
{
    // "<|channel>", a header line, then anything up to the first "<channel|>".
    static const QRegularExpression channelBlock(QStringLiteral(R"(<\|channel\>[^<\n]*\n([\s\S]*?)<channel\|>)"));
    QString text = answer;
    // Matches anew after each removal, as the offsets shift. A block without its closing token
    // does not match, so its text stays and only the opening token is removed below.
    for (QRegularExpressionMatch match = channelBlock.match(text); match.hasMatch(); match = channelBlock.match(text))
        text.remove(match.capturedStart(), match.capturedLength());
    for (const QString& token : controlTokens())
        text.remove(token);
    return text.trimmed();
}

} // namespace AnswerCleanup
