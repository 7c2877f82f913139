/*
 * Holds a flat copy of the notes for the list view and turns each into the text, tooltip and flags
 * that a row asks for.
 */
#include "notes/QBNotesListModel.h"

#include "notes/QBNoteLists.h"

QBNotesListModel::QBNotesListModel(QObject* parent) : QAbstractListModel(parent)
{
}

void QBNotesListModel::setNotes(const QList<QBNote>& notes)
{
    beginResetModel();
    m_notes = notes;
    endResetModel();
}

void QBNotesListModel::replaceNote(qsizetype row, const QBNote& note, bool refresh)
{
    if (row < 0 || row >= m_notes.size())
        return;
    // Without refresh the stored note changes, but no view is told until refreshRow or a reset.
    m_notes[row] = note;
    if (refresh)
        refreshRow(row);
}

void QBNotesListModel::refreshRow(qsizetype row)
{
    if (row < 0 || row >= m_notes.size())
        return;
    const QModelIndex at = index(int(row));
    emit dataChanged(at, at);
}

int QBNotesListModel::rowCount(const QModelIndex& parent) const
{
    // In a flat list a row has no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_notes.size());
}

QVariant QBNotesListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_notes.size())
        return {};
    const QBNote& note = m_notes.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return note.isUndecryptable ? QString() : QBNoteLists::rowText(note.text);
    // The tooltip and UnsentRole share one text, empty until setUnsentText has supplied the
    // function.
    case Qt::ToolTipRole:
    case UnsentRole:
        return m_unsentText ? m_unsentText(note) : QString();
    case NoteRole:
        return QVariant::fromValue(note);
    case SharedRole:
        return note.isShared;
    case UndecryptableRole:
        return note.isUndecryptable;
    default:
        return {};
    }
}
