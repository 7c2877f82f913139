/*
 * Turns listing items into records, and records into the text and path names of an export. The two
 * readers fill a KRUpload or a KRPost from a variant map, and markdownFile builds a post's file
 * with the help of utcDateText and quotedValue. The naming functions pass an id through
 * safeComponent, or check that a date is valid, before either becomes part of a path. No state is
 * kept between calls, so their order does not matter.
 */
#include "transfer/KRExportFormat.h"

#include <QCryptographicHash>
#include <QUrl>

#include "platform/DateUtilities.h"

namespace KRExportFormat {

namespace {

const QString kUndated = QStringLiteral("undated");

} // namespace

KRUpload uploadFromItem(const QVariantMap& item)
{
    // A key the item lacks reads as an empty address or a size of 0; no item is refused here.
    KRUpload upload(item.value(QStringLiteral("url")).toString());
    upload.setWidth(item.value(QStringLiteral("width")).toInt());
    upload.setHeight(item.value(QStringLiteral("height")).toInt());
    upload.setCreatedAt(DateUtilities::dateFromRFC3339(item.value(QStringLiteral("published")).toString()));
    return upload;
}

KRPost postFromSourceItem(const QVariantMap& item)
{
    KRPost post = KRPost::initFromProperties(item.value(QStringLiteral("properties")).toMap());
    // Set after the properties are read, so it replaces any channel they gave.
    post.channel = QStringLiteral("default");
    return post;
}

QString utcDateText(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    // The literal offset holds only because the date is converted to UTC first: 16:07:09 in a zone
    // two hours ahead is written as 14:07:09 +0000.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

QString quotedValue(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += QLatin1Char('"');
    const auto hex = [](uint code, int digits) {
        return QStringLiteral("%1").arg(code, digits, 16, QLatin1Char('0')).toUpper();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t unit = c.unicode();
        // A backslash or a line break left as it is would change the value for
        // every front-matter reader, or end the front matter early; YAML reads
        // only printable characters inside quotes, so every other one is escaped.
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('"'))
            escaped += QStringLiteral("\\\"");
        else if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            escaped += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            escaped += QStringLiteral("\\t");
        else if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F))
            escaped += QStringLiteral("\\x") + hex(unit, 2);
        else if (unit == 0x2028 || unit == 0x2029 || unit == 0xFEFF || unit == 0xFFFE || unit == 0xFFFF)
            escaped += QStringLiteral("\\u") + hex(unit, 4);
        else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // Both halves are copied and the index moves past the second, which would otherwise
            // come round again as a lone surrogate and be replaced.
            escaped += c;
            escaped += text.at(++i);
        } else if (c.isSurrogate())
            // Half a pair is no character at all.
            escaped += QStringLiteral("\\uFFFD");
        else
            escaped += c;
    }
    escaped += QLatin1Char('"');
    return escaped;
}

QString markdownFile(const KRPost& post, bool includeFrontmatter)
{
    if (!includeFrontmatter)
        return post.text;
    QString file = QStringLiteral("---\n");
    file += QStringLiteral("title: ") + quotedValue(post.title) + QLatin1Char('\n');
    if (post.postedAt.isValid())
        file += QStringLiteral("date: ") + utcDateText(post.postedAt) + QLatin1Char('\n');
    if (!post.url.isEmpty()) {
        // Quoted: a path may hold ": " or " #", which YAML would read as markup.
        file += QStringLiteral("url: ") + quotedValue(QUrl(post.url).path(QUrl::PrettyDecoded)) + QLatin1Char('\n');
    }
    if (!post.categories.isEmpty()) {
        file += QStringLiteral("categories:\n");
        for (const QString& category : post.categories)
            file += QStringLiteral("- ") + quotedValue(category) + QLatin1Char('\n');
    }
    file += QStringLiteral("---\n");
    file += post.text;
    return file;
}

QString safeComponent(const QString& name)
{
    const bool unsafe = name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
                        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
                        name.contains(QChar(0));
    if (!unsafe)
        return name;
    // A hash holds only hexadecimal digits, so "a/b" cannot name a subfolder and ".." cannot climb
    // out of one.
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString postFileName(const KRPost& post)
{
    const QString id = post.postID.toString();
    if (!id.isEmpty())
        return safeComponent(id) + QStringLiteral(".md");
    // Without an id the post is still kept, named by what it holds.
    const QString content = post.url + QLatin1Char('\n') + utcDateText(post.postedAt) + QLatin1Char('\n') + post.text;
    // The same address, date and text give the same name each time, so it does not change between
    // exports.
    return QString::fromLatin1(QCryptographicHash::hash(content.toUtf8(), QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".md");
}

QString yearFolder(const QDateTime& date, const QTimeZone& zone)
{
    if (!date.isValid())
        return kUndated;
    // The year is read after the move into the zone: 23:30 UTC on 31 December 2023 falls in 2024
    // one hour ahead.
    return QString::number(date.toTimeZone(zone).date().year());
}

QString yearMonthFolder(const QDateTime& date, const QTimeZone& zone)
{
    if (!date.isValid())
        return kUndated;
    const QDate local = date.toTimeZone(zone).date();
    // The month is padded to two digits, so March is "03" and the folders sort by name in calendar
    // order.
    return QStringLiteral("%1/%2").arg(local.year()).arg(local.month(), 2, 10, QLatin1Char('0'));
}

} // namespace KRExportFormat
