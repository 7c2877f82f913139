/*
 * Derives the service's locale settings from Qt's short date and time patterns. The date pattern
 * goes straight to dateOrder and dateSeparator, which share one search for letter runs. The time
 * pattern is first rewritten by unicodeTimePattern, because hourCycle reads Unicode letters.
 * Nothing is remembered between calls except the compiled expression.
 */
#include "shell/helpers/KRLocaleInfo.h"

#include <QList>
#include <QRegularExpression>

namespace {

// The matches come in pattern order and keep their offsets: dateOrder needs the first,
// dateSeparator the second to cut out the text between two runs.
QList<QRegularExpressionMatch> dateRuns(const QString& pattern)
{
    static const QRegularExpression runs(QStringLiteral("y+|M+|d+"));
    QList<QRegularExpressionMatch> matches;
    auto it = runs.globalMatch(pattern);
    while (it.hasNext())
        matches << it.next();
    return matches;
}

bool isTrimmedSpace(QChar c)
{
    static const char16_t spaces[] = {0x00A0, 0x202F, 0x2009, 0x2007, 0x2002, 0x2003, 0x2004,
                                      0x2005, 0x2006, 0x2008, 0x200A, 0x205F, 0x3000};
    if (c.isSpace())
        return true;
    for (char16_t s : spaces) {
        if (c.unicode() == s)
            return true;
    }
    return false;
}

// None of these count as spaces for isTrimmedSpace, so trimming stops at them and dateSeparator
// has to drop them in a second pass.
bool isInvisible(QChar c)
{
    static const char16_t invisible[] = {0x200B, 0x200C, 0x200D, 0x2060, 0x200E, 0x200F, 0x202A, 0x202B,
                                         0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069, 0x00AD};
    for (char16_t s : invisible) {
        if (c.unicode() == s)
            return true;
    }
    return false;
}

} // namespace

QString KRLocaleInfo::hourCycle(const QString& timePattern)
{
    const bool has24 = timePattern.contains(QLatin1Char('H')) || timePattern.contains(QLatin1Char('k'));
    const bool has12 = timePattern.contains(QLatin1Char('h')) || timePattern.contains(QLatin1Char('K')) ||
                       timePattern.contains(QLatin1Char('a'));
    // A 12-hour letter or day period outweighs a 24-hour letter: "HH:mm" gives "h24", but "H:mm a"
    // gives "h12", and so does a pattern with none of these letters.
    return has24 && !has12 ? QStringLiteral("h24") : QStringLiteral("h12");
}

QString KRLocaleInfo::dateOrder(const QString& datePattern)
{
    QString order;
    for (const auto& run : dateRuns(datePattern)) {
        const QChar c = run.captured().at(0);
        order += c == QLatin1Char('y')   ? QLatin1Char('Y')
                 : c == QLatin1Char('M') ? QLatin1Char('M')
                                         : QLatin1Char('D');
    }
    // "dd.MM.yyyy" has three runs and gives "DMY"; "d/M" has two and falls back to "MDY".
    return order.size() == 3 ? order : QStringLiteral("MDY");
}

QString KRLocaleInfo::dateSeparator(const QString& datePattern)
{
    const auto runs = dateRuns(datePattern);
    if (runs.size() < 2)
        return QStringLiteral("/");
    QString between =
        datePattern.mid(runs.at(0).capturedEnd(), runs.at(1).capturedStart() - runs.at(0).capturedEnd());
    // For "d. M. yyyy" the text between the first two runs is ". ", which this trims to ".".
    qsizetype start = 0;
    qsizetype end = between.size();
    while (start < end && isTrimmedSpace(between.at(start)))
        ++start;
    while (end > start && isTrimmedSpace(between.at(end - 1)))
        --end;
    QString separator;
    // Trimming touched the ends only, so a space between two other characters stays, while marks
    // and quotes go wherever they stand.
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = between.at(i);
        if (!isInvisible(c) && c != QLatin1Char('\''))
            separator += c;
    }
    return separator.isEmpty() ? QStringLiteral("/") : separator;
}

QString KRLocaleInfo::unicodeTimePattern(const QLocale& locale)
{
    const QString qtPattern = locale.timeFormat(QLocale::ShortFormat);
    QString pattern;
    bool quoted = false;
    for (qsizetype i = 0; i < qtPattern.size(); ++i) {
        const QChar c = qtPattern.at(i);
        // A doubled quote flips the state twice and so leaves it unchanged.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && (c == QLatin1Char('A') || c == QLatin1Char('a'))) {
            pattern += QLatin1Char('a');
            // The two letters are one marker: "h:mm AP" becomes "h:mm a", with no stray "P" left
            // over.
            if (i + 1 < qtPattern.size() &&
                (qtPattern.at(i + 1) == QLatin1Char('P') || qtPattern.at(i + 1) == QLatin1Char('p')))
                ++i;
            continue;
        }
        pattern += c;
    }
    return pattern;
}

QVariantMap KRLocaleInfo::localeInfo(const QLocale& locale)
{
    const QString datePattern = locale.dateFormat(QLocale::ShortFormat);
    return QVariantMap{
        {QStringLiteral("language"), locale.name()},
        {QStringLiteral("time_format"), hourCycle(unicodeTimePattern(locale))},
        {QStringLiteral("date_order"), dateOrder(datePattern)},
        {QStringLiteral("date_separator"), dateSeparator(datePattern)},
    };
}

QVariantMap KRLocaleInfo::localeInfoAutoupdating()
{
    return localeInfo(QLocale::system());
}
