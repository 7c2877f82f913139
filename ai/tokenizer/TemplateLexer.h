#pragma once

#include <vector>

#include <QString>
#include <QVariant>

// One token of a chat template: text to copy, the bounds of a tag, or a
// piece of an expression inside a tag.
struct TemplateToken
{
    enum class Kind { Text, VariableBegin, VariableEnd, BlockBegin, BlockEnd, Name, String, Number, Operator, End };
    Kind kind = Kind::End;
    QString text;  // text, name, operator; a string literal's value
    QVariant value; // a number literal's value (qlonglong or double)
    int line = 1;
};

// Splits a chat template into tokens as the reference template engine does
// with trim_blocks and lstrip_blocks on: line breaks made "\n", one final line
// break dropped, "-" and "+" whitespace control, the first line break after a
// block tag removed, and the indentation before a block tag on its own line
// removed. Comments are dropped here.
class TemplateLexer
{
public:
    // Returns false with a message when the template cannot be split.
    static bool tokenize(const QString& source, std::vector<TemplateToken>& tokens, QString* error);
};
