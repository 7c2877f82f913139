#pragma once

#include <QObject>

#include "editor/KRPhoto.h"

class QListWidget;
class KRPostAttachments;

// The editor's strip of attachments: one tile per attachment, in order, with
// its picture, a video's mark and its description as the tip. A click opens
// the attachment's description (a moment later, so that a double click does
// not open it twice); its menu offers "Edit Description" and "Remove". Shows
// what the attachments hold and says what the user asked; decides nothing.
class KRAttachmentStrip : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHeight = 100;

    // `view` is the editor's list of attachments; the strip sets it up.
    KRAttachmentStrip(QListWidget* view, KRPostAttachments& attachments, QObject* parent = nullptr);

    QListWidget* view() const { return m_view; }
    // Shows the attachments again; the pictures of files on the blog are fetched.
    void reload();
    // One attachment's picture arrived.
    void showPicture(const KRPhotoRef& photo);
    // The strip takes its room while there are attachments, and none without.
    void fitHeight();
    // Attachments came: the strip opens.
    void open();
    // The last attachment went: the strip takes no room.
    void closeIfEmpty();

signals:
    // The attachment at `index` was clicked (without Control).
    void clicked(int index);
    void describeRequested(const KRPhotoRef& photo);
    void removeRequested(const KRPhotoRef& photo);

private:
    void showMenu(const QPoint& position);

    QListWidget* m_view;
    KRPostAttachments& m_attachments;
};
