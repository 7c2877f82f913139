#include "notes/QBNotesTextView.h"

#include <QTextCursor>

QBNotesTextView::QBNotesTextView(QWidget* parent) : QPlainTextEdit(parent)
{
    QFont font = this->font();
    font.setPointSize(14);
    setFont(font);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            emit noteTextEdited();
    });
}

void QBNotesTextView::setNoteText(const QString& text)
{
    m_settingText = true;
    // A new document each time: its undo history starts empty.
    setPlainText(text);
    m_settingText = false;
}

void QBNotesTextView::replaceSelectionBySurrounding(const QString& first, const QString& last)
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        cursor.insertText(first);
        setTextCursor(cursor);
        return;
    }
    // The selection reports line breaks as paragraph separators.
    QString selected = cursor.selectedText();
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    cursor.beginEditBlock();
    cursor.insertText(first + selected + last);
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void QBNotesTextView::applyFormatBold()
{
    replaceSelectionBySurrounding(QStringLiteral("**"), QStringLiteral("**"));
}

void QBNotesTextView::applyFormatItalic()
{
    replaceSelectionBySurrounding(QStringLiteral("_"), QStringLiteral("_"));
}

void QBNotesTextView::applyFormatLink()
{
    QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        const int start = cursor.position();
        cursor.insertText(QStringLiteral("[]()"));
        cursor.setPosition(start + 1);
        setTextCursor(cursor);
        return;
    }
    replaceSelectionBySurrounding(QStringLiteral("["), QStringLiteral("]()"));
    // Between the parentheses: after the inserted whole, less the closing one.
    cursor = textCursor();
    cursor.setPosition(cursor.position() - 1);
    setTextCursor(cursor);
}
