#pragma once

#include <vector>

#include <QString>

#include "ai/tokenizer/TemplateLexer.h"
#include "ai/tokenizer/TemplateNodes.h"

// Parses the tokens of a chat template into statements. It knows the part of
// the template language that chat templates use (set; if, elif and else; for
// with its loop variables; subscripts and slices; +, % and unary -; the
// comparisons; and, or and not; the conditional expression; the filters trim
// and length; the tests string, iterable, defined and none; raise_exception).
// Anything else is an error, so that a template is never rendered half-understood.
class TemplateParser
{
public:
    static bool parse(const std::vector<TemplateToken>& tokens, std::vector<TemplateStatement>& statements,
                      QString* error);
};
