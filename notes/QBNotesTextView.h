#pragma once

#include <QPlainTextEdit>

// The text of the note shown in the Notes pane. Besides plain editing it
// surrounds the selection for the formatting commands. Its undo history is the
// shown note's alone: showing another text clears it.
class QBNotesTextView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit QBNotesTextView(QWidget* parent = nullptr);

    // Shows `text` as a new document: no edit is reported and nothing can be undone.
    void setNoteText(const QString& text);

    // Replaces the selection by `first`, the selection and `last`, and puts the
    // caret after them; without a selection inserts `first` at the caret and puts
    // the caret after it.
    void replaceSelectionBySurrounding(const QString& first, const QString& last);
    void applyFormatBold();
    void applyFormatItalic();
    // "[selection]()" with the caret between the parentheses; "[]()" with the
    // caret between the brackets when nothing is selected.
    void applyFormatLink();

signals:
    // The user changed the text (not setNoteText()).
    void noteTextEdited();

private:
    bool m_settingText = false;
};
