/*
 * Decodes an XML-RPC answer from a stream of element events, without a document tree. The end of a
 * scalar or container leaves its result in m_currentValue, and the end of the enclosing value,
 * member, param or fault picks it up from there. Open containers and member names wait on their
 * own stacks, while the recorded depths tell whether text belongs to an untyped value. The depths
 * are right only if each end event matches an earlier start event. Each answer gets a new parser,
 * so no state carries over.
 */
#include "shell/weblog/KRXMLRPCParser.h"

#include <limits>

namespace {

// Leading white space, an optional sign and digits; 0 when there are none. Out
// of range values stop at the nearest limit.
qlonglong integerValue(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    constexpr qulonglong limit = qulonglong(std::numeric_limits<qlonglong>::max());
    qulonglong value = 0;
    // Stops at the first character that is not a digit: "12.5" gives 12, and a lone "-" gives 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + qulonglong(text[i] - '0');
        if (value > limit + 1)
            value = limit + 1;
    }
    // The magnitude of the smallest qlonglong is limit + 1, which qlonglong cannot hold, so that
    // value is returned directly instead of being negated.
    if (negative)
        return value > limit ? std::numeric_limits<qlonglong>::min() : -qlonglong(value);
    return value > limit ? std::numeric_limits<qlonglong>::max() : qlonglong(value);
}

// Other covers wrappers such as "data" as well as types that are not decoded, such as "double".
// Boolean shares Integer because its "0" or "1" is read as a number.
enum class Element { Value, Array, Struct, Member, Name, String, Integer, Param, Fault, Other };

// Called for every element of answers that reach megabytes: decided by length first.
Element elementOf(QByteArrayView name)
{
    switch (name.size()) {
    case 2:
        return name == "i4" ? Element::Integer : Element::Other;
    case 3:
        return name == "int" ? Element::Integer : Element::Other;
    case 4:
        return name == "name" ? Element::Name : Element::Other;
    case 5:
        if (name == "value")
            return Element::Value;
        if (name == "array")
            return Element::Array;
        if (name == "param")
            return Element::Param;
        if (name == "fault")
            return Element::Fault;
        return Element::Other;
    case 6:
        if (name == "struct")
            return Element::Struct;
        if (name == "member")
            return Element::Member;
        if (name == "string")
            return Element::String;
        return Element::Other;
    case 7:
        return name == "boolean" ? Element::Integer : Element::Other;
    default:
        return Element::Other;
    }
}

} // namespace

KRXMLRPCParser KRXMLRPCParser::parsedResponseFromData(const QByteArray& data)
{
    KRXMLRPCParser parser;
    // A refused answer (too deep, too many attributes) is not taken as XML-RPC at all.
    if (SafeXMLParser::parse(data, parser, kMaxResponseBytes, SafeXMLParser::Doctype::Refuse) ==
        SafeXMLParser::Result::Refused)
        return KRXMLRPCParser();
    return parser;
}

QString KRXMLRPCParser::faultMessage() const
{
    const QVariantMap fault = m_responseFault.toMap();
    // The two-argument arg() replaces both places in one pass, so a "%2" inside the server's
    // faultString stays as it is. A missing key gives an empty text.
    return QStringLiteral("%1 (error: %2)")
        .arg(fault.value(QStringLiteral("faultString")).toString(),
             fault.value(QStringLiteral("faultCode")).toString());
}

void KRXMLRPCParser::startElement(QByteArrayView name, const SafeXMLParser::Attributes&)
{
    // The depth now includes this element, so a value at m_depth - 1 is its direct parent. With a
    // value at depth 4, an "int" at depth 5 marks it as typed; an element deeper inside does not.
    ++m_depth;
    if (!m_valueDepths.isEmpty() && m_valueDepths.last() == m_depth - 1)
        m_valueTyped.last() = true;

    switch (elementOf(name)) {
    case Element::Param:
    case Element::Fault:
        // Each starts afresh: an empty one must not take the value before it.
        m_currentValue = QVariant();
        m_valueInParam = false;
        break;
    case Element::Value:
        m_valueInParam = true;
        m_currentValue = QVariant();
        m_valueDepths.append(m_depth);
        m_valueTyped.append(false);
        // White space before a type element is collected while the value is still untyped; the
        // start of a scalar clears it again.
        m_text.resize(0);
        break;
    case Element::Array:
    case Element::Struct: {
        auto container = std::make_shared<Container>();
        container->isList = name == "array";
        m_responseStack.push(container);
        m_currentValue = QVariant();
        break;
    }
    case Element::Member:
        // A member without a name or a value sets nothing.
        m_memberNames.push(QString());
        m_currentValue = QVariant();
        break;
    case Element::Name:
        m_collectingName = true;
        m_text.resize(0);
        break;
    case Element::String:
    case Element::Integer:
        m_collectingScalar = true;
        m_text.resize(0);
        break;
    default:
        break;
    }
}

void KRXMLRPCParser::characters(QByteArrayView text)
{
    // Text of a name, of a scalar, or directly inside an untyped <value>.
    if (m_collectingName || m_collectingScalar ||
        (!m_valueDepths.isEmpty() && m_valueDepths.last() == m_depth && !m_valueTyped.last()))
        m_text.append(text);
}

void KRXMLRPCParser::endElement(QByteArrayView name)
{
    --m_depth;
    switch (elementOf(name)) {
    case Element::Param:
        // "<param></param>" holds an empty string; a value of a kind not
        // decoded leaves the param out.
        if (!m_valueInParam)
            m_responseParams.append(QString());
        else if (m_currentValue.isValid())
            m_responseParams.append(m_currentValue);
        break;
    case Element::Fault:
        // A fault whose value is not a struct leaves m_responseFault invalid, so hasFault() stays
        // false.
        if (m_currentValue.typeId() == QMetaType::QVariantMap)
            m_responseFault = m_currentValue;
        break;
    case Element::Array:
    case Element::Struct: {
        // The container comes off the stack before its own value ends, so that value is then added
        // to the outer array, if there is one.
        ContainerRef container = m_responseStack.pop();
        if (!container)
            m_currentValue = QVariant();
        else if (container->isList)
            m_currentValue = QVariant(std::move(container->list));
        else
            m_currentValue = QVariant(std::move(container->map));
        break;
    }
    case Element::Value: {
        if (!m_valueDepths.isEmpty()) {
            // An untyped value without text becomes a valid empty string. A typed one keeps what
            // its type element left, which is an invalid variant for a type not decoded.
            if (!m_valueTyped.last())
                m_currentValue = QString::fromUtf8(m_text).trimmed();
            m_valueDepths.removeLast();
            m_valueTyped.removeLast();
        }
        m_text.resize(0);
        const ContainerRef& top =
            m_responseStack.isEmpty() ? ContainerRef() : m_responseStack.stackArray().last();
        // Only arrays collect here. Inside a struct the value stays in m_currentValue until the
        // member ends, where its name is known.
        if (top && top->isList && m_currentValue.isValid())
            top->list.append(m_currentValue);
        break;
    }
    case Element::Member: {
        // Storing waits for the end of the member, so its name and value may come in either order.
        // When a name repeats, the later member wins, and one without a decoded value removes the
        // earlier entry.
        const QString memberName = m_memberNames.pop();
        const ContainerRef top = m_responseStack.peek();
        if (top && !top->isList && !memberName.isNull()) {
            if (m_currentValue.isValid())
                top->map.insert(memberName, m_currentValue);
            else
                top->map.remove(memberName);
        }
        break;
    }
    case Element::Name:
        if (!m_memberNames.isEmpty()) {
            // Replaces the null name pushed when the member opened; a name still null at its end
            // means that the member had no name element.
            m_memberNames.pop();
            m_memberNames.push(QString::fromUtf8(m_text).trimmed());
        }
        m_collectingName = false;
        m_text.resize(0);
        break;
    case Element::String:
        m_currentValue = QString::fromUtf8(m_text).trimmed();
        m_collectingScalar = false;
        m_text.resize(0);
        break;
    case Element::Integer:
        m_currentValue = integerValue(m_text);
        m_collectingScalar = false;
        m_text.resize(0);
        break;
    default:
        break;
    }
}
