/*
 * Hands built answers to QBVersion::versionsFromAnswer and checks which entries come back, in what
 * order, with what text, and whether they count as unreadable. An answer is a map whose "items"
 * list holds entries made by version(), and the note passed beside it varies only in its encrypted
 * flag. Answers are always opened with kKey, so text sealed under kOtherKey plays the part of a
 * version the reader has no key for. The last test checks how a long text is cut for a row.
 */
#include <gtest/gtest.h>

#include "notes/QBNote.h"
#include "notes/QBVersion.h"
#include "platform/DateUtilities.h"

namespace {

const QString kKey = QStringLiteral("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
const QString kOtherKey = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");

// The text is a QVariant so that a test can pass a null string or no value at all. The date goes
// in unparsed, so words that are no date can be tried too.
QVariantMap version(qint64 id, const QVariant& text, const char* date)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("content_text"), text},
            {QStringLiteral("date_published"), QString::fromLatin1(date)}};
}

QBNote noteEncrypted(bool encrypted)
{
    QBNote note;
    note.noteID = 7;
    note.notebookID = 1;
    note.isEncrypted = encrypted;
    return note;
}

} // namespace

TEST(QBVersionTest, TextsOpenByWhatTheyAreNotByTheirLook)
{
    const QString sealed = *QBNote::encryptText(QStringLiteral("Sealed here"), kKey);
    const QString sealedElsewhere = *QBNote::encryptText(QStringLiteral("Sealed elsewhere"), kOtherKey);
    const QString longURL = QStringLiteral("https://example.com/a/very/long/address/without/spaces then words");
    // The note's flag matters as well as the text: the same sealedElsewhere is unreadable in an
    // encrypted note but ordinary text in a plain one. The last row is valid Base64 that decodes
    // to just four bytes, "ABCD", so it is kept as text.
    const struct
    {
        const char* name;
        bool noteEncrypted;
        QString text;
        QString shown;
        bool unreadable;
    } cases[] = {
        {"cipher text under the key opens", true, sealed, QStringLiteral("Sealed here"), false},
        {"cipher text under another key is unreadable", true, sealedElsewhere, sealedElsewhere, true},
        {"a plain note's Base64 stays text", false, sealedElsewhere, sealedElsewhere, false},
        {"a plain note's sealed version opens", false, sealed, QStringLiteral("Sealed here"), false},
        {"a version starting with a long address is kept", true, longURL, longURL, false},
        {"Base64 too short for a sealed box is text", true, QStringLiteral("QUJDRA=="), QStringLiteral("QUJDRA=="),
         false},
    };
    for (const auto& c : cases) {
        const QVariantMap answer{{QStringLiteral("items"), QVariantList{version(1, c.text, "2026-01-10T08:00:00Z")}}};
        const QList<QBVersion> versions = QBVersion::versionsFromAnswer(answer, noteEncrypted(c.noteEncrypted), kKey);
        // Stops the test on an empty list, since first() below needs at least one element.
        ASSERT_EQ(versions.size(), 1) << c.name;
        EXPECT_EQ(versions.first().text, c.shown) << c.name;
        EXPECT_EQ(versions.first().isUnreadable, c.unreadable) << c.name;
    }
}

TEST(QBVersionTest, ListsLatestFirstAndLeavesOutWhatHasNoText)
{
    // The entries are out of order on purpose. The string, the null text and the missing text are
    // dropped, while the entry dated "yesterday" is kept and sorts after the dated ones.
    const QVariantMap answer{{QStringLiteral("items"),
                              QVariantList{
                                  version(1, QStringLiteral("first"), "2026-01-10T08:00:00Z"),
                                  version(3, QStringLiteral("third"), "2026-01-12T08:00:00+02:00"),
                                  QStringLiteral("not an object"),
                                  version(4, QString(), "2026-01-13T08:00:00Z"),
                                  version(5, QVariant(), "2026-01-13T08:00:00Z"),
                                  version(2, QStringLiteral("second"), "2026-01-11T08:00:00Z"),
                                  version(6, QStringLiteral("undated"), "yesterday"),
                              }}};
    const QList<QBVersion> versions = QBVersion::versionsFromAnswer(answer, noteEncrypted(true), kKey);
    QStringList texts;
    for (const QBVersion& v : versions)
        texts << v.text;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("third"), QStringLiteral("second"), QStringLiteral("first"),
                                  QStringLiteral("undated")}));
    EXPECT_EQ(versions.first().versionID, 3);
    // The +02:00 offset counts: 08:00 there is 06:00 UTC.
    EXPECT_EQ(versions.first().createdAt, DateUtilities::dateFromRFC3339(QStringLiteral("2026-01-12T06:00:00Z")));

    // Answers of the wrong shape give an empty list: no value, a bare string, a map without
    // "items", and "items" that is not a list.
    for (const QVariant& odd : {QVariant(), QVariant(QStringLiteral("text")), QVariant(QVariantMap{}),
                                QVariant(QVariantMap{{QStringLiteral("items"), QStringLiteral("no")}})})
        EXPECT_TRUE(QBVersion::versionsFromAnswer(odd, noteEncrypted(true), kKey).isEmpty());
}

TEST(QBVersionTest, RowsShowAtMost400Characters)
{
    // Exactly 400 characters pass unchanged. With 401, the first 400 stay and three dots follow,
    // so a shortened row is 403 characters long.
    const QString exact(400, QLatin1Char('a'));
    EXPECT_EQ(QBVersion::rowText(exact), exact);
    EXPECT_EQ(QBVersion::rowText(exact + QLatin1Char('b')), exact + QStringLiteral("..."));
}
