#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>
#include <QVariant>

// The parsed form of a chat template.

struct TemplateExpression
{
    enum class Kind {
        Literal,        // value
        Variable,       // name
        Attribute,      // operands[0].name
        Item,           // operands[0][operands[1]]
        Slice,          // operands[0][operands[1]:operands[2]:operands[3]], parts may be null
        Add,            // operands[0] + operands[1]
        Modulo,         // operands[0] % operands[1]
        Negate,         // -operands[0]
        Compare,        // operands[0] operators[0] operands[1] operators[1] …
        And,            // operands[0] and operands[1]
        Or,             // operands[0] or operands[1]
        Not,            // not operands[0]
        Conditional,    // operands[1] if operands[0] else operands[2] (may be null)
        Filter,         // operands[0] | name
        Test,           // operands[0] is [not] name
        RaiseException, // raise_exception(operands…)
    };
    Kind kind = Kind::Literal;
    QVariant value;
    QString name;
    QStringList operators;
    bool negated = false;
    int line = 1;
    std::vector<std::unique_ptr<TemplateExpression>> operands;
};

struct TemplateStatement
{
    enum class Kind { Text, Output, If, For, Set };
    Kind kind = Kind::Text;
    QString text; // Text: the text; For: the loop variable; Set: the name set
    std::unique_ptr<TemplateExpression> expression; // Output, For (what is looped over), Set
    // If: each condition with its statements; the condition of "else" is null.
    std::vector<std::pair<std::unique_ptr<TemplateExpression>, std::vector<TemplateStatement>>> branches;
    std::vector<TemplateStatement> body; // For
};
