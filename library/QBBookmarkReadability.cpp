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

bool isSpace(char16_t c)
{
    // Printable ASCII first: most text is.
    return c > u' ' && c < 0x7f ? false : QChar::isSpace(c);
}

// What scoring needs of a text, measured as its pieces come and added up:
// the length it has once simplified (runs of white space made one space,
// none at either end), and its commas.
struct TextMeasure
{
    qsizetype letters = 0;
    qsizetype words = 0;
    qsizetype commas = 0;
    bool empty = true;
    bool startsInWord = false;
    bool endsInWord = false;

    static TextMeasure of(const QString& text)
    {
        TextMeasure measure;
        bool inWord = false;
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            if (isSpace(c)) {
                inWord = false;
                continue;
            }
            measure.words += inWord ? 0 : 1;
            inWord = true;
            ++measure.letters;
            measure.commas += c == u',' ? 1 : 0;
        }
        measure.empty = text.isEmpty();
        measure.startsInWord = !text.isEmpty() && !isSpace(text.front().unicode());
        measure.endsInWord = inWord;
        return measure;
    }

    // The measure of this text followed by `next`: a word cut between them is one word.
    void append(const TextMeasure& next)
    {
        if (next.empty)
            return;
        if (empty) {
            *this = next;
            return;
        }
        words += next.words - (endsInWord && next.startsInWord ? 1 : 0);
        letters += next.letters;
        commas += next.commas;
        endsInWord = next.endsInWord;
    }

    qsizetype simplifiedLength() const { return words ? letters + words - 1 : 0; }
};

// The length of text.simplified(), without making it.
qsizetype simplifiedLength(const QString& text)
{
    return TextMeasure::of(text).simplifiedLength();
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
    qsizetype textLength = 0;
    qsizetype linkedLength = 0;
};

// A paragraph's vote for a container, in the paragraph's document order.
struct Vote
{
    qsizetype paragraph = 0;
    HtmlTreeNode node;
    double score = 0;
};

// The longest article handed on: more than any summary reads, and far more
// than a page of the largest size a bookmark downloads holds as prose.
constexpr qsizetype kMaximumTextLength = 512 * 1024;

// Cuts a text that is too long after its last whole line within the limit.
QString bounded(QString text)
{
    if (text.size() <= kMaximumTextLength)
        return text;
    qsizetype end = text.lastIndexOf(QLatin1Char('\n'), kMaximumTextLength);
    if (end < kMaximumTextLength / 2) {
        end = kMaximumTextLength;
        if (text.at(end - 1).isHighSurrogate())
            --end;
    }
    text.truncate(end);
    return text;
}

QString articleText(const HtmlTree& tree)
{
    const HtmlTreeNode root = tree.documentElement();
    HtmlTreeNode body = tree.body();
    if (body.isNull())
        return QString();

    // One walk measures every element from the measures of what it holds, so
    // that the work grows with the page and not with how deeply it nests: an
    // open element's frame gathers its text, and the text of links below it.
    struct Frame
    {
        TextMeasure text;
        qsizetype linked = 0;
        qsizetype order = 0;
    };
    std::vector<Frame> open;
    open.push_back(Frame{});
    qsizetype elements = 0;
    std::vector<Vote> votes;
    // The measures of every element a paragraph voted for, kept as it is left.
    QHash<quintptr, std::pair<qsizetype, qsizetype>> voted;
    const QString link = QStringLiteral("a");
    root.walk(
        [&](const HtmlTreeNode& node) {
            if (node.isText())
                open.back().text.append(TextMeasure::of(node.textContent()));
            else
                open.push_back(Frame{{}, 0, elements++});
            return true;
        },
        [&](const HtmlTreeNode& element) {
            const Frame frame = open.back();
            open.pop_back();
            const qsizetype length = frame.text.simplifiedLength();
            const QString name = element.name();
            if (voted.contains(element.identity()))
                voted.insert(element.identity(), {length, frame.linked});
            // Paragraphs in clutter do not vote.
            if (kParagraphElements.contains(name) && length >= kMinimumParagraphLength && classWeight(element) >= 0) {
                const double score = 1 + frame.text.commas + std::min<qsizetype>(length / 100, 3);
                const HtmlTreeNode parent = element.parent();
                if (!parent.isNull()) {
                    votes.push_back(Vote{frame.order, parent, score});
                    voted.insert(parent.identity(), {});
                    const HtmlTreeNode grandparent = parent.parent();
                    if (!grandparent.isNull()) {
                        votes.push_back(Vote{frame.order, grandparent, score / 2});
                        voted.insert(grandparent.identity(), {});
                    }
                }
            }
            Frame& holder = open.back();
            holder.text.append(frame.text);
            holder.linked += frame.linked + (name == link ? length : 0);
        });

    // The root is never left: what it holds is its measure.
    if (voted.contains(root.identity()))
        voted.insert(root.identity(), {open.front().text.simplifiedLength(), open.front().linked});

    // In the order they first get a vote, so that the earliest of equal scores
    // wins: paragraphs in document order (outer before inner), each parent
    // before its grandparent.
    std::stable_sort(votes.begin(), votes.end(),
                     [](const Vote& a, const Vote& b) { return a.paragraph < b.paragraph; });
    std::vector<Candidate> candidates;
    QHash<quintptr, size_t> candidateIndex;
    for (const Vote& v : votes) {
        auto it = candidateIndex.constFind(v.node.identity());
        if (it == candidateIndex.constEnd()) {
            it = candidateIndex.insert(v.node.identity(), candidates.size());
            const auto [length, linked] = voted.value(v.node.identity());
            candidates.push_back(Candidate{v.node, double(initialScore(v.node)), length, linked});
        }
        candidates[*it].score += v.score;
    }

    const Candidate* best = nullptr;
    double bestScore = 0;
    QHash<quintptr, double> finalScores;
    for (const Candidate& c : candidates) {
        const double density = c.textLength ? double(c.linkedLength) / double(c.textLength) : 0;
        const double score = c.score * (1 - density);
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
    return bounded(articleText(*tree));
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
