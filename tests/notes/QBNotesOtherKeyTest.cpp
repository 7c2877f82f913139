#include <gtest/gtest.h>

#include "notes/QBNotesOtherKey.h"
#include "tests/notes/FakeNotesKeychain.h"
#include "tests/support/QtPrinters.h"

namespace {

const QString kInUse = QStringLiteral("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QString kOther = QStringLiteral("1f1e1d1c1b1a191817161514131211100f0e0d0c0b0a09080706050403020100");

// A note sealed with `key` that did not open with the key in use.
QBNote unopened(const QString& key)
{
    QBNote note;
    note.noteID = 1;
    note.text = *QBNote::encryptText(QStringLiteral("Sealed elsewhere"), key);
    note.isUndecryptable = true;
    return note;
}

QBNote opened()
{
    QBNote note;
    note.noteID = 2;
    note.text = QStringLiteral("Open");
    return note;
}

} // namespace

TEST(QBNotesOtherKeyTest, TheLineCountsTheNotesThatDidNotOpen)
{
    QBNotesOtherKey otherKey(std::make_shared<FakeNotesKeychain>());
    EXPECT_TRUE(otherKey.lineText({opened()}).isEmpty());
    EXPECT_EQ(otherKey.lineText({opened(), unopened(kOther)}),
              QStringLiteral("1 note could not be opened with your notes key."));
    EXPECT_EQ(otherKey.lineText({unopened(kOther), unopened(kOther)}),
              QStringLiteral("2 notes could not be opened with your notes key."));
}

TEST(QBNotesOtherKeyTest, OnlyAKeyThatOpensANoteReplacesTheOneInUse)
{
    auto keychain = std::make_shared<FakeNotesKeychain>();
    QBNotesOtherKey otherKey(keychain);
    const QList<QBNote> notes = {opened(), unopened(kOther)};

    // A key that opens none of them: the key in use stays, and the line says so.
    QString reason;
    EXPECT_EQ(otherKey.tryKey(QStringLiteral("qkey") + kInUse, notes, &reason),
              QBNotesOtherKey::Outcome::Kept);
    EXPECT_TRUE(keychain->writes.isEmpty());
    EXPECT_TRUE(otherKey.lineText(notes).endsWith(
        QStringLiteral("The key you entered did not open them either, so your notes key was kept.")));

    // The keychain refuses the right one: nothing is stored, and it says why.
    keychain->refuseWrites = true;
    EXPECT_EQ(otherKey.tryKey(QStringLiteral("qkey") + kOther, notes, &reason),
              QBNotesOtherKey::Outcome::NotStored);
    EXPECT_EQ(reason, KeychainStore::unavailableMessage());
    EXPECT_TRUE(keychain->writes.isEmpty());

    // Taken: stored as it was entered, and the line forgets the failed try.
    keychain->refuseWrites = false;
    EXPECT_EQ(otherKey.tryKey(QStringLiteral("  qkey") + kOther, notes, &reason),
              QBNotesOtherKey::Outcome::Stored);
    EXPECT_EQ(keychain->writes, QStringList{QStringLiteral("  qkey") + kOther});
    EXPECT_EQ(otherKey.lineText(notes), QStringLiteral("1 note could not be opened with your notes key."));
}
