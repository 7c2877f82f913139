#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

// Dates as the service writes them.
namespace DateUtilities {

// RFC 3339 with a numeric offset: "2026-01-15T13:00:00+0100", in the local time zone.
QString rfc3339String(const QDateTime& date);
// The same in `zone`.
QString rfc3339String(const QDateTime& date, const QTimeZone& zone);
// Reads "yyyy-MM-ddTHH:mm:ss" followed by an offset ("Z", "+01:00", "+0100"),
// with or without fractional seconds; an invalid QDateTime for anything else.
QDateTime dateFromRFC3339(const QString& text);

// "yyyy-MM-dd"
QString plainDateString(const QDate& date);
QDate plainDateFromString(const QString& text);

} // namespace DateUtilities
