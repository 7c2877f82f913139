/*
 * Checks how date and time patterns are reduced to a day order, a separator and a 12 or 24 hour
 * clock. Literal patterns go to the single-purpose functions first, then whole locales go through
 * localeInfo, which gathers the results in one map.
 */
#include <gtest/gtest.h>

#include "shell/helpers/KRLocaleInfo.h"

TEST(KRLocaleInfoTest, ShortDatePatterns)
{
    // Spaces are dropped from the separator, so "d. M. yy" gives "." alone. With fewer than three
    // fields the order falls back to MDY, and with no separator left the result is "/".
    const struct
    {
        const char* pattern;
        const char* order;
        const char* separator;
    } cases[] = {
        {"M/d/yy", "MDY", "/"},
        {"dd.MM.yy", "DMY", "."},
        {"y-MM-dd", "YMD", "-"},
        {"d. M. yy", "DMY", "."},
        {"yyyy. MM. dd.", "YMD", "."},
        {"d\u200F/M\u200F/y", "DMY", "/"},   // right-to-left marks around the separator
        {"d\u00A0'of'\u00A0M", "MDY", "of"}, // two runs only: default order, quoted text kept
        {"dd MM yy", "DMY", "/"},            // a space alone leaves nothing
        {"MMMM", "MDY", "/"},
    };
    for (const auto& c : cases) {
        const QString pattern = QString::fromUtf8(c.pattern);
        EXPECT_EQ(KRLocaleInfo::dateOrder(pattern), QString::fromUtf8(c.order)) << c.pattern;
        EXPECT_EQ(KRLocaleInfo::dateSeparator(pattern), QString::fromUtf8(c.separator)) << c.pattern;
    }
}

TEST(KRLocaleInfoTest, HourCycleAndLocales)
{
    EXPECT_EQ(KRLocaleInfo::hourCycle(QStringLiteral("HH:mm")), QStringLiteral("h24"));
    EXPECT_EQ(KRLocaleInfo::hourCycle(QStringLiteral("h:mm a")), QStringLiteral("h12"));
    // The quoted h counts as well, so this pattern reads as h12 despite its capital H.
    EXPECT_EQ(KRLocaleInfo::hourCycle(QStringLiteral("H:mm 'h'")), QStringLiteral("h12"));

    const QVariantMap us = KRLocaleInfo::localeInfo(QLocale(QStringLiteral("en_US")));
    // Comparing whole maps also fails on an extra or missing key.
    EXPECT_EQ(
        us,
        (QVariantMap{
            {"language", "en_US"}, {"time_format", "h12"}, {"date_order", "MDY"}, {"date_separator", "/"}}));
    const QVariantMap de = KRLocaleInfo::localeInfo(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(
        de,
        (QVariantMap{
            {"language", "de_DE"}, {"time_format", "h24"}, {"date_order", "DMY"}, {"date_separator", "."}}));
    // Qt writes the day period as "AP"; it still reads as a 12-hour clock.
    EXPECT_EQ(KRLocaleInfo::localeInfo(QLocale(QStringLiteral("ko_KR"))).value("time_format"),
              QStringLiteral("h12"));
}
