#pragma once

#include <functional>

#include <QAbstractListModel>
#include <QList>

#include "notes/QBNote.h"

// The rows of the notes list: the notes the search leaves, in list order.
class QBNotesListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        // The note itself (a QBNote).
        NoteRole = Qt::UserRole + 1,
        SharedRole,
        UndecryptableRole,
        // Why the note's last send failed; empty when it did not.
        UnsentRole,
    };

    explicit QBNotesListModel(QObject* parent = nullptr);

    const QList<QBNote>& notes() const { return m_notes; }
    // Replaces every row.
    void setNotes(const QList<QBNote>& notes);
    // Replaces one row's note; `refresh` redraws the row.
    void replaceNote(qsizetype row, const QBNote& note, bool refresh);
    // Redraws one row.
    void refreshRow(qsizetype row);
    void setUnsentText(std::function<QString(const QBNote&)> unsentText) { m_unsentText = std::move(unsentText); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<QBNote> m_notes;
    std::function<QString(const QBNote&)> m_unsentText;
};
