#include "shell/records/KRPost.h"

#include "platform/DateUtilities.h"
#include "platform/MarkdownRenderer.h"
#include "shell/helpers/StringExtensions.h"

namespace {

// The first element of a property list, as the service gave it.
QVariant firstValue(const QVariantMap& properties, const QString& name)
{
    const QVariantList values = properties.value(name).toList();
    return values.isEmpty() ? QVariant() : values.first();
}

QString firstText(const QVariantMap& properties, const QString& name)
{
    const QVariant value = firstValue(properties, name);
    // Content may come as an object with its HTML.
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        return map.value(QStringLiteral("html"), map.value(QStringLiteral("value"))).toString();
    }
    if (value.typeId() == QMetaType::Nullptr)
        return {};
    return value.toString();
}

constexpr int kSummaryLength = 300;

} // namespace

KRPost KRPost::initFromProperties(const QVariantMap& properties)
{
    KRPost post;
    const QVariant uid = firstValue(properties, QStringLiteral("uid"));
    if (uid.isValid() && uid.typeId() != QMetaType::Nullptr)
        post.postID = uid;
    post.title = firstText(properties, QStringLiteral("name"));
    post.text = firstText(properties, QStringLiteral("content"));
    post.summary = firstText(properties, QStringLiteral("summary"));
    post.url = firstText(properties, QStringLiteral("url"));
    post.postedAt = DateUtilities::dateFromRFC3339(firstText(properties, QStringLiteral("published")));
    post.isDraft = firstText(properties, QStringLiteral("post-status")) == QLatin1String("draft");
    for (const QVariant& category : properties.value(QStringLiteral("category")).toList()) {
        if (category.typeId() == QMetaType::QString)
            post.categories << category.toString();
    }
    post.syndication = properties.value(QStringLiteral("syndication")).toList();
    return post;
}

QString KRPost::displaySummary() const
{
    const QString html = MarkdownRenderer::renderHTML(text, MarkdownRenderer::Extensions::None);
    if (html.isEmpty())
        return QString(QLatin1String(""));
    // The row shows text, not markup: the renderer's character references
    // ("&amp;", the "&lt;" of a shortcode opener) read as the characters they stand for.
    QString summary = kr_decodeHTMLEntities(kr_stripHTML(html));
    summary = kr_truncatedText(summary, kSummaryLength);
    summary.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return summary;
}
