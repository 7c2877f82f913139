#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

struct _xmlDoc;
struct _xmlNode;

// One node of an HtmlTree: a light handle, valid while its tree lives. A null
// node answers nothing and ignores changes.
class HtmlTreeNode
{
public:
    HtmlTreeNode() = default;

    bool isNull() const { return m_node == nullptr; }
    bool isElement() const;
    bool isText() const;
    // The element's name in lower case; empty for other nodes.
    QString name() const;

    bool hasAttribute(const QString& name) const;
    // The value with character references decoded; a null text when absent.
    QString attribute(const QString& name) const;
    void setAttribute(const QString& name, const QString& value);
    void removeAttribute(const QString& name);
    // The names of the element's attributes, in order.
    QStringList attributeNames() const;

    // The text of the node and everything below it, without markup.
    QString textContent() const;

    // The text as a reader sees it: a line break between block elements (and
    // for "br"), runs of white space within a line made one space, lines
    // trimmed, no empty lines.
    QString readableText() const;
    HtmlTreeNode parent() const;
    // Child elements in order (text and comments are skipped).
    QList<HtmlTreeNode> childElements() const;
    // Visits what this node holds in document order, without recursion (pages
    // can nest very deeply): `enter` sees every element and text node on the
    // way down, `leave` every element once all it holds was seen. Comments and
    // other nodes are skipped; what an element holds is visited only when
    // `enter` returns true for it.
    void walk(const std::function<bool(const HtmlTreeNode& node)>& enter,
              const std::function<void(const HtmlTreeNode& element)>& leave) const;
    // Elements named `name` (lower case) below this node, in document order.
    QList<HtmlTreeNode> elementsByTagName(const QString& name) const;
    // Elements named any of `names` (lower case) below this node, in document
    // order: one walk however many names.
    QList<HtmlTreeNode> elementsByTagNames(const QStringList& names) const;

    // The node with its markup, and the markup of what it holds.
    QString outerHtml() const;
    QString innerHtml() const;

    // Takes the node and what it holds out of its tree; the handle is null after.
    void remove();
    // Replaces all the node holds with `html`, read as a fragment (what the
    // implied "body" of the fragment holds).
    void setRawContents(const QString& html);

    bool operator==(const HtmlTreeNode& other) const { return m_node == other.m_node; }
    // Tells nodes apart, as a key of a hash.
    quintptr identity() const { return quintptr(m_node); }

private:
    friend class HtmlTree;
    explicit HtmlTreeNode(_xmlNode* node) : m_node(node) {}
    // `node` written as HTML, or the whole document without one.
    static QString dump(_xmlDoc* document, _xmlNode* node);
    // Elements named any of `names` below `root` (and `root` itself when asked), in document order.
    static QList<HtmlTreeNode> collect(_xmlNode* root, bool withRoot, const QStringList& names);

    _xmlNode* m_node = nullptr;
};
