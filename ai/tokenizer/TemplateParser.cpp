/*
 * Turns a flat token list into a tree of statements and expressions by recursive descent. parse()
 * checks that the list ends in an End token, then runs one Parser, whose read position is shared
 * by every method and only moves forward. statements() collects text and output and passes tags to
 * blockStatement(), whose handlers call statements() again for their bodies. Expressions descend
 * from the loosest binding, the conditional, down to primary(), each level building its node
 * around what the tighter level returned. An error at any depth is thrown as a SyntaxError, and
 * parse() turns it into a message and false.
 */
#include "ai/tokenizer/TemplateParser.h"

#include <stdexcept>

namespace {

using Kind = TemplateToken::Kind;
using ExpressionPtr = std::unique_ptr<TemplateExpression>;

struct SyntaxError
{
    QString message;
};

// Keeps a reference to the caller's tokens, so the vector must outlive the parser and stay
// unchanged while it runs. After a throw the position and depth are not reset, so an instance
// serves one parse.
class Parser
{
public:
    explicit Parser(const std::vector<TemplateToken>& tokens)
        : m_tokens(tokens)
    {
    }

    // Parses statements until a block tag whose first name is one of `ends`
    // (left unread, after its BlockBegin), or the end of the template when `ends` is empty.
    std::vector<TemplateStatement> statements(const QStringList& ends);

private:
    const TemplateToken& current() const { return m_tokens[m_index]; }
    const TemplateToken& peekAt(size_t ahead) const
    {
        // Clamped to the last token, so looking past the end sees End instead of reading out of
        // bounds.
        return m_tokens[std::min(m_index + ahead, m_tokens.size() - 1)];
    }
    // Returns the token being passed, not the one arrived at. The position stops on the final End
    // token, so current() is valid after any number of calls.
    const TemplateToken& next()
    {
        const TemplateToken& token = m_tokens[m_index];
        if (m_index + 1 < m_tokens.size())
            ++m_index;
        return token;
    }
    bool isOperator(const char* op) const
    {
        return current().kind == Kind::Operator && current().text == QLatin1String(op);
    }
    bool isName(const char* name) const
    {
        return current().kind == Kind::Name && current().text == QLatin1String(name);
    }
    // The line is that of the current token, so a check made after next() reports the line of the
    // token following the offending one.
    [[noreturn]] void fail(const QString& message) const
    {
        throw SyntaxError{message + QStringLiteral(" (line %1)").arg(current().line)};
    }
    [[noreturn]] void unsupported(const QString& what) const
    {
        fail(QStringLiteral("unsupported template feature: %1").arg(what));
    }
    void expectOperator(const char* op)
    {
        if (!isOperator(op))
            fail(QStringLiteral("expected '%1'").arg(QLatin1String(op)));
        next();
    }
    QString expectName()
    {
        if (current().kind != Kind::Name)
            fail(QStringLiteral("expected a name"));
        return next().text;
    }
    void expectBlockEnd()
    {
        if (current().kind != Kind::BlockEnd)
            fail(QStringLiteral("expected the end of the block tag"));
        next();
    }

    TemplateStatement blockStatement();
    TemplateStatement ifStatement();
    TemplateStatement forStatement();
    TemplateStatement setStatement();

    // Takes the line from the token current at the time of the call. In a binary node the right
    // operand is parsed first, as an argument, so the line is that of the token after it.
    ExpressionPtr make(TemplateExpression::Kind kind) const
    {
        auto expression = std::make_unique<TemplateExpression>();
        expression->kind = kind;
        expression->line = current().line;
        return expression;
    }
    // A null second operand is left out rather than stored. Nodes that need an empty slot kept,
    // such as Conditional and Slice, push their operands themselves.
    ExpressionPtr make(TemplateExpression::Kind kind, ExpressionPtr a, ExpressionPtr b = {}) const
    {
        auto expression = make(kind);
        expression->operands.push_back(std::move(a));
        if (b)
            expression->operands.push_back(std::move(b));
        return expression;
    }

    ExpressionPtr expression(bool conditional = true);
    ExpressionPtr orExpression();
    ExpressionPtr andExpression();
    ExpressionPtr notExpression();
    ExpressionPtr comparison();
    ExpressionPtr sum();
    ExpressionPtr product();
    ExpressionPtr unary(bool withFilters);
    ExpressionPtr primary();
    ExpressionPtr postfix(ExpressionPtr node);
    ExpressionPtr subscript(ExpressionPtr node);
    ExpressionPtr filters(ExpressionPtr node);
    ExpressionPtr call(ExpressionPtr node);

    // Nesting is bounded so that a crafted template cannot exhaust the stack.
    struct DepthGuard
    {
        explicit DepthGuard(Parser& parser)
            : m_parser(parser)
        {
            // Depth 200 is allowed and 201 fails. A pair of parentheses costs three levels, one
            // each in expression(), notExpression() and unary(), and statements() costs one. So a
            // name in a print statement at the top level may sit inside 65 pairs (1 + 3 * 66 =
            // 199), but not 66 (202). Chains such as "a + b + c" are loops and add no depth.
            if (++m_parser.m_depth > 200)
                m_parser.fail(QStringLiteral("the template nests too deeply"));
        }
        ~DepthGuard() { --m_parser.m_depth; }
        Parser& m_parser;
    };

    const std::vector<TemplateToken>& m_tokens;
    size_t m_index = 0;
    int m_depth = 0;
};

std::vector<TemplateStatement> Parser::statements(const QStringList& ends)
{
    DepthGuard guard(*this);
    std::vector<TemplateStatement> result;
    while (true) {
        const TemplateToken& token = current();
        switch (token.kind) {
        case Kind::End:
            // Running out of tokens is normal only at the top level; inside a body it means the
            // closing tag is absent, and the message lists the tags that would have done.
            if (!ends.isEmpty())
                fail(QStringLiteral("unexpected end of template, expected '%1'").arg(ends.join(QStringLiteral("' or '"))));
            return result;
        case Kind::Text: {
            TemplateStatement text;
            text.kind = TemplateStatement::Kind::Text;
            text.text = token.text;
            result.push_back(std::move(text));
            next();
            break;
        }
        case Kind::VariableBegin: {
            next();
            TemplateStatement output;
            output.kind = TemplateStatement::Kind::Output;
            output.expression = expression();
            if (current().kind != Kind::VariableEnd)
                fail(QStringLiteral("expected the end of the print statement"));
            next();
            result.push_back(std::move(output));
            break;
        }
        case Kind::BlockBegin:
            // Looks one token past BlockBegin so that the tag is consumed only when it belongs to
            // the caller. Skipping just BlockBegin leaves the name for the caller, which reads it
            // to learn which of its end tags was met.
            if (peekAt(1).kind == Kind::Name && ends.contains(peekAt(1).text)) {
                next();
                return result;
            }
            next();
            result.push_back(blockStatement());
            break;
        default:
            fail(QStringLiteral("unexpected token"));
        }
    }
}

// Entered with the tag name as the current token. It is only looked at here; each handler skips it
// with its own first next().
TemplateStatement Parser::blockStatement()
{
    if (current().kind != Kind::Name)
        fail(QStringLiteral("expected a tag name"));
    const QString tag = current().text;
    if (tag == QLatin1String("if"))
        return ifStatement();
    if (tag == QLatin1String("for"))
        return forStatement();
    if (tag == QLatin1String("set"))
        return setStatement();
    // Reached by tags that do not close the innermost open block, such as "endfor" directly inside
    // an "if", since statements() has already taken the ones that do.
    if (tag == QLatin1String("elif") || tag == QLatin1String("else") || tag.startsWith(QLatin1String("end")))
        fail(QStringLiteral("unexpected '%1'").arg(tag));
    unsupported(QStringLiteral("the tag '%1'").arg(tag));
}

// Adds one branch for each condition, in source order. With "if a", "elif b" and "else" around the
// texts x, y and z, the branches are (a, x), (b, y) and (null, z).
TemplateStatement Parser::ifStatement()
{
    TemplateStatement statement;
    statement.kind = TemplateStatement::Kind::If;
    next(); // if
    ExpressionPtr condition = expression();
    while (true) {
        expectBlockEnd();
        std::vector<TemplateStatement> body =
            statements({QStringLiteral("elif"), QStringLiteral("else"), QStringLiteral("endif")});
        statement.branches.emplace_back(std::move(condition), std::move(body));
        // statements() returned because it saw one of the three names, so this token is "elif",
        // "else" or "endif".
        const QString tag = next().text;
        if (tag == QLatin1String("elif")) {
            condition = expression();
            continue;
        }
        if (tag == QLatin1String("else")) {
            expectBlockEnd();
            // Only "endif" ends this body, so an "elif" or a second "else" after the first is
            // reported by blockStatement() as unexpected.
            statement.branches.emplace_back(nullptr, statements({QStringLiteral("endif")}));
            next(); // endif
        }
        // Closes the "endif" tag on both paths: its name was read either as the tag above or after
        // the else body.
        expectBlockEnd();
        return statement;
    }
}

TemplateStatement Parser::forStatement()
{
    TemplateStatement statement;
    statement.kind = TemplateStatement::Kind::For;
    next(); // for
    statement.text = expectName();
    if (isOperator(","))
        unsupported(QStringLiteral("unpacking in a for loop"));
    if (!isName("in"))
        fail(QStringLiteral("expected 'in'"));
    next();
    // Conditionals are turned off here so that an "if" after the looped value stays unread.
    // Otherwise "for m in items if x" would be taken as looping over a conditional expression
    // instead of being refused as a loop filter.
    statement.expression = expression(false);
    if (isName("if"))
        unsupported(QStringLiteral("a loop filter"));
    if (isName("recursive"))
        unsupported(QStringLiteral("a recursive loop"));
    expectBlockEnd();
    // "else" is listed as an end only so that it gets its own message below; without it
    // blockStatement() would call it unexpected.
    statement.body = statements({QStringLiteral("endfor"), QStringLiteral("else")});
    if (next().text == QLatin1String("else"))
        unsupported(QStringLiteral("'else' in a for loop"));
    expectBlockEnd();
    return statement;
}

TemplateStatement Parser::setStatement()
{
    TemplateStatement statement;
    statement.kind = TemplateStatement::Kind::Set;
    next(); // set
    statement.text = expectName();
    if (isOperator(".") || isOperator(","))
        unsupported(QStringLiteral("assigning to anything but a name"));
    // Tested before the "=" so that the block form, a set tag holding just a name, is named in the
    // error.
    if (current().kind == Kind::BlockEnd)
        unsupported(QStringLiteral("a set block"));
    expectOperator("=");
    statement.expression = expression();
    expectBlockEnd();
    return statement;
}

// "a if c else b" becomes operands c, a, b: the condition comes first although it is written
// second. The else part is a full expression, so "a if c else b if d else e" nests to the right,
// while "a if c if d" wraps the first conditional as the value of the second. With conditional
// false a trailing "if" is left for the caller.
ExpressionPtr Parser::expression(bool conditional)
{
    DepthGuard guard(*this);
    if (!conditional)
        return orExpression();
    ExpressionPtr value = orExpression();
    while (isName("if")) {
        next();
        ExpressionPtr condition = orExpression();
        ExpressionPtr otherwise;
        if (isName("else")) {
            next();
            otherwise = expression();
        }
        auto node = make(TemplateExpression::Kind::Conditional);
        node->operands.push_back(std::move(condition));
        node->operands.push_back(std::move(value));
        // Pushed even when null, so a Conditional has three operands whether or not "else" was
        // written.
        node->operands.push_back(std::move(otherwise));
        value = std::move(node);
    }
    return value;
}

// Groups to the left: "a or b or c" gives Or(Or(a, b), c). andExpression() is called for each
// side, so "and" binds tighter.
ExpressionPtr Parser::orExpression()
{
    ExpressionPtr left = andExpression();
    while (isName("or")) {
        next();
        left = make(TemplateExpression::Kind::Or, std::move(left), andExpression());
    }
    return left;
}

ExpressionPtr Parser::andExpression()
{
    ExpressionPtr left = notExpression();
    while (isName("and")) {
        next();
        left = make(TemplateExpression::Kind::And, std::move(left), notExpression());
    }
    return left;
}

// Sits above comparison(), so "not a == b" negates the whole comparison. The guard is needed
// because a run of "not" recurses here without passing through expression().
ExpressionPtr Parser::notExpression()
{
    DepthGuard guard(*this);
    if (isName("not")) {
        next();
        return make(TemplateExpression::Kind::Not, notExpression());
    }
    return comparison();
}

// A chain becomes one node rather than nested ones: "1 < x < 5" gives operands 1, x, 5 and
// operators "<", "<". There is always one more operand than operators. With no operator the first
// operand is returned as it is. Parentheses break the chain, as "(a < b) < c" has an inner Compare
// for its first operand.
ExpressionPtr Parser::comparison()
{
    ExpressionPtr first = sum();
    ExpressionPtr node;
    while (true) {
        QString op;
        if (isOperator("==") || isOperator("!=") || isOperator("<") || isOperator("<=") || isOperator(">")
            || isOperator(">="))
            op = current().text;
        else if (isName("in") || (isName("not") && peekAt(1).kind == Kind::Name && peekAt(1).text == QLatin1String("in")))
            unsupported(QStringLiteral("the 'in' operator"));
        else
            break;
        next();
        if (!node) {
            node = make(TemplateExpression::Kind::Compare);
            node->operands.push_back(std::move(first));
        }
        node->operators.append(op);
        node->operands.push_back(sum());
    }
    return node ? std::move(node) : std::move(first);
}

// Each operand is a product(), so "a + b % 2" gives Add(a, Modulo(b, 2)), and repeated "+" groups
// to the left.
ExpressionPtr Parser::sum()
{
    ExpressionPtr left = product();
    while (true) {
        if (isOperator("+")) {
            next();
            left = make(TemplateExpression::Kind::Add, std::move(left), product());
        } else if (isOperator("-")) {
            unsupported(QStringLiteral("subtraction"));
        } else if (isOperator("~")) {
            unsupported(QStringLiteral("the '~' operator"));
        } else {
            return left;
        }
    }
}

ExpressionPtr Parser::product()
{
    ExpressionPtr left = unary(true);
    while (true) {
        if (isOperator("%")) {
            next();
            left = make(TemplateExpression::Kind::Modulo, std::move(left), unary(true));
        } else if (isOperator("*") || isOperator("/") || isOperator("//") || isOperator("**")) {
            unsupported(QStringLiteral("the '%1' operator").arg(current().text));
        } else {
            return left;
        }
    }
}

// The operand of "-" is parsed without filters, which then apply to the negated value: "-x|length"
// gives Filter(Negate(x)). Attributes and subscripts are read inside the recursive call and bind
// tighter than the sign, so "-a.b" gives Negate(Attribute(a)).
ExpressionPtr Parser::unary(bool withFilters)
{
    DepthGuard guard(*this);
    ExpressionPtr node;
    if (isOperator("-")) {
        next();
        node = make(TemplateExpression::Kind::Negate, unary(false));
    } else if (isOperator("+")) {
        unsupported(QStringLiteral("unary '+'"));
    } else {
        node = primary();
    }
    node = postfix(std::move(node));
    return withFilters ? filters(std::move(node)) : std::move(node);
}

ExpressionPtr Parser::primary()
{
    const TemplateToken& token = current();
    switch (token.kind) {
    case Kind::Name: {
        // Made before next() so that it carries the name's own line. It starts as a Literal and
        // becomes a Variable if the name is not one of the constants.
        auto node = make(TemplateExpression::Kind::Literal);
        const QString& name = token.text;
        if (name == QLatin1String("true") || name == QLatin1String("True"))
            node->value = true;
        else if (name == QLatin1String("false") || name == QLatin1String("False"))
            node->value = false;
        else if (name == QLatin1String("none") || name == QLatin1String("None"))
            node->value = QVariant::fromValue(nullptr);
        else {
            node->kind = TemplateExpression::Kind::Variable;
            node->name = name;
        }
        next();
        return node;
    }
    case Kind::String: {
        // Adjacent string literals join into one.
        QString text;
        while (current().kind == Kind::String)
            text += next().text;
        auto node = make(TemplateExpression::Kind::Literal);
        node->value = text;
        return node;
    }
    case Kind::Number: {
        auto node = make(TemplateExpression::Kind::Literal);
        node->value = token.value;
        next();
        return node;
    }
    case Kind::Operator:
        if (token.text == QLatin1String("(")) {
            next();
            // A full expression may stand here, conditionals included. No node records the
            // parentheses; only the shape of the tree does.
            ExpressionPtr inner = expression();
            if (isOperator(","))
                unsupported(QStringLiteral("tuples"));
            expectOperator(")");
            return inner;
        }
        if (token.text == QLatin1String("["))
            unsupported(QStringLiteral("list literals"));
        if (token.text == QLatin1String("{"))
            unsupported(QStringLiteral("dictionary literals"));
        break;
    default:
        break;
    }
    // Also where an empty print statement or a missing operand ends up, since a closing token
    // cannot start an expression.
    fail(QStringLiteral("unexpected '%1'").arg(token.text));
}

// Wraps the node once for each suffix, left to right: "messages[0].role" gives
// Attribute(Item(messages, 0)) with the name role.
ExpressionPtr Parser::postfix(ExpressionPtr node)
{
    while (true) {
        if (isOperator(".")) {
            next();
            // "a.0" means the same as "a[0]" and builds the same Item node. A number that is not
            // an integer falls through to expectName(), which rejects it.
            if (current().kind == Kind::Number && current().value.typeId() == QMetaType::LongLong) {
                auto index = make(TemplateExpression::Kind::Literal);
                index->value = next().value;
                node = make(TemplateExpression::Kind::Item, std::move(node), std::move(index));
                continue;
            }
            auto attribute = make(TemplateExpression::Kind::Attribute, std::move(node));
            attribute->name = expectName();
            node = std::move(attribute);
        } else if (isOperator("[")) {
            node = subscript(std::move(node));
        } else if (isOperator("(")) {
            node = call(std::move(node));
        } else {
            return node;
        }
    }
}

// The number of colons read so far selects the part being filled. "x[1:]" gives a Slice with
// operands x, 1, null, null, and "x[:n:2]" gives x, null, n, 2. With no colon the result is an
// Item.
ExpressionPtr Parser::subscript(ExpressionPtr node)
{
    next(); // [
    ExpressionPtr parts[3];
    int colons = 0;
    while (!isOperator("]")) {
        if (isOperator(":")) {
            // Keeps colons within 0 to 2, the valid indexes of parts.
            if (++colons > 2)
                fail(QStringLiteral("expected ']'"));
            next();
            continue;
        }
        if (isOperator(","))
            unsupported(QStringLiteral("tuples as subscripts"));
        // A filled part means two expressions stand side by side with no colon between them, as in
        // "x[a b]".
        if (parts[colons])
            fail(QStringLiteral("expected ']'"));
        parts[colons] = expression();
    }
    next(); // ]
    if (colons == 0) {
        if (!parts[0])
            fail(QStringLiteral("expected a subscript"));
        return make(TemplateExpression::Kind::Item, std::move(node), std::move(parts[0]));
    }
    auto slice = make(TemplateExpression::Kind::Slice, std::move(node));
    // Missing parts are stored as null, so a Slice has four operands and each bound keeps its
    // place.
    for (auto& part : parts)
        slice->operands.push_back(std::move(part));
    return slice;
}

// The callee must be the plain name raise_exception; its node is then dropped, and the new node
// holds just the arguments.
ExpressionPtr Parser::call(ExpressionPtr node)
{
    if (node->kind != TemplateExpression::Kind::Variable || node->name != QLatin1String("raise_exception"))
        unsupported(QStringLiteral("calling anything but raise_exception"));
    next(); // (
    auto raise = make(TemplateExpression::Kind::RaiseException);
    while (!isOperator(")")) {
        // A comma is required before each argument but the first. After a trailing comma
        // expression() meets ")" and fails.
        if (!raise->operands.empty())
            expectOperator(",");
        if (current().kind == Kind::Name && peekAt(1).kind == Kind::Operator && peekAt(1).text == QLatin1String("="))
            unsupported(QStringLiteral("keyword arguments"));
        raise->operands.push_back(expression());
    }
    next(); // )
    return raise;
}

// Filters and tests share one loop and apply left to right: "x|trim|length" takes the length of
// the trimmed value. "is not" sets negated on the Test node instead of adding a Not node.
ExpressionPtr Parser::filters(ExpressionPtr node)
{
    while (true) {
        if (isOperator("|")) {
            next();
            const QString name = expectName();
            if (name != QLatin1String("trim") && name != QLatin1String("length"))
                unsupported(QStringLiteral("the filter '%1'").arg(name));
            if (isOperator("(") || isOperator("."))
                unsupported(QStringLiteral("arguments to the filter '%1'").arg(name));
            auto filter = make(TemplateExpression::Kind::Filter, std::move(node));
            filter->name = name;
            node = std::move(filter);
        } else if (isName("is")) {
            next();
            bool negated = false;
            if (isName("not")) {
                next();
                negated = true;
            }
            const QString name = expectName();
            static const QStringList tests = {QStringLiteral("string"), QStringLiteral("iterable"),
                                              QStringLiteral("defined"), QStringLiteral("none")};
            if (!tests.contains(name))
                unsupported(QStringLiteral("the test '%1'").arg(name));
            const TemplateToken& after = current();
            // A test's argument may be written without parentheses, so a string, a number or a
            // name right after the test counts as one. "else", "or" and "and" are excepted because
            // they continue the surrounding expression, as in "x is defined and y".
            const bool argument =
                (after.kind == Kind::Operator && (after.text == QLatin1String("(") || after.text == QLatin1String(".")))
                || after.kind == Kind::String || after.kind == Kind::Number
                || (after.kind == Kind::Name && after.text != QLatin1String("else") && after.text != QLatin1String("or")
                    && after.text != QLatin1String("and"));
            if (argument)
                unsupported(QStringLiteral("arguments to the test '%1'").arg(name));
            auto test = make(TemplateExpression::Kind::Test, std::move(node));
            test->name = name;
            test->negated = negated;
            node = std::move(test);
        } else if (isOperator("(")) {
            node = call(std::move(node));
        } else {
            return node;
        }
    }
}

} // namespace

// On failure error must point to a string, and statements keeps its former content because it is
// assigned only after the whole parse succeeds. On success error is not touched.
bool TemplateParser::parse(const std::vector<TemplateToken>& tokens, std::vector<TemplateStatement>& statements,
                           QString* error)
{
    // The Parser relies on this: its position stops on the last token, and its loops end because
    // End matches none of the things they look for.
    if (tokens.empty() || tokens.back().kind != Kind::End) {
        *error = QStringLiteral("no tokens");
        return false;
    }
    try {
        Parser parser(tokens);
        statements = parser.statements({});
        return true;
    } catch (const SyntaxError& e) {
        *error = e.message;
        return false;
    }
}
