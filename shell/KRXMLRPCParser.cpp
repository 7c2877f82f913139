/*
 * Turns an XML-RPC response into variants as SafeXMLParser reports elements and text.
 * m_currentValue carries the value finished last, and the end of a surrounding element puts it
 * into a list, a struct, the parameters or the fault. Open arrays and structs sit on
 * m_responseStack and member names on m_memberNames, so containers can nest. m_depth with
 * m_valueDepths and m_valueTyped tells whether text stands directly in a value element that has no
 * type element.
 */
#include "shell/KRXMLRPCParser.h"

#include <limits>

namespace {

// Leading white space, an optional sign and digits; 0 when there are none. Out
// of range values stop at the nearest limit.
qlonglong integerValue(QByteArrayView text)
{
    // Reading ends at the first character that fits no step: " 42x" gives 42, and "-" gives 0.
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
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + qulonglong(text[i] - '0');
        if (value > limit + 1)
            value = limit + 1;
    }
    if (negative)
        return value > limit ? std::numeric_limits<qlonglong>::min() : -qlonglong(value);
    return value > limit ? std::numeric_limits<qlonglong>::max() : qlonglong(value);
}

// The types whose text is collected. Another one, such as double, still marks its value as typed,
// so that value stays invalid and is left out of its list or struct.
bool isScalar(QByteArrayView name)
{
    return name == "string" || name == "int" || name == "i4" || name == "boolean";
}

} // namespace

KRXMLRPCParser KRXMLRPCParser::parsedResponseFromData(const QByteArray& data)
{
    KRXMLRPCParser parser;
    SafeXMLParser::parse(data, parser, kMaxResponseBytes, SafeXMLParser::Doctype::Refuse);
    return parser;
}

QString KRXMLRPCParser::faultMessage() const
{
    const QVariantMap fault = m_responseFault.toMap();
    // Both texts are filled in by one arg() call, so a "%2" inside the fault string stays as it
    // is. The string "No user" with code 4 gives "No user (error: 4)".
    return QStringLiteral("%1 (error: %2)")
        .arg(fault.value(QStringLiteral("faultString")).toString(), fault.value(QStringLiteral("faultCode")).toString());
}

void KRXMLRPCParser::startElement(QByteArrayView name, const SafeXMLParser::Attributes&)
{
    ++m_depth;
    // A direct child of the innermost open value gives it a type: a value at depth 3 is marked by
    // an element at depth 4.
    if (!m_valueDepths.isEmpty() && m_valueDepths.last() == m_depth - 1)
        m_valueTyped.last() = true;

    if (name == "value") {
        m_currentValue = QVariant();
        m_valueDepths.append(m_depth);
        m_valueTyped.append(false);
        m_text.clear();
    }
    else if (name == "array" || name == "struct") {
        auto container = std::make_shared<Container>();
        container->isList = name == "array";
        m_responseStack.push(container);
        m_currentValue = QVariant();
    }
    else if (name == "member") {
        // A member without a name or a value sets nothing.
        m_memberNames.push(QString());
        // Keeps a member without a value from taking over the value of the member before it.
        m_currentValue = QVariant();
    }
    else if (name == "name") {
        m_collectingName = true;
        m_text.clear();
    }
    else if (isScalar(name)) {
        m_collectingScalar = true;
        m_text.clear();
    }
}

void KRXMLRPCParser::characters(QByteArrayView text)
{
    // Text of a name, of a scalar, or directly inside an untyped <value>.
    if (m_collectingName || m_collectingScalar
        || (!m_valueDepths.isEmpty() && m_valueDepths.last() == m_depth && !m_valueTyped.last()))
        m_text.append(text);
}

void KRXMLRPCParser::endElement(QByteArrayView name)
{
    --m_depth;
    if (name == "param") {
        if (m_currentValue.isValid())
            m_responseParams.append(m_currentValue);
    }
    else if (name == "fault") {
        // A fault counts only as a struct, which faultMessage() reads by name.
        if (m_currentValue.typeId() == QMetaType::QVariantMap)
            m_responseFault = m_currentValue;
    }
    else if (name == "array" || name == "struct") {
        // The finished container becomes the current value, and the end of the value or member
        // element around it hands it to the next container outward.
        ContainerRef container = m_responseStack.pop();
        if (!container)
            m_currentValue = QVariant();
        else if (container->isList)
            m_currentValue = QVariant(std::move(container->list));
        else
            m_currentValue = QVariant(std::move(container->map));
    }
    else if (name == "value") {
        if (!m_valueDepths.isEmpty()) {
            if (!m_valueTyped.last())
                m_currentValue = QString::fromUtf8(m_text).trimmed();
            m_valueDepths.removeLast();
            m_valueTyped.removeLast();
        }
        m_text.clear();
        const ContainerRef top = m_responseStack.peek();
        // A list takes its element here, but a struct waits for the end of the member, when the
        // name is known too.
        if (top && top->isList && m_currentValue.isValid())
            top->list.append(m_currentValue);
    }
    else if (name == "member") {
        const QString memberName = m_memberNames.pop();
        const ContainerRef top = m_responseStack.peek();
        if (top && !top->isList && !memberName.isNull()) {
            // A repeated name keeps the last value; a repeat without a value removes the earlier
            // one.
            if (m_currentValue.isValid())
                top->map.insert(memberName, m_currentValue);
            else
                top->map.remove(memberName);
        }
    }
    else if (name == "name") {
        if (!m_memberNames.isEmpty()) {
            // Swaps the null name pushed at the member's start for the real one.
            m_memberNames.pop();
            m_memberNames.push(QString::fromUtf8(m_text).trimmed());
        }
        m_collectingName = false;
        m_text.clear();
    }
    else if (name == "string") {
        // Comes before the isScalar() branch, which accepts string too and would read it as a
        // number.
        m_currentValue = QString::fromUtf8(m_text).trimmed();
        m_collectingScalar = false;
        m_text.clear();
    }
    else if (isScalar(name)) {
        // A boolean also ends up as a number: "1" becomes 1, not true.
        m_currentValue = integerValue(m_text);
        m_collectingScalar = false;
        m_text.clear();
    }
}
