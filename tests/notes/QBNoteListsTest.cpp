#include <gtest/gtest.h>

#include "notes/QBNoteLists.h"
#include "tests/support/QtPrinters.h"

namespace {

QBNote note(qint64 id, const QString& text = QString())
{
    QBNote n;
    n.noteID = id;
    n.text = text.isNull() ? QStringLiteral("note %1").arg(id) : text;
    return n;
}

QList<qint64> ids(const QList<QBNote>& notes)
{
    QList<qint64> list;
    for (const QBNote& n : notes)
        list << (n.noteID ? *n.noteID : -1);
    return list;
}

QList<QBNote> notes(std::initializer_list<qint64> list)
{
    QList<QBNote> result;
    for (const qint64 id : list)
        result << note(id);
    return result;
}

} // namespace

TEST(QBNoteListsTest, MergeMovesPagedNotesToTheirPlace)
{
    struct Case
    {
        const char* name;
        QList<QBNote> existing;
        QList<QBNote> page;
        qsizetype offset;
        QList<qint64> expected;
    };
    const Case cases[] = {
        {"empty page changes nothing", notes({1, 2, 3}), {}, 0, {1, 2, 3}},
        {"page at the top replaces cached copies", notes({3, 1, 2}), notes({1, 2}), 0, {1, 2, 3}},
        {"a cached note moves to its page position", notes({7, 1, 2, 3}), notes({7}), 2, {1, 2, 7, 3}},
        {"an offset past the end appends", notes({1, 2}), notes({9, 8}), 100, {1, 2, 9, 8}},
        {"a second page of a shorter list lands at the end", notes({5, 1}), notes({5}), 100, {1, 5}},
    };
    for (const Case& c : cases) {
        QList<QBNote> list = c.existing;
        QBNoteLists::mergeNotes(c.page, list, c.offset);
        EXPECT_EQ(ids(list), c.expected) << c.name;
    }
}

TEST(QBNoteListsTest, MergeKeepsAndRemovesNotesMadeHereByTheirIdentity)
{
    QBNote fresh;
    fresh.localID = QBNote::makeLocalID();
    QList<QBNote> list{fresh, note(1), note(2)};
    // The same note, now with its id, replaces the copy without one.
    QBNote sent = fresh;
    sent.noteID = 10;
    QBNoteLists::mergeNotes({sent}, list, 0);
    EXPECT_EQ(ids(list), (QList<qint64>{10, 1, 2}));

    // Removing stale notes leaves notes without an id alone.
    QBNote other;
    other.localID = QBNote::makeLocalID();
    list.prepend(other);
    QBNoteLists::removeNotesNotIn(list, {1});
    EXPECT_EQ(ids(list), (QList<qint64>{-1, 1}));
}

TEST(QBNoteListsTest, SearchIsPlainTextWithoutCase)
{
    QList<QBNote> list{note(1, QStringLiteral("Buy MILK today")), note(2, QStringLiteral("a+b (c)")),
                       note(3, QStringLiteral("nothing")), note(4, QString(""))};
    QBNote undecryptable = note(5, QStringLiteral("milkMILKmilkMILKmilkMILKmilkMILK"));
    undecryptable.isUndecryptable = true;
    list << undecryptable;
    EXPECT_EQ(ids(QBNoteLists::filterNotes(list, QStringLiteral("milk"))), (QList<qint64>{1}));
    EXPECT_EQ(ids(QBNoteLists::filterNotes(list, QStringLiteral("A+B (C"))), (QList<qint64>{2}));
    EXPECT_EQ(ids(QBNoteLists::filterNotes(list, QStringLiteral(".*"))), QList<qint64>{});
    EXPECT_EQ(QBNoteLists::filterNotes(list, QString()).size(), list.size());
}

TEST(QBNoteListsTest, RowsAndDeleteQuestionsShowTheStartOfTheText)
{
    EXPECT_EQ(QBNoteLists::rowText(QString(100, QLatin1Char('a'))), QString(100, QLatin1Char('a')));
    EXPECT_EQ(QBNoteLists::rowText(QString(101, QLatin1Char('a'))), QString(100, QLatin1Char('a')) + QStringLiteral("..."));

    const struct
    {
        QString text;
        QString question;
    } cases[] = {
        {QStringLiteral("   \n "), QStringLiteral("Delete empty note?")},
        {QStringLiteral("###"), QStringLiteral("Delete note?")},
        {QStringLiteral("# Groceries"), QStringLiteral("Delete \"Groceries\"?")},
        {QStringLiteral("Line one\nline two"), QStringLiteral("Delete \"Line one line two\"?")},
        {QStringLiteral("abcdefghijklmnopqrstuvwxy"), QStringLiteral("Delete \"abcdefghijklmnopqrst...\"?")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QBNoteLists::deleteQuestion(c.text), c.question) << c.text.toStdString();
}
