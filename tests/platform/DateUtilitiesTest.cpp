/*
 * Checks how dates are read from and written to text, and also covers query strings, percent
 * decoding and UUIDs. Reading accepts several spellings of an offset and a fraction, while writing
 * uses a single form that reads back as the same instant.
 */
#include <QRegularExpression>

#include "platform/DateUtilities.h"
#include "platform/UrlEncoding.h"
#include "platform/Uuid.h"
#include "tests/support/QuillbyTest.h"

TEST(DateUtilitiesTest, ReadsTheServicesDateForms)
{
    const QDateTime noon(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    struct Case
    {
        const char* text;
        QDateTime date; // invalid for text that must not parse
    };
    // The first four rows name one instant: 13:00 at +0100 and 07:00 at -05:00 are both 12:00 UTC.
    // Fractions end up in milliseconds, so .5 is 500 and .123456 is 123. The invalid rows have a
    // space for the T, no offset, a 30 February, an offset of 25 hours, and no text.
    const Case cases[] = {
        {"2026-01-15T12:00:00+00:00", noon},
        {"2026-01-15T13:00:00+0100", noon},
        {"2026-01-15T07:00:00-05:00", noon},
        {"2026-01-15T12:00:00Z", noon},
        {"2026-01-15T12:00:00.250Z", noon.addMSecs(250)},
        {"2026-01-15T14:00:00.5+02:00", noon.addMSecs(500)},
        {"2026-01-15T12:00:00.123456Z", noon.addMSecs(123)},
        {"2026-01-15 12:00:00Z", {}},
        {"2026-01-15T12:00:00", {}},
        {"2026-02-30T12:00:00Z", {}},
        {"2026-01-15T12:00:00+25:00", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const QDateTime read = DateUtilities::dateFromRFC3339(QString::fromLatin1(c.text));
        EXPECT_EQ(read.isValid(), c.date.isValid()) << c.text;
        if (c.date.isValid()) {
            // QDateTime compares instants, so the offset the text was written with makes no
            // difference.
            EXPECT_EQ(read, c.date) << c.text;
        }
    }
}

TEST(DateUtilitiesTest, WritesWhatItReads)
{
    const QDateTime date(QDate(2026, 7, 4), QTime(9, 30, 15), Qt::UTC);
    const QString text = DateUtilities::rfc3339String(date);
    // The written form has a numeric offset without a colon, never a Z, and no fraction. The date
    // above has whole seconds, so nothing is lost on the way back.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}[+-]\\d{4}$")).match(text).hasMatch())
        << text.toStdString();
    EXPECT_EQ(DateUtilities::dateFromRFC3339(text), date);

    EXPECT_EQ(DateUtilities::plainDateString(QDate(2026, 3, 9)), QStringLiteral("2026-03-09"));
    EXPECT_EQ(DateUtilities::plainDateFromString(QStringLiteral("2026-03-09")), QDate(2026, 3, 9));
    // Month and day need both digits, and a day the month does not have is turned down.
    EXPECT_FALSE(DateUtilities::plainDateFromString(QStringLiteral("2026-3-9")).isValid());
    EXPECT_FALSE(DateUtilities::plainDateFromString(QStringLiteral("2026-02-30")).isValid());
}

TEST(DateUtilitiesTest, QueryStringsAndUuids)
{
    // The leading "?" is not part of the first name, "+" becomes a space, and both "empty=" and
    // the bare "flag" still count as pairs.
    const auto pairs = UrlEncoding::readQueryString("?code=a%2Fb&state=x+y&empty=&flag");
    ASSERT_EQ(pairs.size(), 4);
    EXPECT_EQ(pairs[0], (QPair<QString, QString>{QStringLiteral("code"), QStringLiteral("a/b")}));
    EXPECT_EQ(pairs[1].second, QStringLiteral("x y"));
    // An empty and a null QString compare equal, so this accepts either.
    EXPECT_EQ(pairs[2].second, QString());
    EXPECT_EQ(pairs[3].first, QStringLiteral("flag"));
    // The two bytes C3 A9 are UTF-8 for one character, so bytes must be joined before they are
    // turned into text.
    EXPECT_EQ(UrlEncoding::percentDecode("caf%C3%A9+ok"), QStringLiteral("café+ok"));

    const QString uuid = Uuid::newString();
    // The hexadecimal digits must be upper case.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(uuid)
                    .hasMatch());
    EXPECT_NE(uuid, Uuid::newString());
}
