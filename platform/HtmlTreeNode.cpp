/*
 * Wraps a bare libxml2 node pointer for reading, searching, changing and writing HTML. Strings
 * cross the border as UTF-8: arguments are encoded for one call, and results are copied before
 * libxml2's memory is freed. The traversals follow the child, sibling and parent links in loops,
 * so depth costs no stack. readableText() feeds walk() into a small line builder, while the tag
 * searches share collect() and the HTML writers share dump(). Changes free nodes at once, which
 * leaves other handles to them dangling.
 */
#include "platform/HtmlTreeNode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <QStringList>

namespace {

// Borrows the bytes without copying. A temporary passed in lives until the end of the full
// expression, so use the result inside that same call and never store it.
const xmlChar* xml(const QByteArray& utf8)
{
    return reinterpret_cast<const xmlChar*>(utf8.constData());
}

// Takes ownership of a string that libxml2 allocated: copies it, then frees it. Null gives a null
// text.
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

QStringList HtmlTreeNode::attributeNames() const
{
    QStringList names;
    if (!isElement())
        return names;
    for (xmlAttr* attribute = m_node->properties; attribute; attribute = attribute->next)
        names << QString::fromUtf8(reinterpret_cast<const char*>(attribute->name));
    return names;
}

QString HtmlTreeNode::textContent() const
{
    if (!m_node)
        return QString();
    if (m_node->type != XML_ELEMENT_NODE)
        return takeText(xmlNodeGetContent(m_node));
    // An element's text is its text nodes' in document order: measured first,
    // then gathered, so that a long article is copied once.
    const auto walk = [this](const auto& visit) {
        for (const xmlNode* node = m_node->children; node;) {
            if (!visit(node))
                return false;
            // Only elements are entered, since the children of an entity reference belong to its
            // declaration and climbing from there would not lead back to m_node.
            if (node->children && node->type == XML_ELEMENT_NODE) {
                node = node->children;
                continue;
            }
            // Climbs from a last child to the nearest ancestor with a next sibling, but stops at
            // m_node, whose own siblings are not part of its text.
            while (node != m_node && !node->next)
                node = node->parent;
            node = node == m_node ? nullptr : node->next;
        }
        return true;
    };
    qsizetype bytes = 0;
    // Counts UTF-8 bytes, not characters: "a" followed by "é" makes 3. The first entity reference
    // ends the walk, and the count is then not used.
    const bool plain = walk([&bytes](const xmlNode* node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
            bytes += node->content ? qsizetype(std::strlen(reinterpret_cast<const char*>(node->content))) : 0;
        // Entity references are left to libxml2, which knows where their text is.
        return node->type != XML_ENTITY_REF_NODE;
    });
    if (!plain)
        return takeText(xmlNodeGetContent(m_node));
    QByteArray utf8;
    utf8.reserve(bytes);
    walk([&utf8](const xmlNode* node) {
        if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) && node->content)
            utf8.append(reinterpret_cast<const char*>(node->content));
        return true;
    });
    return QString::fromUtf8(utf8);
}

namespace {

bool isBlockElement(const xmlNode* node)
{
    static constexpr std::string_view kBlocks[] = {
        "address", "article", "aside", "blockquote", "br", "dd", "div", "dl", "dt", "fieldset", "figcaption", "figure",
        "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "li", "main", "nav", "ol", "p", "pre",
        "section", "table", "td", "th", "tr", "ul"};
    // An entry out of order could be missed by the binary search, so insert new names by byte
    // value: "h6" stands before "header" because '6' sorts before 'e'.
    static_assert(std::ranges::is_sorted(kBlocks), "searched by halves");
    return node->type == XML_ELEMENT_NODE
           && std::ranges::binary_search(kBlocks, std::string_view(reinterpret_cast<const char*>(node->name)));
}

// Builds the lines of readable text as the characters come: each line with its
// runs of white space made one space and no space at either end, empty lines
// left out, a line break between lines.
class ReadableLines
{
public:
    // Line state carries over between calls, so a word split by inline markup stays whole, and "a
    // " followed by "b" from another node gives "a b".
    void addText(const char* utf8)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
        while (*bytes) {
            if (*bytes < 0x80) {
                const char16_t c = *bytes++;
                // The range from tab to carriage return also takes in line feed, vertical tab and
                // form feed.
                add(c, c == ' ' || (c >= '\t' && c <= '\r'));
                continue;
            }
            // A run of multi-byte sequences (every byte of one is 0x80 or more) decodes on its own.
            const unsigned char* end = bytes;
            // The terminating zero is below 0x80, so it ends this scan too.
            while (*end >= 0x80)
                ++end;
            const QString run = QString::fromUtf8(reinterpret_cast<const char*>(bytes), end - bytes);
            // QChar::isSpace also accepts the no-break space, which therefore collapses like any
            // other.
            for (const QChar c : run)
                add(c.unicode(), c.isSpace());
            bytes = end;
        }
    }

    // Writes nothing itself: add() puts the line break in front of the next visible character, so
    // repeated breaks leave no empty line and the text never ends in one. A space still pending is
    // dropped.
    void breakLine()
    {
        m_lineHasText = false;
        m_pendingSpace = false;
    }

    // Cuts off the unused storage and moves the text out. Call it once, at the end, because m_size
    // and m_out are not reset.
    QString take()
    {
        m_text.truncate(m_size);
        return std::move(m_text);
    }

private:
    void add(char16_t c, bool space)
    {
        if (space) {
            // A space is only remembered, and only after visible text. So "  a  b " becomes "a b":
            // the leading run is ignored, the middle one is written before "b", and the last is
            // never written.
            m_pendingSpace = m_lineHasText;
            return;
        }
        if (!m_lineHasText) {
            if (m_size > 0)
                put(u'\n');
            m_lineHasText = true;
        } else if (m_pendingSpace) {
            put(u' ');
        }
        m_pendingSpace = false;
        put(c);
    }

    // Characters go straight into the text's storage, which doubles as it fills.
    void put(char16_t c)
    {
        if (m_size == m_text.size()) {
            // Grows from 0 to 256, then 512, 1024 and so on. Resizing can move the storage, so
            // m_out must be fetched again.
            m_text.resize(std::max<qsizetype>(256, 2 * m_size));
            m_out = reinterpret_cast<char16_t*>(m_text.data());
        }
        m_out[m_size++] = c;
    }

    QString m_text;
    char16_t* m_out = nullptr;
    // Characters written so far; m_text.size() is the room available, not the length of the text.
    qsizetype m_size = 0;
    bool m_lineHasText = false;
    bool m_pendingSpace = false;
};

} // namespace

QString HtmlTreeNode::readableText() const
{
    if (!m_node)
        return QString();
    ReadableLines lines;
    walk(
        [&lines](const HtmlTreeNode& node) {
            if (node.m_node->type != XML_ELEMENT_NODE) {
                // Line breaks in the source are spaces to a reader; blocks make the lines.
                if (node.m_node->content)
                    lines.addText(reinterpret_cast<const char*>(node.m_node->content));
            } else if (isBlockElement(node.m_node)) {
                // Breaking on entry and again on leaving makes "a<div>b</div>c" three lines. An
                // empty "br" breaks twice, which still counts as one.
                lines.breakLine();
            }
            return true;
        },
        [&lines](const HtmlTreeNode& element) {
            if (isBlockElement(element.m_node))
                lines.breakLine();
        });
    return lines.take();
}

// The links of a node are read after its callback returns, so contents that `enter` replaces are
// visited in their new form, but neither callback may remove the node it is given or an ancestor
// of it.
void HtmlTreeNode::walk(const std::function<bool(const HtmlTreeNode& node)>& enter,
                        const std::function<void(const HtmlTreeNode& element)>& leave) const
{
    if (!m_node)
        return;
    xmlNode* node = m_node->children;
    while (node) {
        bool descend = false;
        if (node->type == XML_ELEMENT_NODE)
            descend = enter(HtmlTreeNode(node)) && node->children;
        else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
            enter(HtmlTreeNode(node));
        if (descend) {
            node = node->children;
            continue;
        }
        if (node->type == XML_ELEMENT_NODE)
            leave(HtmlTreeNode(node));
        // Up past every element whose last child this was, leaving each.
        while (!node->next && node->parent != m_node) {
            node = node->parent;
            leave(HtmlTreeNode(node));
        }
        node = node->next;
    }
}

void HtmlTreeNode::remove()
{
    if (!m_node || !m_node->parent)
        return;
    xmlUnlinkNode(m_node);
    xmlFreeNode(m_node);
    // Only this handle is cleared. Copies of it, and handles to nodes below, now point to freed
    // memory.
    m_node = nullptr;
}

void HtmlTreeNode::setRawContents(const QString& html)
{
    if (!isElement())
        return;
    // The old contents go first, so they are lost even when `html` is empty or cannot be parsed,
    // and handles to them become invalid.
    while (xmlNode* child = m_node->children) {
        xmlUnlinkNode(child);
        xmlFreeNode(child);
    }
    const QByteArray utf8 = html.toUtf8();
    if (utf8.isEmpty())
        return;
    constexpr int kOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
    xmlDoc* fragment = htmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8", kOptions);
    if (!fragment)
        return;
    xmlNode* root = xmlDocGetRootElement(fragment);
    // Falls back to the root element when the fragment has no "body".
    xmlNode* holder = root;
    for (xmlNode* child = root ? root->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && std::string_view(reinterpret_cast<const char*>(child->name)) == "body")
            holder = child;
    }
    for (xmlNode* child = holder ? holder->children : nullptr; child; child = child->next) {
        // Deep copies made for this document are needed because the fragment is freed below.
        // xmlAddChild may merge a text copy into the text before it and free the copy, so it is
        // not used afterwards.
        if (xmlNode* copy = xmlDocCopyNode(child, m_node->doc, 1))
            xmlAddChild(m_node, copy);
    }
    xmlFreeDoc(fragment);
}

HtmlTreeNode HtmlTreeNode::parent() const
{
    // The root element's parent is the document, not an element, so it gives a null handle.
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
    return collect(m_node, false, {name});
}

QList<HtmlTreeNode> HtmlTreeNode::elementsByTagNames(const QStringList& names) const
{
    return collect(m_node, false, names);
}

QList<HtmlTreeNode> HtmlTreeNode::collect(xmlNode* root, bool withRoot, const QStringList& names)
{
    QList<HtmlTreeNode> found;
    if (!root)
        return found;
    // The wanted names by their first letter, which turns almost every element
    // away before a whole comparison.
    QList<QByteArray> wanted;
    // Holds positions in `wanted`: for "img", "a", "iframe", the slot of 'i' holds 0 and 2 and
    // that of 'a' holds 1. A name listed twice still finds an element once.
    std::array<QList<qsizetype>, 256> byFirstLetter;
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        wanted << name.toUtf8();
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        byFirstLetter[uint8_t(wanted.last().front())] << wanted.size() - 1;
    }
    const auto matches = [&](const xmlNode* node) {
        const auto* name = reinterpret_cast<const char*>(node->name);
        for (const qsizetype index : byFirstLetter[uint8_t(name[0])]) {
            if (std::strcmp(wanted[index].constData(), name) == 0)
                return true;
        }
        return false;
    };
    if (withRoot && root->type == XML_ELEMENT_NODE && matches(root))
        found << HtmlTreeNode(root);
    // Depth first without recursion: pages can nest very deeply.
    xmlNode* node = root->children;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            if (matches(node))
                found << HtmlTreeNode(node);
            if (node->children) {
                node = node->children;
                continue;
            }
        }
        // Ending the climb at `root` keeps the search from running on into the siblings of `root`.
        while (node != root && !node->next)
            node = node->parent;
        if (node == root)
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
    // Closing flushes the pending output into `buffer`, so it must come before the content is
    // read. The buffer itself stays ours to free.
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
    // Text children go through the same writer, so their markup characters stay escaped.
    for (xmlNode* child = m_node ? m_node->children : nullptr; child; child = child->next)
        html += HtmlTreeNode(child).outerHtml();
    return html;
}
