/*
 * Reads service items, written as JSON in the tests, into QBNote records and checks field by field
 * what comes out. The items become the variant map that noteWithDictionary() takes, together with
 * a notebook id and a key. Where a text is to be encrypted, encryptText() seals it with the file's
 * key first, so that opening it with that key, another one or none can be compared. The tests
 * share only constants and helpers and need no order.
 */
#include <QJsonDocument>

#include "notes/QBNote.h"
#include "platform/DateUtilities.h"
#include "tests/support/QuillbyTest.h"

namespace {

const QString kKey = QStringLiteral("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");

// JSON that does not parse gives an empty map and no error here, so a slip in a case's text shows
// up as a note without its fields.
QVariantMap item(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).toVariant().toMap();
}

QDateTime date(const char* text)
{
    return DateUtilities::dateFromRFC3339(QString::fromLatin1(text));
}

} // namespace

TEST(QBNoteItemTest, AnEncryptedItemOpensWithEveryField)
{
    const QString cipher = *QBNote::encryptText(QStringLiteral("Buy oat milk ✓"), kKey);
    const QBNote note = QBNote::noteWithDictionary(
        item(QStringLiteral(R"({"id": 9007199254740, "content_text": "%1", "date_published": "2026-01-10T09:30:00+01:00",
            "date_modified": "2026-01-12T10:00:00Z",
            "_quillby": {"is_encrypted": true, "is_shared": 1, "shared_url": "https://notes.example/n/1",
                         "attached_book_isbn": "9780143127741", "attached_book_title": "The Book"}})")
                 .arg(cipher)),
        42, kKey);
    EXPECT_EQ(note.noteID, 9007199254740LL);
    EXPECT_EQ(note.notebookID, 42);
    EXPECT_EQ(note.text, QStringLiteral("Buy oat milk ✓"));
    EXPECT_TRUE(note.isEncrypted);
    EXPECT_TRUE(note.isShared);
    EXPECT_FALSE(note.isSharing || note.isUnsharing || note.isUndecryptable);
    EXPECT_EQ(note.sharedURL, QStringLiteral("https://notes.example/n/1"));
    EXPECT_EQ(note.attachedBookISBN, QStringLiteral("9780143127741"));
    EXPECT_EQ(note.attachedBookTitle, QStringLiteral("The Book"));
    // 09:30 at +01:00 is 08:30 UTC: the offset has to be applied, as the dates are compared as
    // moments.
    EXPECT_EQ(note.createdAt, date("2026-01-10T08:30:00Z"));
    EXPECT_EQ(note.updatedAt, date("2026-01-12T10:00:00Z"));

    // A copy is a record of its own.
    QBNote copy = note;
    copy.text = QStringLiteral("changed");
    EXPECT_EQ(note.text, QStringLiteral("Buy oat milk ✓"));
}

TEST(QBNoteItemTest, FieldsReadAsTheServiceMayGiveThem)
{
    const QString created = QStringLiteral("\"date_published\": \"2026-01-10T08:00:00Z\"");
    const struct
    {
        const char* name;
        QString json;
        std::optional<qint64> id;
        bool encrypted;
        bool shared;
        // Without a usable update date the publishing date stands in. An unreadable date_modified
        // does not pass its turn to date_updated: with "yesterday" there, the second case expects
        // 10 January and not the 11th.
        QDateTime updated;
    } cases[] = {
        {"extension that is not an object", QStringLiteral(R"({"id": 1, %1, "_quillby": "is_shared"})").arg(created), 1,
         false, false, date("2026-01-10T08:00:00Z")},
        {"unreadable date_modified wins over date_updated",
         QStringLiteral(R"({"id": 2, %1, "date_modified": "yesterday", "date_updated": "2026-01-11T08:00:00Z"})")
             .arg(created),
         2, false, false, date("2026-01-10T08:00:00Z")},
        {"date_updated", QStringLiteral(R"({"id": 3, %1, "date_updated": "2026-01-11T08:00:00Z"})").arg(created), 3,
         false, false, date("2026-01-11T08:00:00Z")},
        {"updated_at of the extension",
         QStringLiteral(R"({"id": 4, %1, "_quillby": {"updated_at": "2026-01-13T08:00:00.250Z"}})").arg(created), 4,
         false, false, date("2026-01-13T08:00:00.250Z")},
        {"id as text, flags as numbers",
         QStringLiteral(R"({"id": "5", %1, "_quillby": {"is_shared": 0, "is_encrypted": 0}})").arg(created), 5, false,
         false, date("2026-01-10T08:00:00Z")},
        {"flags as text do not count",
         QStringLiteral(R"({"id": 6, %1, "_quillby": {"is_shared": "true", "shared_url": null}})").arg(created), 6,
         false, false, date("2026-01-10T08:00:00Z")},
        {"no id", QStringLiteral(R"({%1})").arg(created), std::nullopt, false, false, date("2026-01-10T08:00:00Z")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QBNote note = QBNote::noteWithDictionary(item(c.json), 7, kKey);
        EXPECT_EQ(note.noteID, c.id);
        EXPECT_EQ(note.isEncrypted, c.encrypted);
        EXPECT_EQ(note.isShared, c.shared);
        // A field that is missing or null reads as a null string; comparing with an empty one
        // would not tell the two apart.
        EXPECT_TRUE(note.sharedURL.isNull());
        EXPECT_TRUE(note.attachedBookISBN.isNull());
        EXPECT_TRUE(note.attachedBookTitle.isNull());
        EXPECT_EQ(note.createdAt, date("2026-01-10T08:00:00Z"));
        EXPECT_EQ(note.updatedAt, c.updated);
    }
}

TEST(QBNoteItemTest, TextsThatDoNotOpenKeepTheirCipherText)
{
    const QString cipher = *QBNote::encryptText(QStringLiteral("secret"), kKey);
    // The first four digits change and the length stays 64, so the key is well formed and the
    // failure comes from opening the cipher text with it.
    const QString otherKey = QString(kKey).replace(0, 4, QStringLiteral("0000"));
    const struct
    {
        const char* name;
        QString json;
        QString key;
        QString text;
        // Set when the item says it is encrypted and its text does not open. The same cipher text
        // without that mark is ordinary text, and an empty encrypted text counts as opened.
        bool undecryptable;
    } cases[] = {
        {"wrong key", QStringLiteral(R"({"id": 1, "content_text": "%1", "_quillby": {"is_encrypted": 1}})").arg(cipher),
         otherKey, cipher, true},
        {"no key yet", QStringLiteral(R"({"id": 1, "content_text": "%1", "_quillby": {"is_encrypted": 1}})").arg(cipher),
         QString(), cipher, true},
        {"damaged text", QStringLiteral(R"({"id": 1, "content_text": "abc", "_quillby": {"is_encrypted": true}})"), kKey,
         QStringLiteral("abc"), true},
        {"encrypted and empty", QStringLiteral(R"({"id": 1, "content_text": "", "_quillby": {"is_encrypted": true}})"),
         kKey, QString(""), false},
        {"plain text that looks encrypted", QStringLiteral(R"({"id": 1, "content_text": "%1"})").arg(cipher), kKey,
         cipher, false},
        {"plain text without content", QStringLiteral(R"({"id": 1})"), kKey, QString(""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QBNote note = QBNote::noteWithDictionary(item(c.json), 1, c.key);
        EXPECT_EQ(note.text, c.text);
        EXPECT_EQ(note.isUndecryptable, c.undecryptable);
        // QString compares a null and an empty string as equal, so the check of the text above
        // would let a null one through.
        EXPECT_FALSE(note.text.isNull());
    }
}
