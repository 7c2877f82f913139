#include "shell/helpers/TextViewExtensions.h"

#include <algorithm>

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// Spaces that never end a line: they join the words around them.
bool isBreakingSpace(QChar c)
{
    return c.isSpace() && c != QChar(0x00A0) && c != QChar(0x2007) && c != QChar(0x202F);
}

bool hasLongUnbrokenRun(const QTextBlock& from, const QTextBlock& to)
{
    for (QTextBlock block = from; block.isValid(); block = block.next()) {
        if (kr_longestUnbrokenRun(block.text()) >= kr_kLongUnbrokenRun)
            return true;
        if (block == to)
            break;
    }
    return false;
}

void keepLongParagraphLayouts(const QTextBlock& from, const QTextBlock& to)
{
    for (QTextBlock block = from; block.isValid(); block = block.next()) {
        if (block.length() >= kr_kLongParagraph)
            block.layout()->setCacheEnabled(true);
        if (block == to)
            break;
    }
}

// Follows the text of one view and keeps its wrapping and scroll bar linear.
class LinearLayoutKeeper : public QObject
{
public:
    explicit LinearLayoutKeeper(QPlainTextEdit* view)
        : QObject(view), m_view(view), m_scrollBar(view->verticalScrollBarPolicy())
    {
        setObjectName(QStringLiteral("LinearLayoutKeeper"));
        // The document tells of a change before it lays the change out, so the
        // choices made here are those the layout uses.
        connect(view->document(), &QTextDocument::contentsChange, this, &LinearLayoutKeeper::contentsChange);
    }

    // Chooses for a whole text before it goes in, so that it is laid out once.
    void prepareFor(QStringView text)
    {
        choose(kr_longestUnbrokenRun(text) >= kr_kLongUnbrokenRun, text.size());
    }

private:
    void contentsChange(int position, int removed, int added)
    {
        QTextDocument* document = m_view->document();
        const QTextBlock first = document->findBlock(position);
        const QTextBlock last = document->findBlock(position + added);
        keepLongParagraphLayouts(first, last);
        // Only what goes in decides: a text replaced in two steps (emptied,
        // then filled) would otherwise be laid out once per step. What was
        // taken out is looked at with the next text that goes in.
        if (added == 0) {
            m_removedSinceCheck = m_removedSinceCheck || removed > 0;
            return;
        }
        bool longRun = m_wrapsAnywhere;
        if (!m_wrapsAnywhere)
            longRun = hasLongUnbrokenRun(first, last);
        else if (removed > 0 || m_removedSinceCheck)
            longRun = hasLongUnbrokenRun(document->firstBlock(), document->lastBlock());
        m_removedSinceCheck = false;
        choose(longRun, document->characterCount());
    }

    // Each change of these lays the whole text out again: only what differs is set.
    void choose(bool longRun, qsizetype length)
    {
        if (longRun != m_wrapsAnywhere &&
            m_view->wordWrapMode() == (longRun ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::WrapAnywhere)) {
            m_wrapsAnywhere = longRun;
            m_view->setWordWrapMode(longRun ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
        }
        // A long text needs the scroll bar: shown from the start, it does not
        // narrow the view (and cost another layout) once the text turns out taller.
        if (m_scrollBar == Qt::ScrollBarAsNeeded) {
            const auto policy = length >= kr_kLongParagraph ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
            if (m_view->verticalScrollBarPolicy() != policy)
                m_view->setVerticalScrollBarPolicy(policy);
        }
    }

    QPlainTextEdit* m_view;
    const Qt::ScrollBarPolicy m_scrollBar;
    // Wrapping anywhere because of a long run, not because it was asked to.
    bool m_wrapsAnywhere = false;
    bool m_removedSinceCheck = false;
};

LinearLayoutKeeper* keeperOf(QPlainTextEdit* view)
{
    return view->findChild<LinearLayoutKeeper*>(QStringLiteral("LinearLayoutKeeper"), Qt::FindDirectChildrenOnly);
}

} // namespace

qsizetype kr_longestUnbrokenRun(QStringView text)
{
    qsizetype longest = 0;
    qsizetype run = 0;
    for (QChar c : text) {
        if (isBreakingSpace(c)) {
            longest = std::max(longest, run);
            run = 0;
        } else {
            ++run;
        }
    }
    return std::max(longest, run);
}

void kr_keepLayoutLinear(QPlainTextEdit* view)
{
    if (!keeperOf(view))
        new LinearLayoutKeeper(view);
}

void kr_setPlainText(QPlainTextEdit* view, const QString& text)
{
    if (keeperOf(view))
        kr_clearForPlainText(view, text);
    view->setPlainText(text);
}

void kr_clearForPlainText(QPlainTextEdit* view, QStringView text)
{
    // Emptied first, the choices for the new text cost no layout of the old one.
    view->clear();
    if (LinearLayoutKeeper* keeper = keeperOf(view))
        keeper->prepareFor(text);
}

void kr_replaceSelectionBySurrounding(QPlainTextEdit* view, const QString& first, const QString& last)
{
    QTextCursor cursor = view->textCursor();
    if (!cursor.hasSelection()) {
        cursor.insertText(first);
        view->setTextCursor(cursor);
        return;
    }
    // The selection reports line breaks as paragraph separators.
    QString selected = cursor.selectedText();
    selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    cursor.beginEditBlock();
    cursor.insertText(first + selected + last);
    cursor.endEditBlock();
    view->setTextCursor(cursor);
}

void kr_applyMarkdownLink(QPlainTextEdit* view)
{
    QTextCursor cursor = view->textCursor();
    if (!cursor.hasSelection()) {
        const int start = cursor.position();
        cursor.insertText(QStringLiteral("[]()"));
        cursor.setPosition(start + 1);
        view->setTextCursor(cursor);
        return;
    }
    kr_replaceSelectionBySurrounding(view, QStringLiteral("["), QStringLiteral("]()"));
    cursor = view->textCursor();
    cursor.setPosition(cursor.position() - 1);
    view->setTextCursor(cursor);
}
