#include "platform/HtmlTreeNode.h"

#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <QSet>

namespace {

const xmlChar* xml(const QByteArray& utf8)
{
    return reinterpret_cast<const xmlChar*>(utf8.constData());
}

QString takeText(xmlChar* text)
{
    const QString result = text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
    xmlFree(text);
    return result;
}

} // namespace

bool HtmlTreeNode::isElement() const
{
    return m_node && m_node->type == XML_ELEMENT_NODE;
}

bool HtmlTreeNode::isText() const
{
    return m_node && (m_node->type == XML_TEXT_NODE || m_node->type == XML_CDATA_SECTION_NODE);
}

QString HtmlTreeNode::name() const
{
    return isElement() ? QString::fromUtf8(reinterpret_cast<const char*>(m_node->name)) : QString();
}

bool HtmlTreeNode::hasAttribute(const QString& name) const
{
    return isElement() && xmlHasProp(m_node, xml(name.toUtf8())) != nullptr;
}

QString HtmlTreeNode::attribute(const QString& name) const
{
    if (!isElement())
        return {};
    xmlChar* value = xmlGetProp(m_node, xml(name.toUtf8()));
    if (!value)
        return {};
    QString text = takeText(value);
    // Present but empty ("<img src>") is not the same as absent.
    return text.isNull() ? QStringLiteral("") : text;
}

void HtmlTreeNode::setAttribute(const QString& name, const QString& value)
{
    if (isElement())
        xmlSetProp(m_node, xml(name.toUtf8()), xml(value.toUtf8()));
}

void HtmlTreeNode::removeAttribute(const QString& name)
{
    if (!isElement())
        return;
    if (xmlAttr* attribute = xmlHasProp(m_node, xml(name.toUtf8())))
        xmlRemoveProp(attribute);
}

QString HtmlTreeNode::textContent() const
{
    return m_node ? takeText(xmlNodeGetContent(m_node)) : QString();
}

namespace {

bool isBlockElement(const xmlNode* node)
{
    static const QSet<QByteArray> blocks{"address", "article", "aside", "blockquote", "br", "dd", "div", "dl", "dt",
                                         "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4",
                                         "h5", "h6", "header", "hr", "li", "main", "nav", "ol", "p", "pre", "section",
                                         "table", "td", "th", "tr", "ul"};
    return node->type == XML_ELEMENT_NODE && blocks.contains(QByteArray(reinterpret_cast<const char*>(node->name)));
}

void appendReadableText(const xmlNode* node, QString& text)
{
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            // Line breaks in the source are spaces to a reader; blocks make the lines.
            QString part = QString::fromUtf8(reinterpret_cast<const char*>(child->content));
            part.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
            text += part;
        } else if (child->type == XML_ELEMENT_NODE) {
            const bool block = isBlockElement(child);
            if (block)
                text += QLatin1Char('\n');
            appendReadableText(child, text);
            if (block)
                text += QLatin1Char('\n');
        }
    }
}

} // namespace

QString HtmlTreeNode::readableText() const
{
    if (!m_node)
        return QString();
    QString raw;
    appendReadableText(m_node, raw);
    QStringList lines;
    for (const QString& line : raw.split(QLatin1Char('\n'))) {
        const QString simplified = line.simplified();
        if (!simplified.isEmpty())
            lines.append(simplified);
    }
    return lines.join(QLatin1Char('\n'));
}

void HtmlTreeNode::remove()
{
    if (!m_node || !m_node->parent)
        return;
    xmlUnlinkNode(m_node);
    xmlFreeNode(m_node);
    m_node = nullptr;
}

HtmlTreeNode HtmlTreeNode::parent() const
{
    if (!m_node || !m_node->parent || m_node->parent->type != XML_ELEMENT_NODE)
        return {};
    return HtmlTreeNode(m_node->parent);
}

QList<HtmlTreeNode> HtmlTreeNode::childElements() const
{
    QList<HtmlTreeNode> children;
    for (xmlNode* child = m_node ? m_node->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            children << HtmlTreeNode(child);
    }
    return children;
}

QList<HtmlTreeNode> HtmlTreeNode::elementsByTagName(const QString& name) const
{
    QList<HtmlTreeNode> found;
    const QByteArray wanted = name.toUtf8();
    // Depth first without recursion: pages can nest very deeply.
    xmlNode* node = m_node ? m_node->children : nullptr;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            if (xmlStrcmp(node->name, xml(wanted)) == 0)
                found << HtmlTreeNode(node);
            if (node->children) {
                node = node->children;
                continue;
            }
        }
        while (node != m_node && !node->next)
            node = node->parent;
        if (node == m_node)
            break;
        node = node->next;
    }
    return found;
}

QString HtmlTreeNode::dump(xmlDoc* document, xmlNode* node)
{
    xmlBuffer* buffer = xmlBufferCreate();
    xmlOutputBuffer* output = xmlOutputBufferCreateBuffer(buffer, nullptr);
    // Text goes out as UTF-8; only markup characters become references.
    if (node)
        htmlNodeDumpFormatOutput(output, document, node, "UTF-8", 0);
    else
        htmlDocContentDumpFormatOutput(output, document, "UTF-8", 0);
    xmlOutputBufferClose(output);
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                                           xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    return html;
}

QString HtmlTreeNode::outerHtml() const
{
    return m_node ? dump(m_node->doc, m_node) : QString();
}

QString HtmlTreeNode::innerHtml() const
{
    QString html;
    for (xmlNode* child = m_node ? m_node->children : nullptr; child; child = child->next)
        html += HtmlTreeNode(child).outerHtml();
    return html;
}
