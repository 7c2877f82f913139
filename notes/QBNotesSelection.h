#pragma once

#include <optional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "notes/QBNote.h"
#include "notes/QBNotesModel.h"

class QItemSelectionModel;
class QBNotesListModel;

// The rows of the Notes pane's list and the note shown beside them, apart from
// any window: the current notebook's notes that hold the search text, the
// selected row, and a copy of the selected note whose text is the one being
// written. The selection stays on the same note wherever the list puts it,
// through searches, pages, edits and new notes. Main thread only.
class QBNotesSelection : public QObject
{
    Q_OBJECT

public:
    // Typing redraws at most this many rows of the list.
    static constexpr qsizetype kRecentRows = 5;

    explicit QBNotesSelection(QBNotesModel* model, QObject* parent = nullptr);

    QBNotesListModel* rows() const { return m_rows; }
    QItemSelectionModel* selectionModel() const { return m_selection; }
    const QList<QBNote>& currentNotes() const;
    const std::optional<QBNote>& selectedNote() const { return m_selectedNote; }
    // The selected row, or -1.
    int selectedRow() const;
    // The id of the selected row's note, else of the note shown.
    std::optional<qint64> currentSelectedNoteID() const;

    // The search field's text changed: the rows are the notes that hold it.
    void setSearchText(const QString& text);
    // Nothing is shown any more.
    void forgetSelectedNote();

    // What the model says. After a list change: the row of a note made during
    // the fetch, to be shown for writing, or -1.
    int notesChanged(QBNotesModel::ListChange change, qsizetype offset);
    // These say whether the selected note's record changed.
    bool noteChanged(const QBNote& note);
    bool sharingChanged(const QBNote& note);
    bool pageRead(const QList<QBNote>& notes);
    // The user changed the selected note's text to `text`.
    void textEdited(const QString& text);

signals:
    // Another note is selected: the detail shows it.
    void noteSelected(const QBNote& note);
    // No note is selected any more: the detail shows none.
    void selectionCleared();

private:
    void updateCurrentNotesForSearch(std::optional<qint64> preservingID,
                                     const QBNote* preservingNote = nullptr);
    void selectionDidChange();

    QPointer<QBNotesModel> m_model;
    QBNotesListModel* m_rows = nullptr;
    QItemSelectionModel* m_selection = nullptr;
    QString m_searchText;
    std::optional<QBNote> m_selectedNote;
    bool m_settingSelection = false;
};
