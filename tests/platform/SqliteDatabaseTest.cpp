/*
 * Opens a database file in the test's own folder and checks it from both ends: values bound to
 * parameters come back with the same kind and content, and wrong calls are refused with a message.
 * Statements without rows go through executeUpdate, while executeQuery returns a result set that
 * must be stepped with next() before a column is read. The second test builds on its own earlier
 * steps, since the final row count proves which inserts took effect.
 */
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/SqliteDatabase.h"
#include "tests/support/QuillbyTest.h"

class SqliteDatabaseTest : public QuillbyTest
{
protected:
    // Stays the same within one test, so a second connection or a reopened one meets the same
    // file.
    QString path() { return env().root() + QStringLiteral("/test.db"); }
};

TEST_F(SqliteDatabaseTest, EveryValueIsBoundAndReadBackInItsKind)
{
    SqliteDatabase db(path());
    ASSERT_TRUE(db.open());
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    ASSERT_TRUE(db.executeUpdate(QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, v)")));

    // Pasted into the SQL text this would end the string and drop the table; bound as a value it
    // has to come back letter for letter.
    const QString hostile = QStringLiteral("x'); DROP TABLE t; --");
    const struct
    {
        const char* name;
        QVariant value;
        const char* sqlType;
    } cases[] = {
        {"invalid", QVariant(), "null"},
        {"JSON null", QVariant::fromValue(nullptr), "null"},
        {"flag", QVariant(true), "integer"},
        {"64-bit integer", QVariant(qint64(9007199254740993LL)), "integer"},
        {"floating number", QVariant(1700000000.25), "real"},
        {"text", QVariant(hostile), "text"},
        {"empty text", QVariant(QStringLiteral("")), "text"},
        {"bytes", QVariant(QByteArray("\0\1\2", 3)), "blob"},
    };
    // Raised before each insert, so the first case gets key 1 and the eighth key 8, in the order
    // of the table above.
    qint64 key = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO t (k, v) VALUES (?, ?)"), {++key, c.value}));
        // typeof() reports how SQLite stored the value, which reading it back through a converting
        // getter could hide.
        SqliteResultSet row = db.executeQuery(QStringLiteral("SELECT typeof(v) AS kind, v FROM t WHERE k = ?"), {key});
        ASSERT_TRUE(row.next());
        EXPECT_EQ(row.stringForColumn(QStringLiteral("kind")), QString::fromLatin1(c.sqlType));
        if (QByteArray(c.sqlType) == "null") {
            EXPECT_TRUE(row.columnIsNull(1));
            EXPECT_TRUE(row.stringForColumn(1).isNull());
        }
    }
    // Keys 4 to 8 are the integer, the floating number, the text, the empty text and the bytes;
    // the reads below rely on that order.
    SqliteResultSet rows = db.executeQuery(QStringLiteral("SELECT v FROM t WHERE k IN (4, 5, 6, 7, 8) ORDER BY k"));
    ASSERT_TRUE(rows.next());
    // This is 2 to the power 53 plus 1, which a double cannot hold, so a detour through floating
    // point would give ...992.
    EXPECT_EQ(rows.longLongForColumn(0), 9007199254740993LL);
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.doubleForColumn(0), 1700000000.25);
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.stringForColumn(0), hostile);
    ASSERT_TRUE(rows.next());
    // Empty text must stay apart from NULL, whose string is null in the loop above.
    EXPECT_FALSE(rows.stringForColumn(0).isNull());
    ASSERT_TRUE(rows.next());
    // The length is given because the data begins with a zero byte, where a plain C string would
    // end.
    EXPECT_EQ(rows.dataForColumn(0), QByteArray("\0\1\2", 3));
    EXPECT_FALSE(rows.next());
    // next() returns false at the end of the rows, and failed() tells that end from an error.
    EXPECT_FALSE(rows.failed());
}

TEST_F(SqliteDatabaseTest, MalformedUsesFailAndSayWhy)
{
    SqliteDatabase closed(path());
    // Never opened, so even a valid statement must fail and leave a message.
    EXPECT_FALSE(closed.executeUpdate(QStringLiteral("SELECT 1")));
    EXPECT_FALSE(closed.lastErrorMessage().isEmpty());

    SqliteDatabase db(path());
    ASSERT_TRUE(db.open());
    ASSERT_TRUE(db.executeUpdate(QStringLiteral("CREATE TABLE t (v)")));
    // A second statement would run unseen.
    EXPECT_FALSE(db.executeUpdate(QStringLiteral("INSERT INTO t VALUES (1); DROP TABLE t")));
    // A closing semicolon followed by spaces is not a second statement. This is the one insert
    // that lasts.
    EXPECT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO t VALUES (1);  ")));
    // Values and parameters must match in number.
    EXPECT_FALSE(db.executeUpdate(QStringLiteral("INSERT INTO t VALUES (?)")));
    // One parameter with two values; the call before had one parameter and no value.
    EXPECT_FALSE(db.executeUpdate(QStringLiteral("INSERT INTO t VALUES (?)"), {1, 2}));
    EXPECT_FALSE(db.executeQuery(QStringLiteral("SELECT * FROM missing")).isValid());
    EXPECT_TRUE(db.lastErrorMessage().contains(QStringLiteral("missing")));

    // A transaction left open is rolled back when the connection closes.
    ASSERT_TRUE(db.beginTransaction());
    EXPECT_TRUE(db.inTransaction());
    ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO t VALUES (2)")));
    // Closes without a commit while the row 2 is still pending.
    db.close();
    ASSERT_TRUE(db.open());
    SqliteResultSet count = db.executeQuery(QStringLiteral("SELECT COUNT(*) FROM t"));
    ASSERT_TRUE(count.next());
    // Only the row 1 is left: the refused inserts added nothing and the row 2 was rolled back.
    EXPECT_EQ(count.longLongForColumn(0), 1);
}
