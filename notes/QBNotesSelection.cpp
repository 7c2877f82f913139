/*
 * Keeps the list rows and a separate copy of the note on show, m_selectedNote, in step while
 * either side changes. List changes come in through notesChanged() and searches through
 * setSearchText(); both filter the model's notes again and look the same note up in the new rows.
 * A selection change reaches selectionDidChange(), which moves the copy and emits the signals,
 * except while m_settingSelection says that the code itself is swapping rows. Edits go to the copy
 * first, then to the model, then to the row. The copy can exist with no row selected.
 */
#include "notes/QBNotesSelection.h"

#include <QItemSelectionModel>

#include "notes/QBNoteLists.h"
#include "notes/QBNotesListModel.h"

QBNotesSelection::QBNotesSelection(QBNotesModel* model, QObject* parent) : QObject(parent), m_model(model)
{
    m_rows = new QBNotesListModel(this);
    // m_model turns null once the model is destroyed; a row that asks for its text after that gets
    // an empty string.
    m_rows->setUnsentText(
        [this](const QBNote& note) { return m_model ? m_model->failureText(note) : QString(); });
    m_selection = new QItemSelectionModel(m_rows, this);
    connect(m_selection, &QItemSelectionModel::selectionChanged, this, [this] { selectionDidChange(); });
}

const QList<QBNote>& QBNotesSelection::currentNotes() const
{
    return m_rows->notes();
}

int QBNotesSelection::selectedRow() const
{
    // The selection is checked against the size of the list, so callers may index currentNotes()
    // with the result unless it is -1.
    const QModelIndexList rows = m_selection->selectedIndexes();
    if (rows.isEmpty() || rows.first().row() >= currentNotes().size())
        return -1;
    return rows.first().row();
}

std::optional<qint64> QBNotesSelection::currentSelectedNoteID() const
{
    // A selected row whose note has no id yet falls through to the copy's id, which may be missing
    // too.
    const int row = selectedRow();
    if (row >= 0 && currentNotes().at(row).noteID)
        return currentNotes().at(row).noteID;
    return m_selectedNote ? m_selectedNote->noteID : std::nullopt;
}

void QBNotesSelection::setSearchText(const QString& text)
{
    m_searchText = text;
    // Passed on as a copy, because the call can end in forgetSelectedNote(), which resets
    // m_selectedNote.
    const std::optional<QBNote> kept = m_selectedNote;
    updateCurrentNotesForSearch(currentSelectedNoteID(), kept ? &*kept : nullptr);
}

void QBNotesSelection::forgetSelectedNote()
{
    m_selectedNote.reset();
    emit selectionCleared();
}

int QBNotesSelection::notesChanged(QBNotesModel::ListChange change, qsizetype offset)
{
    using Change = QBNotesModel::ListChange;
    if (change == Change::Cleared) {
        // With the flag up, a selection change caused by emptying the rows neither sends edits nor
        // announces the clearing; forgetSelectedNote() below announces it once.
        m_settingSelection = true;
        m_rows->setNotes({});
        m_settingSelection = false;
        forgetSelectedNote();
        return -1;
    }
    const QList<QBNote>& allNotes = m_model->allNotes();
    if (change == Change::NewNote) {
        // On top, whatever the search: the new note is to be written in.
        const std::optional<QBNote> kept = m_selectedNote;
        m_settingSelection = true;
        m_rows->setNotes(allNotes);
        if (kept) {
            // Found by identity, not by its old row: with a new note on top, the note at row 2 is
            // now at row 3. The flag keeps this reselection from emitting noteSelected().
            const qsizetype row = QBNoteLists::indexOfNote(allNotes, *kept);
            if (row >= 0)
                m_selection->select(m_rows->index(int(row)), QItemSelectionModel::ClearAndSelect);
        }
        m_settingSelection = false;
        return -1;
    }
    if (change == Change::NoteRemoved) {
        // No id and no note are given to look for, unlike in the other rebuilds.
        updateCurrentNotesForSearch(std::nullopt);
        return -1;
    }

    // The note shown stays shown, wherever the list puts it.
    std::optional<QBNote> kept;
    // The selected row's note goes before the copy. `kept` holds it by value, since the rows that
    // currentNotes() refers to are replaced below.
    const int row = selectedRow();
    if (row >= 0)
        kept = currentNotes().at(row);
    else if (m_selectedNote)
        kept = m_selectedNote;
    const std::optional<qint64> keptID = kept ? kept->noteID : std::nullopt;
    updateCurrentNotesForSearch(keptID, kept ? &*kept : nullptr);
    if (change != Change::PageApplied)
        return -1;
    if (offset == 0)
        m_model->startNewNoteAfterFirstBatchIfNeeded();
    // A note made during the fetch is shown for writing when nothing else is.
    const std::optional<QBNote> created = m_model->noteCreatedWhileFetching();
    // Looked up in the filtered rows, so the number returned fits the list as it is shown, not the
    // model's full list.
    const std::optional<QBNotebook> notebook = m_model->currentNotebook();
    if (!kept && created && notebook && created->notebookID == notebook->notebookID)
        return int(QBNoteLists::indexOfNote(currentNotes(), *created));
    return -1;
}

bool QBNotesSelection::noteChanged(const QBNote& note)
{
    // The model's own record goes before the one passed in. `latest` refers to one of the two, so
    // `listed` has to live until the end of the method.
    const std::optional<QBNote> listed = m_model->listedNote(note);
    const QBNote& latest = listed ? *listed : note;
    for (qsizetype row = 0; row < currentNotes().size(); ++row) {
        if (currentNotes().at(row).isSameNote(note))
            m_rows->replaceNote(row, latest, true);
    }
    if (!m_selectedNote || !m_selectedNote->isSameNote(note))
        return false;
    // The text is the one being written; the rest is the model's.
    const QString text = m_selectedNote->text;
    m_selectedNote = latest;
    m_selectedNote->text = text;
    return true;
}

bool QBNotesSelection::sharingChanged(const QBNote& note)
{
    // Takes over the three sharing fields alone; the text being written and the rows stay as they
    // are.
    if (!m_selectedNote || !m_selectedNote->isSameNote(note))
        return false;
    m_selectedNote->isShared = note.isShared;
    m_selectedNote->isEncrypted = note.isEncrypted;
    m_selectedNote->sharedURL = note.sharedURL;
    return true;
}

bool QBNotesSelection::pageRead(const QList<QBNote>& notes)
{
    if (!m_selectedNote || !m_selectedNote->noteID)
        return false;
    // Matched by service id, so a note that has none was turned away above. Only the URL is taken
    // from the page, which may hold an older text than the one being written.
    const qsizetype at = QBNoteLists::indexOfNoteID(notes, m_selectedNote->noteID);
    if (at < 0)
        return false;
    m_selectedNote->sharedURL = notes.at(at).sharedURL;
    return true;
}

void QBNotesSelection::textEdited(const QString& text)
{
    // An undecryptable note takes no edits, so its text is not replaced by what was typed.
    if (!m_selectedNote || m_selectedNote->isUndecryptable)
        return;
    m_selectedNote->text = text;
    m_model->editNote(*m_selectedNote, m_selectedNote->text);
    const qsizetype row = QBNoteLists::indexOfNote(currentNotes(), *m_selectedNote);
    if (row >= 0) {
        // The row keeps its own record with just the text changed. The last argument is true for
        // rows 0 to 4 only, so typing in the note at row 7 updates the row's data without asking
        // for a redraw.
        QBNote shown = currentNotes().at(row);
        shown.text = m_selectedNote->text;
        m_rows->replaceNote(row, shown, row < kRecentRows);
    }
}

void QBNotesSelection::updateCurrentNotesForSearch(std::optional<qint64> preservingID,
                                                   const QBNote* preservingNote)
{
    const QList<QBNote> notes = QBNoteLists::filterNotes(m_model->allNotes(), m_searchText);
    qsizetype row = -1;
    if (preservingNote)
        row = QBNoteLists::indexOfNote(notes, *preservingNote);
    if (row < 0)
        row = QBNoteLists::indexOfNoteID(notes, preservingID);
    // Read before the rows are replaced. A selection lost while the flag is up goes unnoticed by
    // selectionDidChange(), so this decides whether it must be called by hand at the end.
    const bool hadSelection = selectedRow() >= 0;
    m_settingSelection = true;
    m_rows->setNotes(notes);
    if (row >= 0)
        m_selection->select(m_rows->index(int(row)), QItemSelectionModel::ClearAndSelect);
    m_settingSelection = false;
    // The shown note left the list: nothing is shown any more.
    if (row < 0 && hadSelection)
        selectionDidChange();
}

void QBNotesSelection::selectionDidChange()
{
    if (m_settingSelection)
        return;
    // The edits of the note being left go before another one shows.
    m_model->sendDue();
    const int row = selectedRow();
    if (row < 0) {
        forgetSelectedNote();
        return;
    }
    const QBNote& note = currentNotes().at(row);
    if (m_selectedNote && m_selectedNote->isSameNote(note))
        return;
    // Stored before the signal, so that a slot asking for selectedNote() gets the new note.
    m_selectedNote = note;
    emit noteSelected(note);
}
