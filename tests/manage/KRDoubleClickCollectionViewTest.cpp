// The uploads grid's drops, pastes and drags: files become upload requests,
// pasted images are written privately first, items leave as their HTML.

#include <sys/stat.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include "manage/KRDoubleClickCollectionView.h"
#include "manage/KRUploadsModel.h"
#include "manage/UploadsNotifications.h"
#include "platform/AppFolders.h"
#include "platform/NotificationCenter.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Gives the image as the bytes of a file in `format`. The buffer has to be open before save()
// writes to it. If Qt has no plug-in that writes the format, the result is empty; TIFF support
// comes as a separate plug-in.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// Catches the upload requests a grid posts. The grids here stand alone, without a pane, so nothing
// is uploaded and the files written by a paste stay in place to be examined.
class KRDoubleClickCollectionViewTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        NotificationCenter::defaultCenter().addObserver(&m_owner, UploadsNotifications::UploadFiles,
                                                        [this](const Notification& n) {
                                                            m_senders << n.sender;
                                                            m_posted << n.userInfo.value("paths").toStringList();
                                                        });
    }

    QObject m_owner;
    // m_posted and m_senders grow together, one entry for each notification, so the same index in
    // both means the same post.
    QList<QStringList> m_posted;
    QList<QObject*> m_senders;
};

TEST_F(KRDoubleClickCollectionViewTest, PasteTakesFilesThenPNGThenTIFF)
{
    KRDoubleClickCollectionView grid;
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);

    // Two local files, a web address between them, and a picture as well. The files win over the
    // picture, and the web address is left out because it has no local path.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/home/ann/a.jpg"), QUrl("https://b.example/x.png"),
                   QUrl::fromLocalFile("/home/ann/b.mov")});
    files.setData("image/png", encoded(picture, "PNG"));
    grid.pasteFromMimeData(&files);

    // Offers the same picture in two formats; the .png name expected below shows that PNG is
    // preferred to TIFF.
    QMimeData png;
    png.setData("image/png", encoded(picture, "PNG"));
    png.setData("image/tiff", encoded(picture, "TIFF"));
    grid.pasteFromMimeData(&png);

    QMimeData tiff;
    tiff.setData("image/tiff", encoded(picture, "TIFF"));
    grid.pasteFromMimeData(&tiff);

    QMimeData text;
    text.setText("just words");
    grid.pasteFromMimeData(&text);
    QMimeData broken;
    broken.setData("image/png", "not a picture");
    grid.pasteFromMimeData(&broken);

    // Five pastes give three posts: plain text and undecodable PNG data post nothing. Index 0 is
    // the paste of files, 1 the PNG and 2 the TIFF.
    ASSERT_EQ(m_posted.size(), 3);
    EXPECT_EQ(m_posted[0], (QStringList{"/home/ann/a.jpg", "/home/ann/b.mov"}));
    EXPECT_EQ(m_senders[0], &grid);
    ASSERT_EQ(m_posted[1].size(), 1);
    ASSERT_EQ(m_posted[2].size(), 1);
    const QFileInfo pngFile(m_posted[1][0]);
    const QFileInfo jpgFile(m_posted[2][0]);
    EXPECT_TRUE(QRegularExpression("^Paste-[0-9a-f]{8}\\.png$").match(pngFile.fileName()).hasMatch()) << qPrintable(pngFile.fileName());
    EXPECT_TRUE(QRegularExpression("^Paste-[0-9a-f]{8}\\.jpg$").match(jpgFile.fileName()).hasMatch()) << qPrintable(jpgFile.fileName());

    // Both in one private folder of the temporary folder, readable by their owner only.
    const QDir folder = pngFile.dir();
    EXPECT_EQ(jpgFile.dir(), folder);
    EXPECT_TRUE(folder.dirName().startsWith("Quillby-"));
    EXPECT_EQ(QFileInfo(folder.absolutePath()).dir().absolutePath(), QDir(AppFolders::temporaryFolder()).absolutePath());
    // stat() gives the bare mode. Masking with 0777 removes the file type, leaving 0600 for the
    // files, read and write for the owner, and 0700 for the folder, which its owner must also be
    // able to enter.
    struct stat info{};
    ASSERT_EQ(::stat(QFile::encodeName(pngFile.filePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder.absolutePath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    QFile jpg(jpgFile.filePath());
    ASSERT_TRUE(jpg.open(QIODevice::ReadOnly));
    // These three bytes begin a JPEG, so the check looks at the content and does not rely on the
    // .jpg suffix.
    EXPECT_TRUE(jpg.read(3).startsWith("\xFF\xD8\xFF")) << "TIFF data is written as JPEG";
    EXPECT_EQ(QImage(pngFile.filePath()).size(), QSize(40, 30));

    // Only what the grid wrote may be deleted after its upload.
    EXPECT_TRUE(grid.isPastedFile(pngFile.filePath()));
    EXPECT_FALSE(grid.isPastedFile("/home/ann/a.jpg"));
}

TEST_F(KRDoubleClickCollectionViewTest, DropsTakeLocalFilesAndItemsDragOutAsHTML)
{
    KRDoubleClickCollectionView grid;
    QMimeData dropped;
    // The paths are taken from the URLs alone; this test does not create the files.
    dropped.setUrls({QUrl::fromLocalFile("/tmp/one.png"), QUrl::fromLocalFile("/tmp/two.m4a")});
    EXPECT_EQ(KRDoubleClickCollectionView::filePathsFromMimeData(&dropped), (QStringList{"/tmp/one.png", "/tmp/two.m4a"}));
    QMimeData remote;
    remote.setUrls({QUrl("https://b.example/one.png")});
    EXPECT_TRUE(KRDoubleClickCollectionView::filePathsFromMimeData(&remote).isEmpty());

    KRUploadsModel model;
    auto video = std::make_shared<KRUpload>(QStringLiteral("https://b.example/clip.mp4"));
    video->setPoster_url(QStringLiteral("https://b.example/clip.png"));
    model.replaceUploads({video});
    // QAbstractItemModel::mimeData hands its result to the caller, who has to delete it.
    std::unique_ptr<QMimeData> dragged(model.mimeData({model.index(0)}));
    ASSERT_TRUE(dragged);
    EXPECT_EQ(dragged->text(), video->htmlTag());
    // Copy is the one action offered, so a drop target cannot ask for a move that would take the
    // item out of the grid.
    EXPECT_TRUE(model.supportedDragActions() == Qt::CopyAction);
}

TEST_F(KRDoubleClickCollectionViewTest, ReturnAndDoubleClickOpen)
{
    KRDoubleClickCollectionView grid;
    QSignalSpy opened(&grid, &KRDoubleClickCollectionView::openSelectedItem);
    QTest::keyClick(&grid, Qt::Key_Return);
    // Any other key must leave the count alone: it is still 1 after the A.
    QTest::keyClick(&grid, Qt::Key_A);
    EXPECT_EQ(opened.count(), 1);
    // Mouse events of an item view go to its viewport, so the click is sent there. The grid was
    // given no items, and the signal comes all the same.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton);
    EXPECT_EQ(opened.count(), 2);
}
