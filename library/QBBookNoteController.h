#pragma once

#include <memory>

#include <QDialog>
#include <QObject>
#include <QPointer>

#include "notes/QBBook.h"
#include "notes/QBNotebook.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QBNotesKeychain;
class QBProgressSpinner;

namespace Ui {
class BookNoteWindow;
}

// The sheet in which the user writes a new note about one book: the text is
// sealed with the notes key and sent with the book's ISBN, in the colours of
// the reading notebook. A note is never sent in plain text: without a key the
// sheet says so and sends nothing. The sheet closes only once the service has
// taken the note; a failure keeps it open with the text.
class QBBookNoteController : public QObject
{
    Q_OBJECT

public:
    QBBookNoteController(const QBBook& book, const QBNotebook& notebook, QWidget* parent = nullptr);
    ~QBBookNoteController() override;

    QDialog* window() const { return m_window; }
    const QBBook& book() const { return m_book; }

    // Add: seals the text and sends it.
    void addBook();
    void cancel();
    bool isSending() const { return m_sending; }

    // The keychain the key is read from; the Secret Service unless a test gives another.
    void setKeychain(std::shared_ptr<QBNotesKeychain> keychain) { m_keychain = std::move(keychain); }

    QPlainTextEdit* noteTextView() const;
    QPushButton* addButton() const;
    QLabel* messageLabel() const;
    QWidget* bookHeader() const;

signals:
    // 1 after the note was taken, 0 on Cancel.
    void finished(int code);

private:
    void setupBook();
    void setupColors();
    void setupText();
    void updateAddButton();
    void showFailure(const QString& text);

    QBBook m_book;
    QBNotebook m_notebook;
    std::unique_ptr<Ui::BookNoteWindow> m_ui;
    QPointer<QDialog> m_window;
    std::shared_ptr<QBNotesKeychain> m_keychain;
    bool m_sending = false;
};
