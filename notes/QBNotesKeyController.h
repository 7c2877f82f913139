#pragma once

#include <functional>
#include <memory>

#include <QDialog>

class QLabel;
class QLineEdit;
class QBNotesKeychain;

namespace Ui {
class NotesKeyWindow;
}

// The sheet that asks for the notes key when neither the keychain nor a cloud
// copy has it. A key is stored only when 32, 48 or 64 hexadecimal digits remain
// after trimming and removing a leading "qkey"; it is stored as "qkey" and the
// digits, and "QBNotesKeyUpdatedNotification" follows. Anything else keeps the
// sheet open with the reason. Ends with 1 after storing a key, 0 when cancelled.
class QBNotesKeyController : public QDialog
{
    Q_OBJECT

public:
    enum ReturnCode { Cancelled = 0, Unlocked = 1 };

    explicit QBNotesKeyController(std::shared_ptr<QBNotesKeychain> keychain, QWidget* parent = nullptr);
    ~QBNotesKeyController() override;

    QLineEdit* secretKeyField() const;
    // The one-line reason shown when a key is refused; hidden until then.
    QLabel* reasonLabel() const;

    // Shows the sheet on `window` (window-modal) and calls `completion` with the
    // return code when it ends.
    void beginSheet(QWidget* window, std::function<void(int returnCode)> completion);

    // Given a key text in its stored form, decides in place of storing it: true
    // ends the sheet with Unlocked; false keeps it open with `reason`.
    using KeyHandler = std::function<bool(const QString& keyText, QString* reason)>;
    void setKeyHandler(KeyHandler handler) { m_keyHandler = std::move(handler); }

    // The buttons' actions.
    void cancel();
    void unlockNotes();

private:
    void showReason(const QString& reason);

    std::unique_ptr<Ui::NotesKeyWindow> m_ui;
    std::shared_ptr<QBNotesKeychain> m_keychain;
    KeyHandler m_keyHandler;
};
