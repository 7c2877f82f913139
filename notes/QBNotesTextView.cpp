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
    // A note may hold a long run without a place to break a line (a pasted
    // blob): laid out as the post editor lays its text out, it shows and takes
    // keys without a pause.
    kr_keepLayoutLinear(this);
}

void QBNotesTextView::setNoteText(const QString& text)
{
    m_settingText = true;
    // The whole text at once, its layout chosen before it goes in; its undo
    // history starts empty.
    kr_setPlainText(this, text);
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
