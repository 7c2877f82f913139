#pragma once

#include <QObject>
#include <QPointer>

#include "editor/KRPhoto.h"

class QWidget;
class KRPostAttachments;

// Opens the description sheet (KRPhotoAltController) of one editor's
// attachments, one at a time, and sees its Remove through: whatever ends the
// sheet, the attachments take the attachment out before any send can name it.
class KRAltSheetHost : public QObject
{
    Q_OBJECT

public:
    explicit KRAltSheetHost(KRPostAttachments& attachments, QObject* parent = nullptr);

    // The open sheet, if any.
    QObject* sheet() const { return m_sheet; }
    // Opens the sheet of `photo` (at `index` in the strip) over `window`, unless
    // one is open or the attachments refuse (KRPostAttachments::mayDescribe).
    // `destinationUID` and `publishesToHostedBlog` say where it goes and whether
    // the service may describe it.
    void open(const KRPhotoRef& photo, int index, const QString& destinationUID, bool publishesToHostedBlog,
              QWidget* window);

signals:
    // A sheet ended: a new description shows.
    void finished();

private:
    KRPostAttachments& m_attachments;
    QPointer<QObject> m_sheet;
    // The attachment whose sheet is open.
    KRPhotoRef m_photo;
};
