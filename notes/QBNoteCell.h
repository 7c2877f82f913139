#pragma once

#include <QStyledItemDelegate>

// Paints one row of the notes list: the start of the note's text, the "Shared"
// badge of a shared note, and a mark under a note whose last send failed, with
// the reason. All rows are one height, so that a long list lays out at once.
class QBNoteCell : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit QBNoteCell(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // What the row of a note that did not open says in place of its text.
    static QString undecryptableText();
    // The mark of a note whose last send failed.
    static QString unsentText(const QString& reason);
};
