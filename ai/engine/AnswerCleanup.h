#pragma once

#include <QString>
#include <QStringList>

// What is left of a model's answer for the user: its channel blocks (a thinking
// section, "<|channel>" up to "<channel|>") and its control tokens removed, and
// the whitespace around it trimmed.
namespace AnswerCleanup {

QString cleaned(const QString& answer);
// The control tokens it removes, in the order it removes them.
const QStringList& controlTokens();

} // namespace AnswerCleanup
