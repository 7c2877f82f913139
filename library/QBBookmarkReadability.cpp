#include "library/QBBookmarkReadability.h"

#include <algorithm>
#include <vector>

#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>

#include "platform/Dispatch.h"
#include "platform/HtmlTree.h"

Q_LOGGING_CATEGORY(lcReadability, "quillby.bookmarks.readability")

namespace {

// Never part of an article, and nothing a reader sees.
const QStringList kRemovedElements{"script", "style", "noscript", "template", "iframe", "svg", "canvas", "object",
                                   "embed", "form", "button", "select", "textarea", "nav", "footer", "aside"};
const QStringList kParagraphElements{"p", "pre", "td", "blockquote", "li"};
constexpr int kMinimumParagraphLength = 25;

const QRegularExpression& unlikelyNames()
{
    static const QRegularExpression pattern(
        QStringLiteral("comment|meta|footer|footnote|sidebar|widget|nav|menu|banner|advert|\\bads?\\b|share|social|"
                       "promo|related|popup|cookie|subscribe|newsletter|masthead|breadcrumb"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& likelyNames()
{
    static const QRegularExpression pattern(
        QStringLiteral("article|body|content|entry|main|page|post|text|blog|story|hentry"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Prose: a sentence ends in it.
const QRegularExpression& sentenceEnd()
{
    static const QRegularExpression pattern(QStringLiteral("\\.( |$)"));
    return pattern;
}

int classWeight(const HtmlTreeNode& node)
{
    int weight = 0;
    for (const QString& name : {node.attribute(QStringLiteral("class")), node.attribute(QStringLiteral("id"))}) {
        if (name.isEmpty())
            continue;
        if (unlikelyNames().match(name).hasMatch())
            weight -= 25;
        if (likelyNames().match(name).hasMatch())
            weight += 25;
    }
    return weight;
}

int initialScore(const HtmlTreeNode& node)
{
    const QString name = node.name();
    int score = classWeight(node);
    if (name == QLatin1String("article") || name == QLatin1String("main"))
        score += 10;
    else if (name == QLatin1String("div"))
        score += 5;
    else if (name == QLatin1String("pre") || name == QLatin1String("td") || name == QLatin1String("blockquote"))
        score += 3;
    else if (name == QLatin1String("ol") || name == QLatin1String("ul") || name == QLatin1String("li")
             || name == QLatin1String("form"))
        score -= 3;
    else if (name.size() == 2 && name.at(0) == QLatin1Char('h') && name.at(1).isDigit())
        score -= 5;
    return score;
}

// The length of text.simplified(), without making it.
qsizetype simplifiedLength(const QString& text)
{
    qsizetype length = 0;
    qsizetype words = 0;
    bool inWord = false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        // Printable ASCII first: most text is.
        const bool space = c > u' ' && c < 0x7f ? false : QChar::isSpace(c);
        if (space) {
            inWord = false;
        } else {
            words += inWord ? 0 : 1;
            inWord = true;
            ++length;
        }
    }
    return words ? length + words - 1 : 0;
}

// The share of a node's text that sits in links.
double linkDensity(const HtmlTreeNode& node, qsizetype textLength)
{
    if (textLength == 0)
        return 0;
    qsizetype linked = 0;
    for (const HtmlTreeNode& link : node.elementsByTagName(QStringLiteral("a")))
        linked += simplifiedLength(link.textContent());
    return double(linked) / double(textLength);
}

struct Candidate
{
    HtmlTreeNode node;
    double score = 0;
};

} // namespace

QString QBBookmarkReadability::textContent(const QString& html)
{
    const std::unique_ptr<HtmlTree> tree = HtmlTree::parse(html);
    if (!tree)
        return QString();
    // Innermost first, so that no element is freed with an ancestor before its own turn.
    QList<HtmlTreeNode> removed = tree->elementsByTagNames(kRemovedElements);
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        it->remove();
    HtmlTreeNode body = tree->body();
    if (body.isNull())
        return QString();

    // In the order they first get a vote, so that the earliest of equal scores wins.
    std::vector<Candidate> candidates;
    QHash<quintptr, size_t> candidateIndex;
    const auto vote = [&](const HtmlTreeNode& node, double score) {
        auto it = candidateIndex.constFind(node.identity());
        if (it == candidateIndex.constEnd()) {
            it = candidateIndex.insert(node.identity(), candidates.size());
            candidates.push_back(Candidate{node, double(initialScore(node))});
        }
        candidates[*it].score += score;
    };
    for (const HtmlTreeNode& paragraph : tree->elementsByTagNames(kParagraphElements)) {
        const QString text = paragraph.textContent();
        const qsizetype length = simplifiedLength(text);
        if (length < kMinimumParagraphLength)
            continue;
        // Paragraphs in clutter do not vote.
        if (classWeight(paragraph) < 0)
            continue;
        const double score = 1 + text.count(QLatin1Char(',')) + std::min<qsizetype>(length / 100, 3);
        const HtmlTreeNode parent = paragraph.parent();
        if (parent.isNull())
            continue;
        vote(parent, score);
        const HtmlTreeNode grandparent = parent.parent();
        if (!grandparent.isNull())
            vote(grandparent, score / 2);
    }

    const Candidate* best = nullptr;
    double bestScore = 0;
    QHash<quintptr, double> finalScores;
    for (const Candidate& c : candidates) {
        const qsizetype length = simplifiedLength(c.node.textContent());
        const double score = c.score * (1 - linkDensity(c.node, length));
        finalScores.insert(c.node.identity(), score);
        if (!best || score > bestScore) {
            best = &c;
            bestScore = score;
        }
    }
    if (!best || bestScore <= 0)
        return body.readableText();

    // The article's siblings that score well (or read as prose) belong to it too.
    const HtmlTreeNode top = best->node;
    const HtmlTreeNode parent = top.parent();
    if (parent.isNull())
        return top.readableText();
    const double threshold = std::max(10.0, bestScore * 0.2);
    QStringList parts;
    for (const HtmlTreeNode& sibling : parent.childElements()) {
        bool include = sibling == top;
        if (!include) {
            const auto score = finalScores.constFind(sibling.identity());
            include = score != finalScores.constEnd() && *score >= threshold;
        }
        if (!include && sibling.name() == QLatin1String("p")) {
            const QString text = sibling.textContent().simplified();
            const double density = linkDensity(sibling, text.size());
            include = (text.size() > 80 && density < 0.25)
                      || (text.size() > 0 && density == 0 && text.contains(sentenceEnd()));
        }
        if (include) {
            const QString text = sibling.readableText();
            if (!text.isEmpty())
                parts.append(text);
        }
    }
    return parts.join(QLatin1Char('\n'));
}

void QBBookmarkReadability::textContentFromHTML(const QString& html, const QString& baseURLString,
                                                std::function<void(const QString& text)> completion)
{
    // A page of megabytes takes a while to read: off the interface thread.
    Dispatch::background([html, baseURLString, completion = std::move(completion)] {
        const QString text = textContent(html);
        if (text.isEmpty() && !html.trimmed().isEmpty())
            qCInfo(lcReadability).noquote() << "Bookmark readability found no text in" << baseURLString;
        Dispatch::main([completion, text] { completion(text); });
    });
}
