#include "editor/KRAltSheetHost.h"

#include "editor/EditorNotifications.h"
#include "editor/KRPhotoAltController.h"
#include "editor/KRPostAttachments.h"
#include "platform/NotificationCenter.h"

KRAltSheetHost::KRAltSheetHost(KRPostAttachments& attachments, QObject* parent)
    : QObject(parent), m_attachments(attachments)
{
    NotificationCenter::defaultCenter().addObserver(
        this, EditorNotifications::RemoveAttachedPhoto, [this](const Notification& notification) {
            // Only this editor's own sheet: another editor's index means nothing here.
            if (!m_sheet || notification.sender != m_sheet)
                return;
            const qsizetype index = m_attachments.attachedPhotos().indexOf(m_photo);
            if (m_photo && index >= 0)
                m_attachments.removePhotoAtIndex(int(index));
        });
}

void KRAltSheetHost::open(const KRPhotoRef& photo, int index, const QString& destinationUID,
                          bool publishesToHostedBlog, QWidget* window)
{
    if (m_sheet || !m_attachments.mayDescribe(photo))
        return;
    auto* sheet = new KRPhotoAltController(photo, index, destinationUID, publishesToHostedBlog, window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    m_photo = photo;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        if (m_sheet == sheet) {
            m_sheet = nullptr;
            m_photo.reset();
        }
        emit finished();
    });
    // Escape or a closed window may end the sheet while the upload is deleted:
    // the attachments see the removal through, so no send ever names the deleted file.
    sheet->setRemoveAttachment([attachments = QPointer<KRPostAttachments>(&m_attachments), photo](auto removed) {
        if (attachments)
            attachments->removeAttachedPhoto(photo, std::move(removed));
        else
            removed();
    });
    sheet->windowDidLoad();
    // Uploaded for its description: this editor's until a post or draft shows it.
    if (photo->isUploadingForAltText)
        m_attachments.noteUploadedForDescription(photo);
    sheet->open();
}
