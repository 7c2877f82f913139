/*
 * Runs the sheet for a new book note, from its colours to the answer of the service. Adding reads
 * the key, encrypts the text and posts it; the answer is then handled through the main dispatch,
 * where it either shows a message or closes the sheet. One sending flag, set just before the
 * request and cleared when the answer is handled, blocks a second send and keeps Add disabled. The
 * outcome reaches the owner through the finished signal, with separate paths for a cancelled and
 * an accepted note.
 */
#include "library/QBBookNoteController.h"

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>

#include "library/QBBookshelvesNotifications.h"
#include "notes/QBBookCoverView.h"
#include "notes/QBNote.h"
#include "notes/QBNotesKeychain.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "shell/helpers/AppearanceExtensions.h"
#include "shell/helpers/NetworkMessages.h"
#include "shell/service/KRClient.h"
#include "timeline/QBProgressSpinner.h"
#include "ui_BookNoteWindow.h"

QBBookNoteController::QBBookNoteController(const QBBook& book, const QBNotebook& notebook, QWidget* parent)
    : QObject(parent),
      m_book(book),
      m_notebook(notebook),
      m_ui(std::make_unique<Ui::BookNoteWindow>()),
      m_window(new QDialog(parent)),
      m_keychain(std::make_shared<QBNotesKeychain>())
{
    m_ui->setupUi(m_window);
    // Blocks the window the sheet belongs to, while unrelated windows stay usable.
    m_window->setWindowModality(Qt::WindowModal);
    m_window->setAttribute(Qt::WA_QuitOnClose, false);
    m_ui->messageLabel->hide();
    connect(m_ui->addButton, &QPushButton::clicked, this, [this] { addBook(); });
    connect(m_ui->cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    // Escape is Cancel; Add ends the sheet itself.
    connect(m_window, &QDialog::rejected, this, [this] { emit finished(0); });
    setupBook();
    setupColors();
    setupText();
}

QBBookNoteController::~QBBookNoteController()
{
    // The dialog and this controller share a parent, which may destroy the dialog first. The
    // guarded pointer is then null, so it is not deleted twice.
    delete m_window;
}

QPlainTextEdit* QBBookNoteController::noteTextView() const
{
    return m_ui->noteTextView;
}

QPushButton* QBBookNoteController::addButton() const
{
    return m_ui->addButton;
}

QLabel* QBBookNoteController::messageLabel() const
{
    return m_ui->messageLabel;
}

QWidget* QBBookNoteController::bookHeader() const
{
    return m_ui->bookHeader;
}

void QBBookNoteController::setupBook()
{
    m_ui->bookCoverView->setupWithBook(m_book);
    m_ui->bookTitleField->setText(m_book.title());
}

void QBBookNoteController::setupColors()
{
    const QColor background = kr_isDarkMode() ? m_notebook.darkColor : m_notebook.lightColor;
    // A notebook without a valid colour for the current mode leaves the default palette in place.
    if (!background.isValid())
        return;
    QPalette text = m_ui->noteTextView->palette();
    text.setColor(QPalette::Base, background);
    m_ui->noteTextView->setPalette(text);
    // The header a shade darker: 5 % towards black.
    QPalette header = m_ui->bookHeader->palette();
    // Scales each channel alike, so the hue stays: a red of 200 out of 255 becomes 190.
    header.setColor(QPalette::Window, QColor::fromRgbF(background.redF() * 0.95f, background.greenF() * 0.95f,
                                                       background.blueF() * 0.95f));
    m_ui->bookHeader->setPalette(header);
}

void QBBookNoteController::setupText()
{
    QFont font = m_ui->noteTextView->font();
    font.setPointSize(16);
    m_ui->noteTextView->setFont(font);
    m_ui->noteTextView->document()->setDocumentMargin(10);
    connect(m_ui->noteTextView, &QPlainTextEdit::textChanged, this, [this] { updateAddButton(); });
    // The signal fires only on a change, so this first call sets the button for the text the sheet
    // opens with.
    updateAddButton();
}

void QBBookNoteController::updateAddButton()
{
    m_ui->addButton->setEnabled(!m_sending && !m_ui->noteTextView->toPlainText().isEmpty());
}

void QBBookNoteController::showFailure(const QString& text)
{
    m_ui->messageLabel->setText(text);
    m_ui->messageLabel->show();
}

void QBBookNoteController::addBook()
{
    // Repeats the button's own condition, because this method is public and can be called without
    // the button.
    if (m_sending || m_ui->noteTextView->toPlainText().isEmpty())
        return;
    m_ui->messageLabel->hide();
    const KeychainStore::Result stored = m_keychain->read();
    const QString key = stored.found() ? QBNote::cleanKey(stored.value) : QString();
    // An invalid key skips the encryption and leaves this empty, as does an encryption that
    // returns nothing. Both leave through the branch below, before the sending flag is set or a
    // request is made.
    const std::optional<QString> sealed =
        QBNote::isValidKey(key) ? QBNote::encryptText(m_ui->noteTextView->toPlainText(), key) : std::nullopt;
    if (!sealed) {
        // Never in plain text.
        showFailure(QStringLiteral("No notes key was found on this computer, so the note cannot be encrypted. "
                                   "Open Notes to set up your key."));
        return;
    }
    // Must be set before the button is updated, since the update reads it.
    m_sending = true;
    updateAddButton();
    m_ui->progressSpinner->startAnimation();
    // The answer may come after this controller is gone, so the callbacks hold a guarded pointer
    // instead of a plain one.
    QPointer<QBBookNoteController> self(this);
    KRClient::withPath(QStringLiteral("/notes"))
        .postWithParams({{QStringLiteral("text"), *sealed},
                         {QStringLiteral("is_encrypted"), QStringLiteral("1")},
                         {QStringLiteral("attached_book_isbn"), m_book.isbn()}},
                        [self](const HttpResponse& response) {
                            Dispatch::main(self, [self, response] {
                                // Cleared before the outcome is looked at, so after a failure Add
                                // works again.
                                self->m_sending = false;
                                self->m_ui->progressSpinner->stopAnimation();
                                self->updateAddButton();
                                // The service says why in its answer; that is what the user reads.
                                const QString failure = qb_serviceFailureMessage(response);
                                // Null alone means success: an empty message that is not null
                                // still counts as a failure.
                                if (!failure.isNull()) {
                                    // The sheet and its text stay for another try.
                                    self->showFailure(QStringLiteral("The note could not be added. %1").arg(failure));
                                    return;
                                }
                                NotificationCenter::defaultCenter().post(QBBookshelvesNotifications::RefreshNotes,
                                                                         self.data());
                                // Hiding does not emit rejected, so the owner gets no 0 before the
                                // 1. The signal comes last because a receiver may let go of this
                                // controller.
                                self->m_window->hide();
                                emit self->finished(1);
                            });
                        });
}

void QBBookNoteController::cancel()
{
    // Rejecting takes the same path as Escape, so the owner hears of both through the rejected
    // signal.
    if (m_window)
        m_window->reject();
}
