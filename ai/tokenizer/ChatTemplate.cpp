/*
 * Renders a chat template to text: the constructor lexes and parses the source once into
 * statements, and render walks them with a fresh Renderer over the caller's context. Values stay
 * QVariants throughout, and small helper functions give them the operators, indexing, filters and
 * tests of the template language. Errors travel as a RenderFailure thrown from any depth and
 * caught in render, which turns them into the error text of its result. Work is charged to a
 * budget that render places in a thread-local pointer, so the helpers reach it without having it
 * passed along, and a render that overspends fails like one with any other error.
 */
#include "ai/tokenizer/ChatTemplate.h"

#include <cmath>
#include <limits>

#include <QLocale>
#include <QScopeGuard>

#include "ai/tokenizer/TemplateLexer.h"
#include "ai/tokenizer/TemplateNodes.h"
#include "ai/tokenizer/TemplateParser.h"
#include "ai/tokenizer/TemplateText.h"
#include "platform/VariantKinds.h"

namespace {

// The "loop" variable inside a for loop.
struct LoopState
{
    qsizetype index0 = 0;
    qsizetype length = 0;
};

} // namespace

// The macro has to stand in the global namespace, which is why the unnamed one is closed and
// opened again around it. It lets a LoopState travel inside a QVariant.
Q_DECLARE_METATYPE(LoopState)

namespace {

using Expression = TemplateExpression;

// Not derived from std::exception, so render needs a handler of its own for it.
struct RenderFailure
{
    QString message;
};

[[noreturn]] void failWith(const QString& message)
{
    throw RenderFailure{message};
}

// What one render may spend: a template comes with the model's files, and a
// few lines of it could otherwise loop or double a text until the memory runs
// out. Steps count statements, loop passes and expressions; data counts the
// characters and items that operations make or walk through.
struct Budget
{
    qint64 steps = 0;
    qint64 data = 0;
};

// Null outside a render, in which case the two functions below charge nothing. Being per thread,
// it keeps renders on different threads from spending each other's budget.
thread_local Budget* t_budget = nullptr;

void spendSteps(qint64 count = 1)
{
    // Fails once the balance drops below zero, so the exact limit may still be spent: with 2 steps
    // left, two calls pass and the third throws.
    if (t_budget && (t_budget->steps -= count) < 0)
        failWith(QStringLiteral("the template takes more steps than a prompt can need"));
}

void spendData(qint64 count)
{
    if (t_budget && (t_budget->data -= count) < 0)
        failWith(QStringLiteral("the template makes more text than a prompt can need"));
}

// The template language's kinds of values, over QVariant: an invalid QVariant
// is undefined and a null pointer is none.
bool isUndefined(const QVariant& v)
{
    return !v.isValid();
}
bool isNone(const QVariant& v)
{
    return VariantKinds::isJsonNull(v);
}
bool isBool(const QVariant& v)
{
    return v.typeId() == QMetaType::Bool;
}
bool isNumber(const QVariant& v)
{
    return VariantKinds::isNumber(v);
}
bool isInteger(const QVariant& v)
{
    return isNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}
bool isString(const QVariant& v)
{
    return v.typeId() == QMetaType::QString;
}
bool isList(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList;
}
bool isMap(const QVariant& v)
{
    return v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantHash;
}
bool isLoop(const QVariant& v)
{
    return v.metaType() == QMetaType::fromType<LoopState>();
}

QString kindName(const QVariant& v)
{
    // The order decides the name: bool is tested before int, and int before float, since isNumber
    // accepts integers as well.
    if (isUndefined(v))
        return QStringLiteral("undefined");
    if (isNone(v))
        return QStringLiteral("none");
    if (isBool(v))
        return QStringLiteral("bool");
    if (isInteger(v))
        return QStringLiteral("int");
    if (isNumber(v))
        return QStringLiteral("float");
    if (isString(v))
        return QStringLiteral("str");
    if (isList(v))
        return QStringLiteral("list");
    if (isMap(v))
        return QStringLiteral("dict");
    if (isLoop(v))
        return QStringLiteral("loop");
    return QString::fromLatin1(v.typeName());
}

// A float as the reference prints it: the shortest text that reads back to
// the same number, with ".0" on whole numbers and an exponent from 1e16 on.
QString floatText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // The number is taken apart into plain digits and a decimal exponent, then laid out again by
    // the branches below: 1234.5 gives "1.2345e+03", so digits 12345 and exponent 3.
    const QString scientific = QString::number(value, 'e', QLocale::FloatingPointShortest);
    const qsizetype e = scientific.indexOf(QLatin1Char('e'));
    const int exponent = scientific.mid(e + 1).toInt();
    QString digits = scientific.left(e);
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    digits.remove(QLatin1Char('.'));
    QString text;
    if (exponent < -4 || exponent >= 16) {
        // A single digit gets no point: 1e16 becomes "1e+16", while 0.000015 becomes "1.5e-05".
        text = digits.left(1);
        if (digits.size() > 1)
            text += QLatin1Char('.') + digits.mid(1);
        text += QStringLiteral("e%1%2").arg(exponent < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                    .arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
    } else if (exponent < 0) {
        // 0.00015 has exponent -4 and digits 15, so three zeros go after the point.
        text = QStringLiteral("0.") + QString(-exponent - 1, QLatin1Char('0')) + digits;
    } else if (digits.size() <= exponent + 1) {
        // 1500 has digits 15 and exponent 3, so two zeros fill it up to "1500.0".
        text = digits + QString(exponent + 1 - digits.size(), QLatin1Char('0')) + QStringLiteral(".0");
    } else {
        text = digits.left(exponent + 1) + QLatin1Char('.') + digits.mid(exponent + 1);
    }
    return negative ? QLatin1Char('-') + text : text;
}

// What printing a value writes.
QString printed(const QVariant& v)
{
    if (isUndefined(v))
        return {};
    if (isNone(v))
        return QStringLiteral("None");
    if (isBool(v))
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (isInteger(v))
        return QString::number(v.toLongLong());
    if (isNumber(v))
        return floatText(v.toDouble());
    if (isString(v)) {
        // Charged each time it is printed, so a loop that prints one long text again and again
        // runs out of data.
        spendData(v.toString().size());
        return v.toString();
    }
    failWith(QStringLiteral("cannot print a value of kind %1").arg(kindName(v)));
}

// Undefined, none, zero and empty texts, lists and maps are false; what no test matches, such as
// the loop variable, is true.
bool truthy(const QVariant& v)
{
    if (isUndefined(v) || isNone(v))
        return false;
    if (isInteger(v))
        return v.toLongLong() != 0;
    if (isNumber(v))
        return v.toDouble() != 0;
    if (isString(v))
        return !v.toString().isEmpty();
    if (isList(v))
        return !v.toList().isEmpty();
    if (isMap(v))
        return !v.toMap().isEmpty();
    return true;
}

// Gives a QVariantMap for either map kind, so callers get one type with sorted keys. Only a hash
// is charged, as it is copied entry by entry.
QVariantMap asMap(const QVariant& v)
{
    if (v.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = v.toHash();
        spendData(hash.size());
        QVariantMap map;
        for (auto it = hash.begin(); it != hash.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return v.toMap();
}

bool equal(const QVariant& a, const QVariant& b)
{
    // An undefined value equals only another one, and in particular not none.
    if (isUndefined(a) || isUndefined(b))
        return isUndefined(a) && isUndefined(b);
    // Two integers are compared exactly; with a float on either side both become doubles, so 1
    // equals 1.0.
    if (isNumber(a) && isNumber(b)) {
        if (isInteger(a) && isInteger(b))
            return a.toLongLong() == b.toLongLong();
        return a.toDouble() == b.toDouble();
    }
    if (isNone(a) || isNone(b))
        return isNone(a) && isNone(b);
    if (isString(a) && isString(b)) {
        spendData(std::min(a.toString().size(), b.toString().size()));
        return a.toString() == b.toString();
    }
    if (isList(a) && isList(b)) {
        const QVariantList left = a.toList();
        const QVariantList right = b.toList();
        if (left.size() != right.size())
            return false;
        spendData(left.size());
        for (qsizetype i = 0; i < left.size(); ++i) {
            if (!equal(left[i], right[i]))
                return false;
        }
        return true;
    }
    if (isMap(a) && isMap(b)) {
        const QVariantMap left = asMap(a);
        const QVariantMap right = asMap(b);
        spendData(left.size() + right.size());
        // Keys come out sorted, so equal key lists mean the same set of keys, and each lookup in
        // `right` below finds its entry.
        if (left.keys() != right.keys())
            return false;
        for (auto it = left.begin(); it != left.end(); ++it) {
            if (!equal(it.value(), right.value(it.key())))
                return false;
        }
        return true;
    }
    return false;
}

// -1, 0 or 1; only numbers with numbers and texts with texts can be ordered.
int order(const QVariant& a, const QVariant& b)
{
    if (isNumber(a) && isNumber(b)) {
        if (isInteger(a) && isInteger(b))
            return a.toLongLong() < b.toLongLong() ? -1 : (a.toLongLong() > b.toLongLong() ? 1 : 0);
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (isString(a) && isString(b)) {
        spendData(std::min(a.toString().size(), b.toString().size()));
        return TemplateText::compare(a.toString(), b.toString());
    }
    failWith(QStringLiteral("cannot order %1 and %2").arg(kindName(a), kindName(b)));
}

bool compare(const QString& op, const QVariant& a, const QVariant& b)
{
    if (op == QLatin1String("=="))
        return equal(a, b);
    if (op == QLatin1String("!="))
        return !equal(a, b);
    // NaN compares false every way.
    if (isNumber(a) && isNumber(b) && (std::isnan(a.toDouble()) || std::isnan(b.toDouble())))
        return false;
    // order throws for kinds that cannot be ordered, so from here on the operands were two numbers
    // or two texts.
    const int c = order(a, b);
    if (op == QLatin1String("<"))
        return c < 0;
    if (op == QLatin1String("<="))
        return c <= 0;
    if (op == QLatin1String(">"))
        return c > 0;
    return c >= 0;
}

QVariant add(const QVariant& a, const QVariant& b)
{
    if (isNumber(a) && isNumber(b)) {
        if (isInteger(a) && isInteger(b)) {
            qlonglong sum = 0;
            // Signed overflow is undefined in C++, so the sum is checked and a result out of range
            // ends the render.
            if (qAddOverflow(a.toLongLong(), b.toLongLong(), &sum))
                failWith(QStringLiteral("integer overflow"));
            return sum;
        }
        return a.toDouble() + b.toDouble();
    }
    if (isString(a) && isString(b)) {
        spendData(qint64(a.toString().size()) + b.toString().size());
        return a.toString() + b.toString();
    }
    if (isList(a) && isList(b)) {
        spendData(qint64(a.toList().size()) + b.toList().size());
        return a.toList() + b.toList();
    }
    failWith(QStringLiteral("cannot add %1 and %2").arg(kindName(a), kindName(b)));
}

QVariant modulo(const QVariant& a, const QVariant& b)
{
    if (!isNumber(a) || !isNumber(b)) {
        if (isString(a))
            failWith(QStringLiteral("string formatting with '%' is not supported"));
        failWith(QStringLiteral("cannot take %1 modulo %2").arg(kindName(a), kindName(b)));
    }
    if (isInteger(a) && isInteger(b)) {
        const qlonglong x = a.toLongLong();
        const qlonglong y = b.toLongLong();
        if (y == 0)
            failWith(QStringLiteral("integer division or modulo by zero"));
        // Every integer is divisible by -1, and the lowest 64-bit integer % -1 would overflow.
        if (y == -1)
            return qlonglong(0);
        // C++ rounds the quotient toward zero: -7 % 3 gives -1, which becomes 2 below, and 7 % -3
        // gives 1, which becomes -2.
        qlonglong r = x % y;
        // The result takes the sign of the divisor.
        if (r != 0 && ((r < 0) != (y < 0)))
            r += y;
        return r;
    }
    const double x = a.toDouble();
    const double y = b.toDouble();
    if (y == 0)
        failWith(QStringLiteral("float modulo"));
    double r = std::fmod(x, y);
    if (r != 0 && ((r < 0) != (y < 0)))
        r += y;
    return r;
}

// Texts are indexed, measured and cut by code point, not by QString's UTF-16 units, so an emoji
// stored as a surrogate pair counts as one character.
QList<uint> codePoints(const QVariant& v)
{
    const QString text = v.toString();
    spendData(text.size());
    return text.toUcs4();
}

QString fromCodePoints(const QList<uint>& points, qsizetype from, qsizetype count)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + from, count);
}

// On the second pass of three, index0 is 1, index 2, revindex 2 and revindex0 1. An unknown name
// fails the render instead of giving undefined.
QVariant loopAttribute(const LoopState& loop, const QString& name)
{
    if (name == QLatin1String("index0"))
        return qlonglong(loop.index0);
    if (name == QLatin1String("index"))
        return qlonglong(loop.index0 + 1);
    if (name == QLatin1String("first"))
        return loop.index0 == 0;
    if (name == QLatin1String("last"))
        return loop.index0 == loop.length - 1;
    if (name == QLatin1String("length"))
        return qlonglong(loop.length);
    if (name == QLatin1String("revindex0"))
        return qlonglong(loop.length - loop.index0 - 1);
    if (name == QLatin1String("revindex"))
        return qlonglong(loop.length - loop.index0);
    failWith(QStringLiteral("unsupported template feature: loop.%1").arg(name));
}

QVariant item(const QVariant& object, const QVariant& key)
{
    // A missing entry only yields undefined, but reading from that undefined value fails, so a
    // missing step in a chain shows up one step later.
    if (isUndefined(object))
        failWith(QStringLiteral("cannot subscript an undefined value"));
    if (isMap(object)) {
        if (!isString(key))
            return {};
        const QVariantMap map = asMap(object);
        const auto it = map.constFind(key.toString());
        return it == map.constEnd() ? QVariant() : it.value();
    }
    if (isLoop(object) && isString(key))
        return loopAttribute(object.value<LoopState>(), key.toString());
    if ((isList(object) || isString(object)) && isInteger(key)) {
        qlonglong index = key.toLongLong();
        if (isList(object)) {
            const QVariantList list = object.toList();
            // A negative index counts from the end: -1 in a list of 3 becomes 2, while -4 becomes
            // -1 and yields undefined.
            if (index < 0)
                index += list.size();
            return index >= 0 && index < list.size() ? list[qsizetype(index)] : QVariant();
        }
        const QList<uint> points = codePoints(object);
        if (index < 0)
            index += points.size();
        return index >= 0 && index < points.size() ? QVariant(fromCodePoints(points, qsizetype(index), 1)) : QVariant();
    }
    return {};
}

QVariant attribute(const QVariant& object, const QString& name)
{
    if (isUndefined(object))
        failWith(QStringLiteral("cannot read '%1' of an undefined value").arg(name));
    if (isLoop(object))
        return loopAttribute(object.value<LoopState>(), name);
    if (isMap(object))
        return item(object, name);
    return {};
}

// Settles start and stop as positions first, then counts the items, and only then collects them.
// With no bounds and step -1, five items give start 4, stop -1 and a count of 5, so positions 4
// down to 0.
QVariant slice(const QVariant& object, const QVariant& startValue, const QVariant& stopValue, const QVariant& stepValue)
{
    if (!isList(object) && !isString(object))
        failWith(QStringLiteral("cannot slice a value of kind %1").arg(kindName(object)));
    auto bound = [](const QVariant& v, const char* what) -> std::optional<qlonglong> {
        if (isUndefined(v) || isNone(v))
            return std::nullopt;
        if (!isInteger(v))
            failWith(QStringLiteral("slice %1 must be an integer").arg(QLatin1String(what)));
        return v.toLongLong();
    };
    const qlonglong step = bound(stepValue, "step").value_or(1);
    if (step == 0)
        failWith(QStringLiteral("slice step cannot be zero"));
    const QList<uint> points = isString(object) ? codePoints(object) : QList<uint>();
    const QVariantList list = isList(object) ? object.toList() : QVariantList();
    const qlonglong length = isString(object) ? points.size() : list.size();
    // Going backwards, stop must be able to lie before the first item, hence -1, and start cannot
    // lie beyond the last.
    const qlonglong lower = step < 0 ? -1 : 0;
    const qlonglong upper = step < 0 ? length - 1 : length;
    auto clamp = [&](std::optional<qlonglong> value, qlonglong otherwise) {
        // An omitted bound is returned as it is, before the length is added: going backwards the
        // default stop is -1 and means before the first item, while a given -1 means the last
        // item.
        if (!value)
            return otherwise;
        qlonglong v = *value;
        if (v < 0)
            v += length;
        return std::clamp(v, lower, upper);
    };
    const qlonglong start = clamp(bound(startValue, "start"), step < 0 ? upper : lower);
    const qlonglong stop = clamp(bound(stopValue, "stop"), step < 0 ? lower : upper);
    // Start and stop lie within [-1, length]; the step may be any 64-bit number,
    // so the positions are counted from the distance, never by adding the step
    // past the end.
    const quint64 magnitude = step < 0 ? quint64(0) - quint64(step) : quint64(step);
    const quint64 distance = step > 0 ? (start < stop ? quint64(stop - start) : 0)
                                      : (start > stop ? quint64(start - stop) : 0);
    // Rounds the division up: start 1, stop 5 and step 2 have distance 4, so 3 / 2 + 1 = 2 items,
    // at 1 and 3. An empty range is set apart because 0 - 1 would wrap around.
    const quint64 count = distance == 0 ? 0 : (distance - 1) / magnitude + 1;
    spendData(qint64(count));
    QVariantList items;
    QList<uint> chosen;
    for (quint64 k = 0; k < count; ++k) {
        // k × magnitude < distance <= length + 1: no overflow.
        const qlonglong offset = qlonglong(k * magnitude);
        const qlonglong i = step > 0 ? start + offset : start - offset;
        if (isString(object))
            chosen.append(points[qsizetype(i)]);
        else
            items.append(list[qsizetype(i)]);
    }
    if (isString(object))
        return fromCodePoints(chosen, 0, chosen.size());
    return items;
}

QVariant filter(const QString& name, const QVariant& value)
{
    // trim works on the printed form, so a number becomes text and an undefined value an empty
    // one.
    if (name == QLatin1String("trim"))
        return TemplateText::strip(printed(value));
    // length
    if (isUndefined(value))
        return qlonglong(0);
    if (isString(value))
        return qlonglong(codePoints(value).size());
    if (isList(value))
        return qlonglong(value.toList().size());
    if (isMap(value))
        return qlonglong(asMap(value).size());
    failWith(QStringLiteral("a value of kind %1 has no length").arg(kindName(value)));
}

bool test(const QString& name, const QVariant& value)
{
    if (name == QLatin1String("string"))
        return isString(value);
    if (name == QLatin1String("defined"))
        return !isUndefined(value);
    if (name == QLatin1String("none"))
        return isNone(value);
    // iterable: an undefined value iterates as nothing
    return isUndefined(value) || isString(value) || isList(value) || isMap(value) || isLoop(value);
}

// Turns a value into the list a loop walks: a map gives its keys in sorted order, a text its code
// points one by one, an undefined value no passes at all.
QVariantList iterated(const QVariant& value)
{
    if (isUndefined(value))
        return {};
    if (isList(value))
        return value.toList();
    if (isMap(value)) {
        spendData(asMap(value).size());
        QVariantList keys;
        for (const QString& key : asMap(value).keys())
            keys.append(key);
        return keys;
    }
    if (isString(value)) {
        QVariantList characters;
        const QList<uint> points = codePoints(value);
        for (qsizetype i = 0; i < points.size(); ++i)
            characters.append(fromCodePoints(points, i, 1));
        return characters;
    }
    failWith(QStringLiteral("a value of kind %1 cannot be looped over").arg(kindName(value)));
}

// Carries out the statements of one render. It keeps a reference to the context, which must
// outlive it, and starts with one scope so that a `set` outside any loop has a place to go.
class Renderer
{
public:
    explicit Renderer(const QVariantMap& context)
        : m_context(context)
        , m_scopes(1)
    {
    }

    void run(const std::vector<TemplateStatement>& statements);
    QString output() const { return m_output; }

private:
    QVariant evaluate(const Expression& e);
    QVariant lookup(const QString& name) const;

    const QVariantMap& m_context;
    std::vector<QVariantMap> m_scopes; // innermost last; a loop's body has one per pass
    QString m_output;
};

QVariant Renderer::lookup(const QString& name) const
{
    // Innermost scope first, so a loop's variables hide outer ones, and the scopes hide the
    // context. A name found nowhere gives an invalid QVariant, which is undefined.
    for (auto scope = m_scopes.rbegin(); scope != m_scopes.rend(); ++scope) {
        const auto it = scope->constFind(name);
        if (it != scope->constEnd())
            return it.value();
    }
    return m_context.value(name);
}

void Renderer::run(const std::vector<TemplateStatement>& statements)
{
    for (const TemplateStatement& statement : statements) {
        spendSteps();
        switch (statement.kind) {
        case TemplateStatement::Kind::Text:
            spendData(statement.text.size());
            m_output += statement.text;
            break;
        case TemplateStatement::Kind::Output:
            m_output += printed(evaluate(*statement.expression));
            break;
        case TemplateStatement::Kind::Set:
            // Writes to the innermost scope: a value set in a loop's body is gone after that pass,
            // while an `if` opens no scope and its values stay.
            m_scopes.back().insert(statement.text, evaluate(*statement.expression));
            break;
        case TemplateStatement::Kind::If:
            for (const auto& [condition, body] : statement.branches) {
                if (!condition || truthy(evaluate(*condition))) {
                    run(body);
                    break;
                }
            }
            break;
        case TemplateStatement::Kind::For: {
            // The items are fixed before the first pass, so the length is known and the body
            // cannot change what is looped over.
            const QVariantList items = iterated(evaluate(*statement.expression));
            for (qsizetype i = 0; i < items.size(); ++i) {
                spendSteps();
                QVariantMap scope;
                scope.insert(statement.text, items[i]);
                scope.insert(QStringLiteral("loop"), QVariant::fromValue(LoopState{i, items.size()}));
                m_scopes.push_back(std::move(scope));
                run(statement.body);
                // Not reached when the body throws, which needs no cleanup, as render then drops
                // the whole Renderer.
                m_scopes.pop_back();
            }
            break;
        }
        }
    }
}

// Works the tree from the leaves up, one step per expression. Operands are evaluated on demand
// through `operand`, so a branch that is not taken costs nothing and cannot fail.
QVariant Renderer::evaluate(const Expression& e)
{
    spendSteps();
    auto operand = [&](size_t i) { return evaluate(*e.operands[i]); };
    switch (e.kind) {
    case Expression::Kind::Literal:
        return e.value;
    case Expression::Kind::Variable:
        return lookup(e.name);
    case Expression::Kind::Attribute:
        return attribute(operand(0), e.name);
    case Expression::Kind::Item:
        return item(operand(0), operand(1));
    case Expression::Kind::Slice: {
        // An omitted part of the slice is a null operand and becomes undefined, which slice reads
        // as not given.
        auto part = [&](size_t i) { return e.operands[i] ? evaluate(*e.operands[i]) : QVariant(); };
        return slice(operand(0), part(1), part(2), part(3));
    }
    case Expression::Kind::Add:
        return add(operand(0), operand(1));
    case Expression::Kind::Modulo:
        return modulo(operand(0), operand(1));
    case Expression::Kind::Negate: {
        const QVariant value = operand(0);
        if (isInteger(value)) {
            if (value.toLongLong() == std::numeric_limits<qlonglong>::min())
                failWith(QStringLiteral("integer overflow"));
            return -value.toLongLong();
        }
        if (isNumber(value))
            return -value.toDouble();
        failWith(QStringLiteral("cannot negate a value of kind %1").arg(kindName(value)));
    }
    case Expression::Kind::Compare: {
        // A chain compares each neighbouring pair and stops at the first false.
        QVariant left = operand(0);
        // `1 < 3 < 2` compares 1 with 3, then 3 with 2, and is false. The middle operand is
        // evaluated once and carried over in `left`.
        for (qsizetype i = 0; i < e.operators.size(); ++i) {
            const QVariant right = operand(size_t(i) + 1);
            if (!compare(e.operators[i], left, right))
                return false;
            left = right;
        }
        return true;
    }
    // And and Or give back one of their operands, not a bool, so `name or 'user'` can yield a
    // text. The right side is evaluated only when the left does not decide.
    case Expression::Kind::And: {
        const QVariant left = operand(0);
        return truthy(left) ? operand(1) : left;
    }
    case Expression::Kind::Or: {
        const QVariant left = operand(0);
        return truthy(left) ? left : operand(1);
    }
    case Expression::Kind::Not:
        return !truthy(operand(0));
    case Expression::Kind::Conditional:
        if (truthy(operand(0)))
            return operand(1);
        return e.operands[2] ? evaluate(*e.operands[2]) : QVariant();
    case Expression::Kind::Filter:
        return filter(e.name, operand(0));
    case Expression::Kind::Test:
        return test(e.name, operand(0)) != e.negated;
    case Expression::Kind::RaiseException:
        failWith(e.operands.empty() ? QStringLiteral("raise_exception") : printed(operand(0)));
    }
    failWith(QStringLiteral("unknown expression"));
}

} // namespace

// Parses at once and keeps either the statements or the error; render takes null statements as the
// sign of failure.
ChatTemplate::ChatTemplate(const QString& source)
{
    std::vector<TemplateToken> tokens;
    QString error;
    auto statements = std::make_unique<std::vector<TemplateStatement>>();
    if (!TemplateLexer::tokenize(source, tokens, &error) || !TemplateParser::parse(tokens, *statements, &error)) {
        // A result without error carries a null text, so a failure's text is made non-null even
        // when it is empty.
        m_error = error.isNull() ? QStringLiteral("") : error;
        return;
    }
    m_statements = std::move(statements);
}

ChatTemplate::~ChatTemplate() = default;

ChatTemplate::Result ChatTemplate::render(const QVariantMap& context) const
{
    if (!m_statements)
        return Result{{}, m_error};
    // dataSize runs before the new budget is installed, so measuring the context is not charged to
    // it. The data allowance is a fixed base plus a share that grows with the context.
    Budget budget{kMaximumSteps, kBaseData + kDataPerContextCharacter * dataSize(context)};
    // Kept so that a render started inside another one on the same thread gives the outer budget
    // back; the guard does this on every way out, exceptions included.
    Budget* const outer = t_budget;
    t_budget = &budget;
    const auto restore = qScopeGuard([outer] { t_budget = outer; });
    // std::bad_alloc derives from std::exception, so its handler has to come first.
    try {
        Renderer renderer(context);
        renderer.run(*m_statements);
        return Result{renderer.output(), {}};
    } catch (const RenderFailure& failure) {
        return Result{{}, failure.message.isNull() ? QStringLiteral("") : failure.message};
    } catch (const std::bad_alloc&) {
        return Result{{}, QStringLiteral("out of memory")};
    } catch (const std::exception& failure) {
        return Result{{}, QString::fromLocal8Bit(failure.what())};
    }
}

// Counts characters plus one for each item: ["ab", "c"] is (1 + 2) + (1 + 1) = 5, and {"role":
// "user"} is 1 + 4 + 4 = 9.
qint64 ChatTemplate::dataSize(const QVariant& value, int depth)
{
    // Deeper than any conversation: what lies below adds nothing to the budget.
    if (depth > 32)
        return 0;
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString().size();
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        qint64 total = 0;
        for (const QVariant& item : value.toList())
            total += 1 + dataSize(item, depth + 1);
        return total;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        qint64 total = 0;
        const QVariantMap map = value.typeId() == QMetaType::QVariantMap ? value.toMap() : asMap(value);
        for (auto it = map.begin(); it != map.end(); ++it)
            total += 1 + it.key().size() + dataSize(it.value(), depth + 1);
        return total;
    }
    default:
        return 1;
    }
}
