/*
 * Reads a marked passage from a JSON item and forms the texts that show, quote or post it. Fields
 * that are missing or not text become empty.
 */
#include "library/QBHighlight.h"

#include <QUrl>

#include "platform/DateUtilities.h"
#include "platform/VariantKinds.h"

namespace {

constexpr int kQuotedCharacters = 50;

QString textOf(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

} // namespace

QBHighlight QBHighlight::fromItem(const QVariantMap& item)
{
    QBHighlight highlight;
    const QVariant id = item.value(QStringLiteral("id"));
    // Numbers and texts both end up as text, so the rest of the code handles one kind of id.
    highlight.highlightID = VariantKinds::isNumber(id) ? VariantKinds::numberText(id) : textOf(id);
    highlight.selectionText = textOf(item.value(QStringLiteral("content_text")));
    highlight.title = textOf(item.value(QStringLiteral("title")));
    highlight.url = textOf(item.value(QStringLiteral("url")));
    highlight.createdAt = DateUtilities::dateFromRFC3339(textOf(item.value(QStringLiteral("date_published"))));
    return highlight;
}

QString QBHighlight::titleLine() const
{
    return QStringLiteral("%1: %2").arg(QUrl(url).host(), title);
}

QString QBHighlight::shortenedSelection() const
{
    // Counted in characters, so that a cut never splits one in two.
    const QList<uint> characters = selectionText.toUcs4();
    // Exactly 50 characters are returned whole; 51 become the first 50 and the dots.
    if (characters.size() <= kQuotedCharacters)
        return selectionText;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()), kQuotedCharacters)
           + QStringLiteral("...");
}

QString QBHighlight::quotingPostText() const
{
    // One arg() call with all three texts fills them in a single pass, so a "%20" in the address
    // is not taken for a place marker, as it could be with chained calls.
    return QStringLiteral("[%1](%2)\n\n> %3").arg(title, url, selectionText);
}
