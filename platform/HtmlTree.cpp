/*
 * Parses HTML with libxml2 and owns the resulting document until the destructor frees it. Text is
 * encoded as UTF-8 first and takes the same path as bytes. Lookups and writing are passed on to
 * HtmlTreeNode, whose handles point straight into the document and dangle once the tree is gone.
 */
#include "platform/HtmlTree.h"

#include <limits>
#include <mutex>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

// Repair what browsers repair, stay quiet about it, and never reach out.
constexpr int kOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;

// Looks at direct children only and returns the first match. A null parent gives null, so a
// document without a root yields null handles from head() and body().
xmlNode* childNamed(xmlNode* parent, const char* name)
{
    for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, reinterpret_cast<const xmlChar*>(name)) == 0)
            return child;
    }
    return nullptr;
}

} // namespace

HtmlTree::HtmlTree(xmlDoc* document) : m_document(document) {}

HtmlTree::~HtmlTree()
{
    xmlFreeDoc(m_document);
}

std::unique_ptr<HtmlTree> HtmlTree::parse(const QString& html)
{
    return parse(html.toUtf8(), QByteArrayLiteral("UTF-8"));
}

std::unique_ptr<HtmlTree> HtmlTree::parse(const QByteArray& html, const QByteArray& encoding)
{
    static std::once_flag once;
    // Sets up libxml2's global state once, before threads can parse at the same time.
    std::call_once(once, [] { xmlInitParser(); });
    // The parser takes its length as an int, so a larger size would be cut by the cast below.
    if (html.isEmpty() || html.size() > std::numeric_limits<int>::max())
        return nullptr;
    const QByteArray chosen = encoding.isEmpty() ? QByteArrayLiteral("UTF-8") : encoding;
    xmlDoc* document = htmlReadMemory(html.constData(), int(html.size()), nullptr, chosen.constData(), kOptions);
    if (!document)
        return nullptr;
    return std::unique_ptr<HtmlTree>(new HtmlTree(document));
}

HtmlTreeNode HtmlTree::documentElement() const
{
    return HtmlTreeNode(xmlDocGetRootElement(m_document));
}

HtmlTreeNode HtmlTree::head() const
{
    return HtmlTreeNode(childNamed(xmlDocGetRootElement(m_document), "head"));
}

HtmlTreeNode HtmlTree::body() const
{
    return HtmlTreeNode(childNamed(xmlDocGetRootElement(m_document), "body"));
}

QList<HtmlTreeNode> HtmlTree::elementsByTagName(const QString& name) const
{
    return elementsByTagNames({name});
}

QList<HtmlTreeNode> HtmlTree::elementsByTagNames(const QStringList& names) const
{
    return HtmlTreeNode::collect(xmlDocGetRootElement(m_document), true, names);
}

QString HtmlTree::toHtml() const
{
    return HtmlTreeNode::dump(m_document, nullptr);
}

QString HtmlTree::bodyHtml() const
{
    return body().innerHtml();
}
