#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <QVariantMap>

#include "shell/records/KRPost.h"
#include "shell/records/KRUpload.h"

// What every exporter shares: the records read from the service's "source"
// listings, the Markdown export file, dates and names that are safe as paths.
namespace KRExportFormat {

// One element of a media listing: "url", "width", "height", "published".
KRUpload uploadFromItem(const QVariantMap& item);
// One element of a post listing, from its "properties", where every value is a list.
KRPost postFromSourceItem(const QVariantMap& item);

// "2024-03-05 14:07:09 +0000": the date in UTC; empty for no date.
QString utcDateText(const QDateTime& date);

// The Markdown export file: front matter (title, date, url, categories) and
// the post's text exactly as the service gave it.
QString markdownFile(const KRPost& post, bool includeFrontmatter);
// A double-quoted front-matter value that YAML reads back unchanged: backslashes,
// quotes and every character YAML does not take inside quotes escaped.
QString quotedValue(const QString& text);

// A name from the service as one path component: itself when it is safe, else
// its SHA-256 in hexadecimal (a "/", "\", NUL, "." or "..", or nothing at all).
QString safeComponent(const QString& name);
// The file name of a post: "<id>.md", the id made safe.
QString postFileName(const KRPost& post);
// "2024" and "2024/03" for the date in `zone`; "undated" without a date.
QString yearFolder(const QDateTime& date, const QTimeZone& zone);
QString yearMonthFolder(const QDateTime& date, const QTimeZone& zone);

} // namespace KRExportFormat
