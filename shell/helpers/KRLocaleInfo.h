#pragma once

#include <QLocale>
#include <QString>
#include <QVariantMap>

// How a locale writes times and short dates, as the service wants to know it:
// "language" (the locale's name), "time_format" ("h12" or "h24"), "date_order"
// (three of "Y", "M", "D") and "date_separator".
class KRLocaleInfo
{
public:
    KRLocaleInfo() = delete;

    static QVariantMap localeInfo(const QLocale& locale);
    // The desktop's locale, read anew on every call.
    static QVariantMap localeInfoAutoupdating();

    // From a time pattern in Unicode (CLDR) letters: "h24" when it has "H" or
    // "k" and none of "h", "K", "a"; else "h12".
    static QString hourCycle(const QString& timePattern);
    // From a short date pattern: the order of its runs of "y", "M" and "d"; "MDY"
    // unless there are exactly three.
    static QString dateOrder(const QString& datePattern);
    // The text between the first two runs of a short date pattern, without
    // spaces, invisible marks and quotes; "/" when that leaves nothing.
    static QString dateSeparator(const QString& datePattern);

    // A locale's short time pattern in Unicode letters (Qt writes the day
    // period as "AP", "ap" or "A").
    static QString unicodeTimePattern(const QLocale& locale);
};
