#pragma once

#include <optional>

#include <QObject>
#include <QString>

#include "notes/QBNote.h"
#include "notes/QBNotebook.h"

class QLabel;
class QPushButton;
class QWidget;
class QBBookCoverView;
class QBNotesTextView;

// The detail area of the Notes pane, beside the list: the selected note's
// text, the book it is about in a header above it, its public address in a
// footer below, and why its last send failed; all in its notebook's colour.
class QBNoteDetailArea : public QObject
{
    Q_OBJECT

public:
    // The views of the pane's interface file that make the area.
    struct Views
    {
        QBNotesTextView* text = nullptr;
        QWidget* bookHeader = nullptr;
        QBBookCoverView* bookImage = nullptr;
        QLabel* bookTitle = nullptr;
        QWidget* sharedFooter = nullptr;
        QPushButton* sharedLink = nullptr;
        QLabel* unsent = nullptr;
    };

    QBNoteDetailArea(const Views& views, QObject* parent);

    // The text of `note` (none and read-only without a note); a note that did
    // not open shows none of its cipher text and cannot be edited.
    void showText(const QString& text, const std::optional<QBNote>& note);
    // The book header; hidden without a book.
    void showBook(const QString& isbn, const QString& title);
    // The footer with the public address, while the note is shared.
    void showSharing(const std::optional<QBNote>& note);
    // Why the last send failed; hidden when it did not.
    void showFailure(const QString& failure);
    // The colour of `notebook` in the current appearance (the base colour without).
    void showColor(const std::optional<QBNotebook>& notebook);

private:
    Views m_views;
};
