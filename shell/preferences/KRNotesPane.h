#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The Preferences' Notes pane: whether notes are also written as Markdown files
// (with a button that opens their folder), and the notes key, shown as text and
// as a QR code for the companion notes app, or saved to a file. The key shows
// only while the user asks for it: the window hides it again when the pane is
// left or closed.
class KRNotesPane : public QWidget
{
    Q_OBJECT

public:
    explicit KRNotesPane(QWidget* parent = nullptr);

    // What the companion notes app reads from the QR code.
    static QByteArray notesKeyPayload(const QString& key);
    // The QR code of `payload` (error correction "H"), one pixel per module with
    // a quiet zone around it; a null image when it cannot be made.
    static QImage qrCodeImage(const QByteArray& payload);

    void setupNotesCheckboxes();
    void folderCheckboxChanged();
    // Opens the notes folder in the file manager.
    void showNotesFolder();
    // Shows the key, or hides it when it shows; without a key nothing happens.
    void showSecretKey();
    void hideSecretKey();
    bool isShowingSecretKey() const;
    // Asks where to save the key, then writes it readable by the user only.
    void saveSecretKey();

    QCheckBox* notesFolderCheckbox() const { return m_notesFolderCheckbox; }
    QPushButton* notesFolderButton() const { return m_notesFolderButton; }
    QCheckBox* notesCloudCheckbox() const { return m_notesCloudCheckbox; }
    QLabel* notesCloudReason() const { return m_notesCloudReason; }
    QPushButton* showNotesKeyButton() const { return m_showNotesKeyButton; }
    QLineEdit* notesKeyField() const { return m_notesKeyField; }
    QLabel* qrCodeView() const { return m_qrCodeView; }
    QLabel* qrCodeArrow() const { return m_qrCodeArrow; }
    QLabel* qrCodeInfo() const { return m_qrCodeInfo; }

private:
    void generateQRCode(const QString& key);

    QCheckBox* m_notesFolderCheckbox = nullptr;
    QPushButton* m_notesFolderButton = nullptr;
    QCheckBox* m_notesCloudCheckbox = nullptr;
    QLabel* m_notesCloudReason = nullptr;
    QPushButton* m_showNotesKeyButton = nullptr;
    QLineEdit* m_notesKeyField = nullptr;
    QLabel* m_qrCodeView = nullptr;
    QLabel* m_qrCodeArrow = nullptr;
    QLabel* m_qrCodeInfo = nullptr;
};
