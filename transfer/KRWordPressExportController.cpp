/*
 * Turns a blog into a single WordPress import document. During the export, writePost and
 * downloadURL only collect posts and upload records in two lists. finishExport needs both lists
 * complete: it streams them through writeWordPressXML on a worker, then either fails the export or
 * passes the file to saveExport. No lock guards the lists, so they must not change while the
 * worker reads them.
 */
#include "transfer/KRWordPressExportController.h"

#include <QDir>
#include <QIODevice>
#include <QLocale>
#include <QSaveFile>
#include <QUrl>
#include <QXmlStreamWriter>

#include "shell/helpers/StringExtensions.h"

namespace {

const QString kFileName = QStringLiteral("Quillby.xml");

void element(QXmlStreamWriter& xml, const QString& name, const QString& text)
{
    // The writer escapes markup such as "<" itself, but XML 1.0 bars most control characters even
    // when escaped, so text is filtered first.
    xml.writeTextElement(name, kr_xmlCharactersOnly(text));
}

QString mysqlDate(const QDateTime& date)
{
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// For 08:07:09 UTC and a zone one hour ahead, the first element gets 09:07:09 and the second
// 08:07:09. An invalid date still writes both elements, empty.
void dates(QXmlStreamWriter& xml, const QDateTime& date, const QTimeZone& zone)
{
    // WordPress's own exporter writes these two as MySQL dates, local and UTC.
    element(xml, QStringLiteral("wp:post_date"), mysqlDate(date.isValid() ? date.toTimeZone(zone) : QDateTime()));
    element(xml, QStringLiteral("wp:post_date_gmt"), mysqlDate(date.isValid() ? date.toUTC() : QDateTime()));
}

} // namespace

QString KRWordPressExportController::pubDateText(const QDateTime& date, const QTimeZone& zone)
{
    if (!date.isValid())
        return {};
    const QDateTime local = date.toTimeZone(zone);
    // The offset is taken from the converted date, so it follows daylight saving time on that day.
    const int offset = local.offsetFromUtc();
    // The sign is dropped here and put back below, so that the division and remainder work on a
    // positive number: -12600 seconds gives 210 minutes, written as "-0330".
    const int minutes = std::abs(offset) / 60;
    return QLocale::c().toString(local, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) +
           QStringLiteral(" %1%2%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString KRWordPressExportController::nicename(const QString& category)
{
    // Each space becomes its own "-", so two in a row give "--"; other punctuation stays.
    return category.toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
}

bool KRWordPressExportController::writeWordPressXML(QIODevice& device, const QList<KRPost>& posts,
                                                    const std::vector<KRUpload>& uploads, const QTimeZone& zone)
{
    QXmlStreamWriter xml(&device);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("rss"));
    // Element names below carry their prefixes as plain text, so the prefixes must be bound here
    // or the document is not namespace-valid.
    xml.writeAttribute(QStringLiteral("xmlns:wp"), kWordPressNamespace);
    xml.writeAttribute(QStringLiteral("xmlns:dc"), kDublinCoreNamespace);
    xml.writeAttribute(QStringLiteral("xmlns:content"), kContentNamespace);
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("channel"));
    element(xml, QStringLiteral("wp:wxr_version"), QStringLiteral("1.2"));

    for (const KRPost& post : posts) {
        xml.writeStartElement(QStringLiteral("item"));
        element(xml, QStringLiteral("title"), post.title);
        element(xml, QStringLiteral("content:encoded"), post.text);
        element(xml, QStringLiteral("wp:status"), post.isDraft ? QStringLiteral("draft") : QStringLiteral("publish"));
        element(xml, QStringLiteral("wp:post_type"), QStringLiteral("post"));
        dates(xml, post.postedAt, zone);
        element(xml, QStringLiteral("link"), post.url);
        element(xml, QStringLiteral("guid"), post.url);
        element(xml, QStringLiteral("pubDate"), pubDateText(post.postedAt, zone));
        for (const QString& category : post.categories) {
            xml.writeStartElement(QStringLiteral("category"));
            xml.writeAttribute(QStringLiteral("domain"), QStringLiteral("category"));
            xml.writeAttribute(QStringLiteral("nicename"), kr_xmlCharactersOnly(nicename(category)));
            xml.writeCharacters(kr_xmlCharactersOnly(category));
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }

    for (const KRUpload& upload : uploads) {
        xml.writeStartElement(QStringLiteral("item"));
        // An attachment has no title of its own, so the last part of its address serves:
        // "uploads/2024/cat.jpg" gives "cat.jpg".
        element(xml, QStringLiteral("title"), QUrl(upload.url()).fileName());
        element(xml, QStringLiteral("content:encoded"), QString());
        element(xml, QStringLiteral("wp:status"), QStringLiteral("inherit"));
        element(xml, QStringLiteral("wp:post_type"), QStringLiteral("attachment"));
        dates(xml, upload.createdAt(), zone);
        element(xml, QStringLiteral("wp:attachment_url"), upload.url());
        element(xml, QStringLiteral("link"), upload.url());
        element(xml, QStringLiteral("guid"), upload.url());
        element(xml, QStringLiteral("pubDate"), pubDateText(upload.createdAt(), zone));
        xml.writeEndElement();
    }

    xml.writeEndElement(); // channel
    xml.writeEndElement(); // rss
    xml.writeEndDocument();
    // The write calls above return nothing; a device that failed midway is noticed only here.
    return !xml.hasError();
}

QString KRWordPressExportController::writePost(const KRPost& post)
{
    m_posts << post;
    return post.text;
}

void KRWordPressExportController::downloadURL(const QString&, const KRUpload& upload, std::function<void()> completion)
{
    // The record is enough for an attachment item, so the completion runs at once, before this
    // method returns.
    m_uploads.push_back(upload);
    completion();
}

void KRWordPressExportController::finishExport()
{
    const QString path = QDir(exportFolder()).filePath(kFileName);
    // Shared by both steps below: the worker fills it in, and the second step reads it. Empty
    // means success.
    auto failure = std::make_shared<QString>();
    runOnWorker(
        [this, path, failure] {
            // QSaveFile writes to a temporary file and replaces the target only in commit(), which
            // is reached only after a complete document. A failed export therefore leaves an
            // earlier file at this path as it was.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || !writeWordPressXML(file, m_posts, m_uploads, timeZone()) ||
                !file.commit())
                *failure = QStringLiteral("Could not write %1 (%2).").arg(kFileName, file.errorString());
        },
        [this, path, failure] {
            if (!failure->isEmpty()) {
                failExport(*failure);
                return;
            }
            saveExport(path, kFileName);
        });
}
