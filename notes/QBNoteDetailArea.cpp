/*
 * Puts a note's state into widgets that were made elsewhere; the object keeps only the pointers to
 * them, not the note. Each show method sets its part completely, hiding it when there is nothing
 * to show, so nothing of the note before is left behind. showText also refreshes the sharing
 * footer, while the book header, the failure line and the colours each need their own call.
 */
#include "notes/QBNoteDetailArea.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "notes/QBBook.h"
#include "notes/QBBookCoverView.h"
#include "notes/QBNoteCell.h"
#include "notes/QBNotesTextView.h"
#include "shell/helpers/AppearanceExtensions.h"

namespace {

constexpr int kBookHeaderHeight = 44;
constexpr int kSharedFooterHeight = 40;

// Scales each channel by 1 - fraction: with 0.05 a channel of 1.0 becomes 0.95. The alpha is not
// carried over, so the result is opaque.
QColor blendedWithBlack(const QColor& color, double fraction)
{
    return QColor::fromRgbF(color.redF() * (1 - fraction), color.greenF() * (1 - fraction),
                            color.blueF() * (1 - fraction));
}

} // namespace

QBNoteDetailArea::QBNoteDetailArea(const Views& views, QObject* parent) : QObject(parent), m_views(views)
{
    m_views.bookHeader->setFixedHeight(kBookHeaderHeight);
    m_views.bookHeader->hide();
    m_views.sharedFooter->setFixedHeight(kSharedFooterHeight);
    m_views.unsent->hide();
}

void QBNoteDetailArea::showText(const QString& text, const std::optional<QBNote>& note)
{
    QBNotesTextView* view = m_views.text;
    const bool undecryptable = note && note->isUndecryptable;
    view->setNoteText(undecryptable ? QString() : text);
    // Without a note there is nothing to write into, and an undecryptable one shows an empty view
    // that must not be taken for its text.
    view->setReadOnly(!note || undecryptable);
    view->setPlaceholderText(undecryptable
                                 ? tr("This note was encrypted with another key. Enter that key to read it.")
                                 : QString());
    showSharing(note);
}

void QBNoteDetailArea::showBook(const QString& isbn, const QString& title)
{
    if (isbn.isEmpty()) {
        m_views.bookHeader->hide();
        return;
    }
    QBBook book;
    book.setIsbn(isbn);
    book.setTitle(title);
    m_views.bookImage->setupWithBook(book);
    m_views.bookTitle->setText(title);
    m_views.bookHeader->show();
}

void QBNoteDetailArea::showSharing(const std::optional<QBNote>& note)
{
    if (!note || !note->isShared) {
        m_views.sharedFooter->hide();
        return;
    }
    // The service's text, shown as it is: an "&" is no mnemonic.
    QString title = note->sharedURL;
    // Only the copy in `title` is changed: "x=1&y=2" becomes "x=1&&y=2", which the button draws
    // with one "&". The tooltip takes the address unchanged.
    m_views.sharedLink->setText(title.replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_views.sharedLink->setToolTip(note->sharedURL);
    m_views.sharedFooter->show();
}

void QBNoteDetailArea::showFailure(const QString& failure)
{
    m_views.unsent->setText(failure.isEmpty() ? QString() : QBNoteCell::unsentText(failure));
    m_views.unsent->setVisible(!failure.isEmpty());
}

void QBNoteDetailArea::showColor(const std::optional<QBNotebook>& notebook)
{
    QColor color;
    if (notebook)
        color = kr_isDarkMode() ? notebook->darkColor : notebook->lightColor;
    // Catches both a missing notebook and one whose colour is invalid, so the frame below is
    // blended from a real colour.
    if (!color.isValid())
        color = QApplication::palette().color(QPalette::Base);
    QPalette text = m_views.text->palette();
    text.setColor(QPalette::Base, color);
    m_views.text->setPalette(text);
    const QColor frame = blendedWithBlack(color, 0.05);
    for (QWidget* box : {m_views.bookHeader, m_views.sharedFooter}) {
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window, frame);
        box->setPalette(palette);
    }
}
