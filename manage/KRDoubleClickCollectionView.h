#pragma once

#include <QListView>
#include <QStringList>

class QMimeData;

// The uploads grid: items in rows that wrap, with one picture each. A double
// click or Return asks to open the selected file, Delete to delete it; files dropped or pasted onto it
// are handed to the pane as "KRUploadFilesNotification" with their paths (the
// grid itself uploads nothing). Pasted image data is first written to a private
// temporary folder; the grid remembers the files it wrote so that only those are
// ever deleted after their upload.
class KRDoubleClickCollectionView : public QListView
{
    Q_OBJECT

public:
    static constexpr int kItemSide = 150;
    static constexpr int kSpacing = 10;

    explicit KRDoubleClickCollectionView(QWidget* parent = nullptr);

    // The paths to upload for a dropped or pasted pasteboard: its local files in
    // order; empty when it holds none.
    static QStringList filePathsFromMimeData(const QMimeData* data);
    // Pastes files, else PNG data, else TIFF data; anything else does nothing.
    void paste();
    void pasteFromMimeData(const QMimeData* data);
    // Writes a pasted image as "Paste-<8 hex digits>.png" (PNG data) or ".jpg"
    // into the grid's temporary folder; the path, or empty on failure.
    QString writePastedImage(const QImage& image, bool isPNG);
    // Files this grid wrote, which an upload may delete afterwards; compared by
    // their canonical paths, so another name for the same file counts too.
    bool isPastedFile(const QString& path) const;
    // Deletes `path` when it is a regular file this grid wrote; true when it did.
    bool removePastedFile(const QString& path);
    QStringList pastedFiles() const { return m_pastedFiles; }

signals:
    void openSelectedItem();
    // Delete, or Ctrl+Backspace.
    void deleteSelectedItem();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void postUploadFiles(const QStringList& paths);
    QString pasteFolder();

    QString m_pasteFolder;
    QStringList m_pastedFiles;
};
