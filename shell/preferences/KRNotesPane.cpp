/*
 * Builds the Notes page of the Preferences and answers its buttons. The Markdown checkbox is read
 * from and written to the user defaults, while the key is fetched anew from the keychain each time
 * it is shown or saved. showSecretKey() puts the key in the text field and passes it through
 * notesKeyPayload() and qrCodeImage() to the QR label; hideSecretKey() empties both again. The
 * text field's own hidden flag is the one record of whether the key is showing, so these two
 * methods must change all the key widgets together.
 */
#include "shell/preferences/KRNotesPane.h"

#include <qrencode.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/SavePanel.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRAccount.h"
#include "shell/accounts/KeychainExtensions.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/AlertExtensions.h"
#include "shell/preferences/PreferencesLayout.h"

namespace {

const QString kShowSecretKey = QStringLiteral("Show Secret Key");
const QString kHideSecretKey = QStringLiteral("Hide Secret Key");
const QString kNotesCloudReason =
    QStringLiteral("Not available on Linux: the key stays in this computer's keyring.");
// In logical pixels, for both sides of the label; generateQRCode() draws twice as many real ones,
// 300 for 150.
constexpr int kQRCodeViewWidth = 150;

} // namespace

KRNotesPane::KRNotesPane(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    const PreferencesLayout::FolderRow folder =
        PreferencesLayout::addFolderRow(layout, this, QStringLiteral("Also save notes as Markdown files"));
    m_notesFolderCheckbox = folder.checkbox;
    m_notesFolderButton = folder.showFolderButton;
    // clicked comes from the user's action and not from setChecked(), so filling in the box in
    // setupNotesCheckboxes() does not write the setting back.
    connect(m_notesFolderCheckbox, &QCheckBox::clicked, this, &KRNotesPane::folderCheckboxChanged);
    connect(m_notesFolderButton, &QPushButton::clicked, this, &KRNotesPane::showNotesFolder);

    m_notesCloudCheckbox = new QCheckBox(QStringLiteral("Copy the secret key to your cloud storage"), this);
    m_notesCloudReason = new QLabel(kNotesCloudReason, this);
    m_notesCloudReason->setEnabled(false);
    layout->addWidget(m_notesCloudCheckbox);
    layout->addWidget(m_notesCloudReason);

    auto* keyRow = new QHBoxLayout;
    m_showNotesKeyButton = new QPushButton(kShowSecretKey, this);
    connect(m_showNotesKeyButton, &QPushButton::clicked, this, &KRNotesPane::showSecretKey);
    auto* saveButton = new QPushButton(QStringLiteral("Save Key..."), this);
    connect(saveButton, &QPushButton::clicked, this, &KRNotesPane::saveSecretKey);
    keyRow->addWidget(m_showNotesKeyButton);
    keyRow->addWidget(saveButton);
    keyRow->addStretch();
    layout->addLayout(keyRow);

    m_notesKeyField = new QLineEdit(this);
    m_notesKeyField->setReadOnly(true);
    PreferencesLayout::keepSpaceWhenHidden(m_notesKeyField);
    layout->addWidget(m_notesKeyField);

    auto* qrRow = new QHBoxLayout;
    m_qrCodeView = new QLabel(this);
    m_qrCodeView->setFixedSize(kQRCodeViewWidth, kQRCodeViewWidth);
    PreferencesLayout::keepSpaceWhenHidden(m_qrCodeView);
    m_qrCodeArrow = new QLabel(QStringLiteral("\u2190"), this);
    m_qrCodeInfo = new QLabel(QStringLiteral("Scan this code with the notes app on your phone to add the "
                                             "secret key there. Keep it private: it opens every note."),
                              this);
    m_qrCodeInfo->setWordWrap(true);
    qrRow->addWidget(m_qrCodeView);
    qrRow->addWidget(m_qrCodeArrow);
    qrRow->addWidget(m_qrCodeInfo, 1);
    layout->addLayout(qrRow);
    layout->addStretch();

    // Stays last: it sets both checkboxes and hides the key widgets, so all of them must exist by
    // now.
    setupNotesCheckboxes();
}

void KRNotesPane::setupNotesCheckboxes()
{
    m_notesFolderCheckbox->setChecked(UserDefaults::standard().boolForKey(SettingsKeys::SaveNotesToFolder));
    // There is no cloud store for the key here: it stays in the Secret Service.
    m_notesCloudCheckbox->setChecked(false);
    m_notesCloudCheckbox->setEnabled(false);
    // Puts the key widgets and the button's title in their starting state, and hides a key that is
    // showing when this is called again.
    hideSecretKey();
}

void KRNotesPane::folderCheckboxChanged()
{
    UserDefaults::standard().setObject(m_notesFolderCheckbox->isChecked(), SettingsKeys::SaveNotesToFolder);
}

void KRNotesPane::showNotesFolder()
{
    // The folder itself, as the desktop's file managers open a folder.
    UrlOpener::current().openUrl(QUrl::fromLocalFile(KRAccount::notesFolder()));
}

bool KRNotesPane::isShowingSecretKey() const
{
    // isHidden() tells whether the field itself was hidden. isVisible() would also be false while
    // another pane is in front or the window is closed, and the key would then seem hidden when it
    // is not.
    return !m_notesKeyField->isHidden();
}

void KRNotesPane::showSecretKey()
{
    if (isShowingSecretKey()) {
        hideSecretKey();
        return;
    }
    // Without a key the method returns before it touches a widget, so the button still offers to
    // show it.
    const QString key = qb_passwordForService(KeychainServices::Notes, QString());
    if (key.isEmpty())
        return;
    m_notesKeyField->setText(key);
    m_notesKeyField->show();
    generateQRCode(key);
    m_qrCodeView->show();
    m_qrCodeArrow->show();
    m_qrCodeInfo->show();
    m_showNotesKeyButton->setText(kHideSecretKey);
}

void KRNotesPane::hideSecretKey()
{
    // The text and the picture are cleared as well as hidden, so the key does not stay behind in
    // widgets nobody sees. Calling this with the key already hidden changes nothing.
    m_notesKeyField->clear();
    m_notesKeyField->hide();
    m_qrCodeView->clear();
    m_qrCodeView->hide();
    m_qrCodeArrow->hide();
    m_qrCodeInfo->hide();
    m_showNotesKeyButton->setText(kShowSecretKey);
}

QByteArray KRNotesPane::notesKeyPayload(const QString& key)
{
    // The key goes in as it is, with no escaping, so the reader gets back the same characters
    // after the fixed prefix.
    return QStringLiteral("vardle://qrcode/%1").arg(key).toUtf8();
}

QImage KRNotesPane::qrCodeImage(const QByteArray& payload)
{
    // Readers want a light margin of a few modules around the code.
    constexpr int kQuietZone = 2;
    // Version 0 lets the library pick the smallest code that holds the payload at level H. The
    // result belongs to this method until QRcode_free(); it is null when encoding fails, for
    // example when the payload is too long.
    QRcode* code = QRcode_encodeData(int(payload.size()), reinterpret_cast<const unsigned char*>(payload.constData()),
                                     0, QR_ECLEVEL_H);
    if (!code)
        return QImage();
    // The margin counts on both sides: a code 29 modules wide gives an image of 29 + 2 * 2 = 33
    // pixels.
    const int side = code->width + 2 * kQuietZone;
    QImage image(side, side, QImage::Format_Grayscale8);
    // A new QImage holds undefined pixels, so it is made white first; the loop then has to draw
    // just the dark modules, and the margin stays light.
    image.fill(255);
    // The modules lie row by row, one byte each, so module (x, y) is at y * width + x. The margin
    // shifts it by two pixels each way: module (0, 0) lands on pixel (2, 2).
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of each module is its colour: 1 is dark.
            if (code->data[y * code->width + x] & 1)
                image.setPixel(x + kQuietZone, y + kQuietZone, qRgb(0, 0, 0));
        }
    }
    // Freed after the last use of its width and data; the image has its own pixels.
    QRcode_free(code);
    return image;
}

void KRNotesPane::generateQRCode(const QString& key)
{
    const QImage code = qrCodeImage(notesKeyPayload(key));
    // Clears any earlier picture, so that a code for another key cannot remain. The key can still
    // be read as text.
    if (code.isNull()) {
        m_qrCodeView->clear();
        return;
    }
    // Drawn at twice the view's width in pixels, sharp on a high-density screen.
    const int pixels = 2 * m_qrCodeView->width();
    // Fast scaling copies whole pixels and keeps the edges of the modules hard, where smooth
    // scaling would blur them to grey. A 33-pixel image enlarged to 300 gets modules 9 or 10
    // pixels wide.
    QImage scaled = code.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::FastTransformation);
    // With a ratio of 2 the 300 pixels take up 150 logical ones, which fills the label exactly;
    // without it the picture would be twice too large for it.
    scaled.setDevicePixelRatio(2.0);
    m_qrCodeView->setPixmap(QPixmap::fromImage(scaled));
}

void KRNotesPane::saveSecretKey()
{
    const QString key = qb_passwordForService(KeychainServices::Notes, QString());
    if (key.isEmpty())
        return;
    // The callback holds its own copy of the key and does not use the pane, so it does not matter
    // whether the pane still exists when a path arrives.
    SavePanel::current().run({QStringLiteral("quillby_notes_key.txt"), QStringLiteral("Save the notes secret key")},
                             [key](const QString& path) {
                                 if (path.isEmpty())
                                     return;
                                 // Only the user may read the key; a failed write leaves any old file whole.
                                 QSaveFile file(path);
                                 QString error;
                                 // The order matters: the permissions are narrowed before the key
                                 // is written, and commit() moves the finished file into place
                                 // last. The first step that fails skips the rest, and a file that
                                 // was not committed is discarded.
                                 if (!file.open(QIODevice::WriteOnly) ||
                                     !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
                                     file.write(key.toUtf8()) < 0 || !file.commit())
                                     error = file.errorString();
                                 if (!error.isEmpty())
                                     kr_showOneButtonAlert(QStringLiteral("Could Not Save Key"), error,
                                                           QStringLiteral("OK"));
                             });
}
