/*
 * Converts dates to and from the text forms the service uses. Writing shifts the moment into a
 * zone and prints that zone's offset; reading checks the shape with a pattern, then the ranges,
 * and gives a UTC time. Invalid input becomes an empty string or an invalid date, so callers must
 * test the result.
 */
#include "platform/DateUtilities.h"

#include <cstdlib>

#include <QRegularExpression>

namespace DateUtilities {

namespace {

QString rfc3339Text(const QDateTime& local)
{
    const int offset = local.offsetFromUtc();
    // The sign is printed separately, so the division works on the absolute value: -12600 seconds
    // gives 210 minutes, then 3 and 30, printed as "-0330".
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
           + QStringLiteral("%1%2%3")
                 .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString rfc3339String(const QDateTime& date)
{
    return date.isValid() ? rfc3339Text(date.toLocalTime()) : QString();
}

QString rfc3339String(const QDateTime& date, const QTimeZone& zone)
{
    return date.isValid() ? rfc3339Text(date.toTimeZone(zone)) : QString();
}

QDateTime dateFromRFC3339(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{1,9}))?(Z|[+-]\\d{2}(?::?\\d{2})?)$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return QDateTime();
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    int msec = 0;
    // Fractions are padded or cut to milliseconds, not rounded: ".5" becomes 500 and ".1239"
    // becomes 123.
    if (match.hasCaptured(7))
        msec = match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), msec);
    // The pattern checks digits only; month 13 or second 60 is turned down here.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    int offset = 0;
    const QString zone = match.captured(8);
    if (zone != QLatin1String("Z")) {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int hours = digits.left(2).toInt();
        // An offset of hours alone, such as "+01", has no minutes.
        const int minutes = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (hours > 23 || minutes > 59)
            return QDateTime();
        offset = (hours * 60 + minutes) * 60 * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

QString plainDateString(const QDate& date)
{
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QDate plainDateFromString(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!pattern.match(text.trimmed()).hasMatch())
        return QDate();
    return QDate::fromString(text.trimmed(), QStringLiteral("yyyy-MM-dd"));
}

} // namespace DateUtilities
