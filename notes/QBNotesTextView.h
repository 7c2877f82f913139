#pragma once

#include <QPlainTextEdit>
#include <QStringView>

class QTextBlock;

// The text of the note shown in the Notes pane. Besides plain editing it
// surrounds the selection for the formatting commands. Its undo history is the
// shown note's alone: showing another text clears it.
class QBNotesTextView : public QPlainTextEdit
{
    Q_OBJECT

public:
    // While a paragraph of at least this many characters is in the text, the
    // view draws without the font's cosmetic shaping (ligatures, kerning):
    // every keystroke lays its whole paragraph out again, and shaping is most
    // of that work. Scripts that cannot be read unshaped are shaped all the same.
    static constexpr qsizetype kUnshapedParagraph = 16384;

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
    bool isShapingText() const;
    void contentsChange(int position, int removed, int added);
    void setShapingText(bool shaping);
    static bool hasLongParagraph(const QTextBlock& from, const QTextBlock& to);
    static bool hasLongParagraph(QStringView text);

    bool m_settingText = false;
    // Text was taken out since the paragraphs were last looked at.
    bool m_removedSinceCheck = false;
    bool m_choosingShaping = false;
};
