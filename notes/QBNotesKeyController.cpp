/*
 * Checks the typed key and hands it either to the key handler, when one is set, or to the
 * keychain. unlockNotes() closes the sheet only after one of them has accepted the key; a refusal
 * goes through showReason() and leaves the text in place for correcting. The key field is emptied
 * on success and again on destruction.
 */
#include "notes/QBNotesKeyController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "notes/QBNote.h"
#include "notes/QBNotesKeychain.h"
#include "notes/QBNotesNotifications.h"
#include "platform/NotificationCenter.h"
#include "ui_NotesKeyWindow.h"

QBNotesKeyController::QBNotesKeyController(std::shared_ptr<QBNotesKeychain> keychain, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::NotesKeyWindow>()), m_keychain(std::move(keychain))
{
    m_ui->setupUi(this);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &QBNotesKeyController::cancel);
    connect(m_ui->unlockButton, &QPushButton::clicked, this, &QBNotesKeyController::unlockNotes);
    connect(m_ui->revealButton, &QToolButton::toggled, this, [this](bool shown) {
        m_ui->secretKeyField->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        m_ui->revealButton->setText(shown ? tr("Hide") : tr("Show"));
    });
    // textEdited fires for the user's typing only, not for clear() or setText(), so the reason
    // disappears once the user starts correcting the key.
    connect(m_ui->secretKeyField, &QLineEdit::textEdited, this, [this] { m_ui->reasonLabel->hide(); });
}

QBNotesKeyController::~QBNotesKeyController()
{
    // The key does not stay behind in a closed window.
    m_ui->secretKeyField->clear();
}

QLineEdit* QBNotesKeyController::secretKeyField() const
{
    return m_ui->secretKeyField;
}

QLabel* QBNotesKeyController::reasonLabel() const
{
    return m_ui->reasonLabel;
}

void QBNotesKeyController::beginSheet(QWidget* window, std::function<void(int)> completion)
{
    if (window) {
        // Comes before open(), because setParent() hides a widget. The Sheet flag keeps the dialog
        // a window of its own instead of a child drawn inside the parent.
        setParent(window, Qt::Sheet);
        setWindowModality(Qt::WindowModal);
    }
    if (completion)
        connect(this, &QDialog::finished, this, [completion](int code) { completion(code); });
    open();
    m_ui->secretKeyField->setFocus();
}

void QBNotesKeyController::cancel()
{
    done(Cancelled);
}

void QBNotesKeyController::unlockNotes()
{
    const std::optional<QString> stored = QBNote::storedKeyText(m_ui->secretKeyField->text());
    if (!stored) {
        showReason(tr("The key is 32, 48 or 64 hexadecimal digits, with or without “qkey” in front."));
        return;
    }
    // With a handler set, nothing is written to the keychain and no notification is posted here;
    // both are left to the handler.
    if (m_keyHandler) {
        QString reason;
        if (!m_keyHandler(*stored, &reason)) {
            showReason(reason);
            return;
        }
        m_ui->secretKeyField->clear();
        done(Unlocked);
        return;
    }
    QString error;
    // Without a keychain the error stays empty, and the general message that the keychain is
    // unavailable is shown instead.
    if (!m_keychain || !m_keychain->write(*stored, &error)) {
        showReason(error.isEmpty() ? KeychainStore::unavailableMessage() : error);
        return;
    }
    // Posted only once the write has succeeded, since QBNotesKeyLookup responds by reading the key
    // back from the keychain.
    NotificationCenter::defaultCenter().post(QBNotesNotifications::NotesKeyUpdated, this);
    // Emptied before done(), which emits finished() and so runs the completion while this window
    // still exists.
    m_ui->secretKeyField->clear();
    done(Unlocked);
}

void QBNotesKeyController::showReason(const QString& reason)
{
    m_ui->reasonLabel->setText(reason);
    m_ui->reasonLabel->show();
}
