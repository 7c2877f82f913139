/*
 * Checks the functions that put lists of notes together, search them and word their rows and
 * delete questions. Small helpers build notes from ids and turn a result back into ids, so that
 * most expectations are a short row of numbers. Merging and removing change the list they are
 * given; searching and including return a new one. No window, service or database takes part.
 */
#include <gtest/gtest.h>

#include "notes/QBNoteLists.h"
#include "tests/support/QtPrinters.h"

namespace {

// Only a null text is replaced by "note" and the id. An empty one that is not null stays empty,
// which the search test needs for its note 4.
QBNote note(qint64 id, const QString& text = QString())
{
    QBNote n;
    n.noteID = id;
    n.text = text.isNull() ? QStringLiteral("note %1").arg(id) : text;
    return n;
}

// A note without an id shows as -1, so that its place in the order can be checked too.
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
    // The results are those of taking the page's notes out of the list first and then putting them
    // in at the offset. With 7, 1, 2, 3 and the page 7 at offset 2, taking 7 out leaves 1, 2, 3,
    // and position 2 of that is before the 3. An offset beyond the end is held to the end.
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
    // The text of a note that did not open is cipher text. Letters in it that happen to spell the
    // search must not count as a hit.
    QBNote undecryptable = note(5, QStringLiteral("milkMILKmilkMILKmilkMILKmilkMILK"));
    undecryptable.isUndecryptable = true;
    list << undecryptable;
    EXPECT_EQ(ids(QBNoteLists::filterNotes(list, QStringLiteral("milk"))), (QList<qint64>{1}));
    EXPECT_EQ(ids(QBNoteLists::filterNotes(list, QStringLiteral("A+B (C"))), (QList<qint64>{2}));
    EXPECT_EQ(ids(QBNoteLists::filterNotes(list, QStringLiteral(".*"))), QList<qint64>{});
    // An empty search filters nothing, and the note that did not open is listed too.
    EXPECT_EQ(QBNoteLists::filterNotes(list, QString()).size(), list.size());
}

TEST(QBNoteListsTest, RowsAndDeleteQuestionsShowTheStartOfTheText)
{
    EXPECT_EQ(QBNoteLists::rowText(QString(100, QLatin1Char('a'))), QString(100, QLatin1Char('a')));
    EXPECT_EQ(QBNoteLists::rowText(QString(101, QLatin1Char('a'))),
              QString(100, QLatin1Char('a')) + QStringLiteral("..."));

    // A text of spaces and line breaks counts as empty, while one of heading marks alone is a note
    // without words to quote. Line breaks turn into spaces, and of the 25 letters in the last case
    // the first 20 stay before the dots.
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

TEST(QBNoteListsTest, NotesMadeHereStayOnTopUntilTheServiceListsThem)
{
    const auto made = [](quint64 localID, std::optional<qint64> id = std::nullopt, qint64 notebookID = 1) {
        QBNote n;
        n.localID = localID;
        n.noteID = id;
        n.notebookID = notebookID;
        n.text = QStringLiteral("made %1").arg(localID);
        return n;
    };
    const auto read = [](std::initializer_list<qint64> list) {
        QList<QBNote> result = notes(list);
        for (QBNote& n : result)
            n.notebookID = 1;
        return result;
    };
    const QBNote listedBefore = made(1);
    const QBNote waiting = made(2);
    const QBNote created = made(3);
    QBNote dictated = note(30);
    dictated.notebookID = 1;
    // The order they go on top in: the list's, the outbox's, the dictated, the new.
    QList<QBNote> result = QBNoteLists::includeNotesMadeHere(read({10, 20}), 1, {listedBefore, note(10)},
                                                             {waiting}, {dictated}, created);
    // Two notes read and four made here. Note 10 is given twice, as read and in the list before,
    // and counts once.
    ASSERT_EQ(result.size(), 6);
    EXPECT_EQ(result.at(0).localID, 3u);
    EXPECT_EQ(ids(result.mid(1)), (QList<qint64>{30, -1, -1, 10, 20}));
    // Both show as -1 above, so their local ids tell which comes first.
    EXPECT_EQ(result.at(2).localID, 2u);
    EXPECT_EQ(result.at(3).localID, 1u);

    // Those of another notebook stay out; without any, the list is the one read.
    result = QBNoteLists::includeNotesMadeHere(read({10}), 1, {made(4, std::nullopt, 2)},
                                               {made(5, std::nullopt, 2)}, {}, std::nullopt);
    EXPECT_EQ(ids(result), (QList<qint64>{10}));

    // A note waiting in the outbox without its id, which the list knows with
    // the id the service gave it since: on top once, with that id.
    const QBNote answered = made(6, 40);
    result = QBNoteLists::includeNotesMadeHere(read({10, 40}), 1, {answered}, {made(6)}, {}, std::nullopt);
    EXPECT_EQ(ids(result), (QList<qint64>{40, 10}));
    // The entry on top is the one made here and not the copy just read, or its local id would be
    // lost.
    EXPECT_EQ(result.first().localID, 6u);
}
