#include <QItemSelectionModel>
#include <QSignalSpy>

#include "notes/QBNotesListModel.h"
#include "notes/QBNotesSelection.h"
#include "tests/notes/NotesServiceTest.h"

// The Notes list's rows and selection without any window: the note shown stays
// the one selected through searches and edits, and goes when it leaves the list.
class QBNotesSelectionTest : public NotesServiceTest
{
protected:
    void SetUp() override
    {
        NotesServiceTest::SetUp();
        const qint64 notebook = LocalNotes::addNotebook(state(), m_user, QStringLiteral("Notes"));
        LocalNotes::addNotes(state(), notebook, 3, kDigits);
        m_model = std::make_unique<QBNotesModel>();
        m_model->setSecretKey(kDigits);
        m_model->fetchNotes();
        ASSERT_TRUE(
            waitFor([&] { return !m_model->isFetchingNotes() && !m_model->isPagingNotesInBackground(); }));
    }
    void TearDown() override
    {
        m_model.reset();
        QCoreApplication::processEvents();
        NotesServiceTest::TearDown();
    }
    static QStringList texts(const QList<QBNote>& notes)
    {
        QStringList list;
        for (const QBNote& note : notes)
            list << note.text;
        return list;
    }
    static qsizetype rowOf(const QBNotesSelection& selection, const QString& text)
    {
        return texts(selection.currentNotes()).indexOf(text);
    }

    std::unique_ptr<QBNotesModel> m_model;
};

TEST_F(QBNotesSelectionTest, TheShownNoteStaysSelectedUntilItLeavesTheList)
{
    QBNotesSelection selection(m_model.get());
    QSignalSpy selected(&selection, &QBNotesSelection::noteSelected);
    QSignalSpy cleared(&selection, &QBNotesSelection::selectionCleared);
    EXPECT_EQ(selection.notesChanged(QBNotesModel::ListChange::PageApplied, 0), -1);
    ASSERT_EQ(selection.currentNotes().size(), 3);

    const qsizetype row = rowOf(selection, QStringLiteral("Note 2"));
    ASSERT_GE(row, 0);
    selection.selectionModel()->select(selection.rows()->index(int(row)),
                                       QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(selected.size(), 1);
    ASSERT_TRUE(selection.selectedNote());
    EXPECT_EQ(selection.selectedNote()->text, QStringLiteral("Note 2"));

    // A search that keeps it: still the one shown, nothing shown anew.
    selection.setSearchText(QStringLiteral("NOTE 2"));
    EXPECT_EQ(texts(selection.currentNotes()), QStringList{QStringLiteral("Note 2")});
    EXPECT_EQ(selection.selectedRow(), 0);
    EXPECT_EQ(selected.size(), 1);
    EXPECT_TRUE(cleared.isEmpty());

    // Written in: the copy, the row and the model have the text.
    selection.textEdited(QStringLiteral("Note 2 and more"));
    EXPECT_EQ(selection.selectedNote()->text, QStringLiteral("Note 2 and more"));
    EXPECT_EQ(selection.currentNotes().first().text, QStringLiteral("Note 2 and more"));
    EXPECT_TRUE(m_model->hasUnsentNotes());

    // The list shown again, as after a page: the text written stays, and selected.
    selection.setSearchText(QString());
    EXPECT_EQ(selection.notesChanged(QBNotesModel::ListChange::PageApplied, 0), -1);
    EXPECT_EQ(selection.currentNotes().size(), 3);
    EXPECT_EQ(selection.currentNotes().at(selection.selectedRow()).text, QStringLiteral("Note 2 and more"));
    EXPECT_EQ(selected.size(), 1);

    // A search that leaves it out: nothing is shown any more.
    selection.setSearchText(QStringLiteral("Note 3"));
    EXPECT_EQ(cleared.size(), 1);
    EXPECT_FALSE(selection.selectedNote());
    EXPECT_EQ(selection.selectedRow(), -1);

    // Another account: no rows.
    selection.notesChanged(QBNotesModel::ListChange::Cleared, 0);
    EXPECT_TRUE(selection.currentNotes().isEmpty());
}
