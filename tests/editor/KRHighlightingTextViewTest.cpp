/*
 * Pastes and drops into a real text view and reads the results from two places: the notifications
 * the view posts and its plain text. Images are made in memory and wrapped in mime data, and a
 * NotificationLog opened before the paste catches the paths being attached. The name test first
 * feeds a static word finder, then types into a view and checks the matches it reports from a
 * shared cache of names.
 */
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include "editor/EditorNotifications.h"
#include "editor/KRHighlightingTextView.h"
#include "platform/AppFolders.h"
#include "shell/accounts/KRAutoCompleteCache.h"
#include "tests/support/NotificationLog.h"
#include "tests/support/QuillbyTest.h"

// The editor's text view: what pasting and dropping attach, and the "@"-names it reports.
class KRHighlightingTextViewTest : public QuillbyTest
{
protected:
    // A view that pastes exactly `source`.
    class View : public KRHighlightingTextView
    {
    public:
        using KRHighlightingTextView::insertFromMimeData;
    };
    // The buffer writes straight into `data`, so the encoded bytes are there once save() returns.
    // The format is named by the caller, since TIFF and PNG go through different image plugins.
    static QByteArray encoded(const char* format)
    {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return data;
    }
    static QStringList paths(const NotificationLog& log)
    {
        // Reads the latest notification. With none seen it gives an empty list, so a size check
        // fails cleanly instead of last() being called on an empty list.
        return log.seen.isEmpty() ? QStringList() : log.seen.last().userInfo.value(EditorNotifications::KeyPaths).toStringList();
    }
};

TEST_F(KRHighlightingTextViewTest, PastedImagesBecomeAttachmentsInPrivateFiles)
{
    const struct
    {
        const char* name;
        QString type;
        QByteArray data;
        QString pattern;
    } cases[] = {
        {"PNG data", QStringLiteral("image/png"), encoded("PNG"), QStringLiteral("^Paste-[0-9a-f]{8}\\.png$")},
        {"TIFF data only", QStringLiteral("image/tiff"), encoded("TIFF"), QStringLiteral("^Paste-[0-9a-f]{8}\\.jpg$")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        View view;
        NotificationLog attach(EditorNotifications::AttachFiles);
        QMimeData source;
        source.setData(c.type, c.data);
        view.insertFromMimeData(&source);
        // This has to stop the case on failure, because the next line takes the first path.
        ASSERT_EQ(paths(attach).size(), 1);
        const QFileInfo file(paths(attach).first());
        EXPECT_TRUE(QRegularExpression(c.pattern).match(file.fileName()).hasMatch()) << file.fileName().toStdString();
        EXPECT_TRUE(file.absolutePath().startsWith(AppFolders::temporaryFolder() + QStringLiteral("/Quillby-")));
        // Masks out the owner's bits: a mode of 0600 leaves 0, while 0644 would leave the two read
        // bits and fail.
        EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
        EXPECT_FALSE(QImage(file.absoluteFilePath()).isNull());
        EXPECT_TRUE(view.toPlainText().isEmpty());
    }

    // Copied image files attach themselves; other files and text paste as text.
    QTemporaryDir folder;
    const QString photo = folder.filePath(QStringLiteral("photo.png"));
    QFile(photo).open(QIODevice::WriteOnly);
    {
        QFile file(photo);
        file.open(QIODevice::WriteOnly);
        file.write(encoded("PNG"));
    }
    View view;
    NotificationLog attach(EditorNotifications::AttachFiles);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(photo)});
    view.insertFromMimeData(&files);
    // The path is that of the copied file itself, unlike pasted image data, which gets a new file.
    EXPECT_EQ(paths(attach), QStringList{photo});
    QMimeData text;
    text.setText(QStringLiteral("words"));
    view.insertFromMimeData(&text);
    // The log has been open since the photo was pasted, so a count still at 1 shows that the text
    // attached nothing.
    EXPECT_EQ(attach.seen.size(), 1);
    EXPECT_EQ(view.toPlainText(), QStringLiteral("words"));
}

TEST_F(KRHighlightingTextViewTest, ImageHTMLDroppedAtTheEndGoesOnItsOwnLines)
{
    View view;
    view.setPlainText(QStringLiteral("Look"));
    const QStringList tags{QStringLiteral("<img src=\"a.jpg\">"), QStringLiteral("<img src=\"b.jpg\">")};
    EXPECT_FALSE(view.insertDraggedImageHTML(tags, 2));                               // not at the end
    EXPECT_FALSE(view.insertDraggedImageHTML({tags.first(), QStringLiteral("text")}, 4)); // not all image HTML
    // "Look" has 4 units, so 4 is its end. A blank line parts the text from the tags, and a single
    // newline parts the tags.
    EXPECT_TRUE(view.insertDraggedImageHTML(tags, 4));
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Look\n\n<img src=\"a.jpg\">\n<img src=\"b.jpg\">"));
    view.setPlainText(QStringLiteral("Look "));
    // Position 5 is the end of "Look ", so the refusal comes from the space and not from the
    // place.
    EXPECT_FALSE(view.insertDraggedImageHTML(tags, 5)); // ends with a space
}

TEST_F(KRHighlightingTextViewTest, TypingAnAtNameReportsTheMatchingNames)
{
    const struct
    {
        const char* text;
        QString word;
    } cases[] = {
        {"hi @ma", QStringLiteral("@ma")},
        {"@m", QStringLiteral("@m")},
        {"a@m", QString()},                      // an address, not a name
        {"hi @manton@exa", QStringLiteral("@manton@exa")}, // the host of a name
        {"hi @ma ", QString()},                 // the space ends it
        {"hi there", QString()},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // The index is that of the last unit, not the one after it: for "hi @ma", 6 units long, it
        // is 5.
        EXPECT_EQ(KRHighlightingTextView::autocompleteWordBefore(text, int(text.size()) - 1), c.word) << c.text;
    }

    KRAutoCompleteCache::setAutoCompleteStrings({QStringLiteral("manton"), QStringLiteral("maria"), QStringLiteral("bob")});
    View view;
    NotificationLog found(EditorNotifications::FoundUserAutoComplete);
    // Typed unit by unit, as the view reports after each insertion: five units make the five
    // notifications awaited below.
    for (const QChar typed : QStringLiteral("hi @m"))
        view.insertPlainText(QString(typed));
    ASSERT_TRUE(waitFor([&] { return found.seen.size() == 5; }));
    const QVariantMap last = found.seen.last().userInfo.value(EditorNotifications::KeyFoundUserAutoComplete).toMap();
    EXPECT_EQ(last.value("string"), QStringLiteral("@m"));
    EXPECT_EQ(last.value("array").toStringList(), (QStringList{"manton", "maria"}));
    // The first report follows the "h". Text without a name is reported too, with an empty word
    // and no matches.
    const QVariantMap none = found.seen.first().userInfo.value(EditorNotifications::KeyFoundUserAutoComplete).toMap();
    EXPECT_EQ(none.value("string"), QStringLiteral(""));
    EXPECT_TRUE(none.value("array").toStringList().isEmpty());
}
