#include "notes/QBNotesTextView.h"

#include <QTextBlock>
#include <QTextDocument>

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
    // The document tells of a change before it lays the change out, so the
    // shaping chosen here is the one the layout uses.
    connect(document(), &QTextDocument::contentsChange, this, &QBNotesTextView::contentsChange);
}

void QBNotesTextView::setNoteText(const QString& text)
{
    m_settingText = true;
    // Emptied first, so that choosing the shaping lays out no old text; then
    // the whole text at once, its layout chosen before it goes in (the changes
    // on the way, of an empty text, choose nothing); its undo history starts
    // empty.
    clear();
    setShapingText(!hasLongParagraph(text));
    m_choosingShaping = true;
    kr_setPlainText(this, text);
    m_choosingShaping = false;
    m_removedSinceCheck = false;
    m_settingText = false;
}

bool QBNotesTextView::isShapingText() const
{
    return !(font().styleStrategy() & QFont::PreferNoShaping);
}

void QBNotesTextView::contentsChange(int position, int removed, int added)
{
    // A change of font reports the whole text as changed: that is no edit.
    // Nor is a whole text shown, chosen for before it went in.
    if (m_choosingShaping)
        return;
    // Only what goes in decides, as for the wrapping: a text replaced in two
    // steps would otherwise be laid out once per step. What was taken out is
    // looked at with the next text that goes in.
    if (added == 0) {
        m_removedSinceCheck = m_removedSinceCheck || removed > 0;
        return;
    }
    const QTextDocument* text = document();
    const QTextBlock first = text->findBlock(position);
    const QTextBlock last = text->findBlock(position + added);
    bool longParagraph = !isShapingText();
    if (!longParagraph)
        longParagraph = hasLongParagraph(first, last);
    else if (removed > 0 || m_removedSinceCheck || first != last)
        // Shortened or split: the long paragraph may be gone.
        longParagraph = hasLongParagraph(text->firstBlock(), text->lastBlock());
    m_removedSinceCheck = false;
    setShapingText(!longParagraph);
}

void QBNotesTextView::setShapingText(bool shaping)
{
    // A change of font lays the whole text out again: only a change is set.
    if (shaping == isShapingText())
        return;
    QFont font = this->font();
    const int others = font.styleStrategy() & ~QFont::PreferNoShaping;
    font.setStyleStrategy(QFont::StyleStrategy(shaping ? others : others | QFont::PreferNoShaping));
    m_choosingShaping = true;
    setFont(font);
    m_choosingShaping = false;
}

bool QBNotesTextView::hasLongParagraph(const QTextBlock& from, const QTextBlock& to)
{
    for (QTextBlock block = from; block.isValid(); block = block.next()) {
        if (block.length() > kUnshapedParagraph)
            return true;
        if (block == to)
            break;
    }
    return false;
}

bool QBNotesTextView::hasLongParagraph(QStringView text)
{
    if (text.size() < kUnshapedParagraph)
        return false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // The characters that end a paragraph of the document.
        if (i == text.size() || text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('\r') ||
            text[i] == QChar::ParagraphSeparator) {
            if (i - start >= kUnshapedParagraph)
                return true;
            start = i + 1;
        }
    }
    return false;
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
