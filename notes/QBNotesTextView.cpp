#include "notes/QBNotesTextView.h"

#include "shell/helpers/TextViewExtensions.h"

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
    kr_replaceSelectionBySurrounding(this, first, last);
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
    kr_applyMarkdownLink(this);
}
