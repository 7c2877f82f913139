#pragma once

#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>

#include "platform/HtmlTreeNode.h"

struct _xmlDoc;

// A page or a fragment of HTML read into a tree, as browsers read it: broken
// markup is repaired, implied "html", "head" and "body" elements are added, and
// nothing is loaded from the network or from entity declarations. Read or change
// elements through HtmlTreeNode, then write the tree back as HTML. A tree and its
// nodes belong to one thread at a time.
class HtmlTree
{
public:
    // Null only when nothing could be read (an empty text).
    static std::unique_ptr<HtmlTree> parse(const QString& html);
    // Bytes in `encoding` (UTF-8 when empty; a page's own declaration is not used then).
    static std::unique_ptr<HtmlTree> parse(const QByteArray& html, const QByteArray& encoding = {});

    ~HtmlTree();
    HtmlTree(const HtmlTree&) = delete;
    HtmlTree& operator=(const HtmlTree&) = delete;

    // The "html" element.
    HtmlTreeNode documentElement() const;
    HtmlTreeNode head() const;
    HtmlTreeNode body() const;
    // Every element named `name` (lower case), in document order.
    QList<HtmlTreeNode> elementsByTagName(const QString& name) const;
    // Every element named any of `names` (lower case), in document order.
    QList<HtmlTreeNode> elementsByTagNames(const QStringList& names) const;

    // The whole document as HTML (UTF-8 text, no added line breaks).
    QString toHtml() const;
    // What the body holds, as HTML: a parsed fragment written back.
    QString bodyHtml() const;

private:
    explicit HtmlTree(_xmlDoc* document);

    _xmlDoc* m_document = nullptr;
};
