#pragma once

#include <QImage>
#include <QPlainTextEdit>
#include <QStringList>

// The text view of the post editor. Pasted and dropped image files, and pasted
// image data, become a request to attach files ("KRAttachFilesNotification",
// {"paths"}) instead of text; rich text is pasted as plain text. Typing an
// "@"-name reports the matching user names ("KRFoundUserAutoCompleteNotification").
class KRHighlightingTextView : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit KRHighlightingTextView(QWidget* parent = nullptr);

    // Writes pasted image data to a private temporary file, PNG or (for "public.tiff") JPEG,
    // and asks to attach it; the request carries no path when the write failed.
    void handlePastedImage(const QImage& image, const QString& type);
    // Image HTML ("<img ...") dropped at the very end of a text that ends in
    // neither space nor newline: it goes after a blank line, one tag a line.
    bool insertDraggedImageHTML(const QStringList& strings, int index);
    // Inserts an accepted user name and a space over the partial name at
    // `location` (the part after its last "@"); a name with a host replaces
    // everything after the word's first "@". Tells the editor that completion is over.
    void insertCompletion(const QString& name, int location, int length);
    // The "@"-word ending at `position` (the character just typed), if any.
    static QString autocompleteWordBefore(const QString& text, int position);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    static QStringList imageFilePaths(const QMimeData* source);
    static QStringList filePaths(const QMimeData* source);
    // `temporaryFolders`: folders made for pasted pictures, which go with their attachments.
    void postAttachFiles(const QStringList& paths, const QStringList& temporaryFolders = {});
    // A drag of files copies them (they are attached); false for any other drag.
    static bool acceptFileDrag(QDragMoveEvent* event);
    void contentsDidChange(int position, int removed, int added);
    void findAutocomplete(int position);
};
