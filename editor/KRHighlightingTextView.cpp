/*
 * Turns what reaches the post editor by paste, drop or typing into requests to the rest of the
 * program, sent through NotificationCenter with the view as sender. Files and image data end in
 * postAttachFiles(); image data is first written to a temporary folder by handlePastedImage(). An
 * insertion of one unit schedules findAutocomplete(), which looks up the "@"-word before it and
 * posts the names found. insertCompletion() is the way back and puts a chosen name into the text.
 * Pastes and drops that no rule here claims go on to QPlainTextEdit.
 */
#include "editor/KRHighlightingTextView.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>

#include "editor/EditorNotifications.h"
#include "editor/KRPhoto.h"
#include "platform/AppFolders.h"
#include "platform/NotificationCenter.h"
#include "platform/Uuid.h"
#include "shell/accounts/KRAutoCompleteCache.h"
#include "shell/accounts/KRSettings.h"

namespace {

const QString kPNG = QStringLiteral("image/png");
const QString kTIFF = QStringLiteral("image/tiff");

bool isAsciiAlphanumeric(QChar character)
{
    const char16_t unit = character.unicode();
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9');
}

} // namespace

KRHighlightingTextView::KRHighlightingTextView(QWidget* parent) : QPlainTextEdit(parent)
{
    // The signal comes for edits made by code as well as for typing, so insertCompletion() passes
    // through contentsDidChange() too.
    connect(document(), &QTextDocument::contentsChange, this, &KRHighlightingTextView::contentsDidChange);
}

// MARK: - Paste

QStringList KRHighlightingTextView::filePaths(const QMimeData* source)
{
    QStringList paths;
    for (const QUrl& url : source->urls()) {
        // Web addresses are left out, so a copied link stays text.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths << url.toLocalFile();
    }
    return paths;
}

QStringList KRHighlightingTextView::imageFilePaths(const QMimeData* source)
{
    QStringList paths;
    for (const QString& path : filePaths(source)) {
        // An empty format means the file could not be read as a picture, which also leaves out
        // files that are missing.
        if (!QImageReader::imageFormat(path).isEmpty())
            paths << path;
    }
    return paths;
}

bool KRHighlightingTextView::canInsertFromMimeData(const QMimeData* source) const
{
    // Has to admit whatever insertFromMimeData() handles: with image data alone the base class
    // would refuse the paste and the handler would not be reached.
    return source->hasFormat(kPNG) || source->hasFormat(kTIFF) || !imageFilePaths(source).isEmpty() ||
           QPlainTextEdit::canInsertFromMimeData(source);
}

void KRHighlightingTextView::insertFromMimeData(const QMimeData* source)
{
    // Copied image files are attached, not their names pasted.
    if (const QStringList paths = imageFilePaths(source); !paths.isEmpty()) {
        // When pictures and other files are copied together, only the pictures are attached.
        postAttachFiles(paths);
        return;
    }
    // PNG is tried first. A format that is present but does not decode ends the search, and the
    // paste goes on as text.
    for (const QString& type : {kPNG, kTIFF}) {
        if (!source->hasFormat(type))
            continue;
        const QImage image = QImage::fromData(source->data(type));
        if (image.isNull())
            break;
        handlePastedImage(image, type);
        return;
    }
    // Rich text comes in as its plain text.
    QPlainTextEdit::insertFromMimeData(source);
}

void KRHighlightingTextView::handlePastedImage(const QImage& image, const QString& type)
{
    // Any type other than PNG is written as JPEG.
    const bool png = type == kPNG;
    QString path;
    const QString folder = AppFolders::makeTemporarySubfolder(QStringLiteral("Quillby-"));
    if (!folder.isEmpty()) {
        KRSettings::addTemporaryFolder(folder);
        // Eight characters of a new UUID tell pastes apart, as in "Paste-1a2b3c4d.png".
        const QString name = QStringLiteral("Paste-%1.%2")
                                 .arg(Uuid::newString().left(8).toLower(), png ? QStringLiteral("png") : QStringLiteral("jpg"));
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        // The picture is encoded in memory first, so a failed encoding writes no file; `path` is
        // set only when both steps worked.
        if (image.save(&buffer, png ? "PNG" : "JPEG") && AppFolders::writePrivateFile(folder + QLatin1Char('/') + name, data))
            path = folder + QLatin1Char('/') + name;
    }
    if (path.isEmpty())
        KRPhoto::deleteTemporaryFolder(folder);
    // Path and folder are sent together or not at all, so a receiver is not handed a folder that
    // was just deleted.
    postAttachFiles(path.isEmpty() ? QStringList() : QStringList{path},
                    path.isEmpty() ? QStringList() : QStringList{folder});
}

void KRHighlightingTextView::postAttachFiles(const QStringList& paths, const QStringList& temporaryFolders)
{
    NotificationCenter::defaultCenter().post(
        EditorNotifications::AttachFiles, this,
        {{EditorNotifications::KeyPaths, paths}, {EditorNotifications::KeyTemporaryFolders, temporaryFolders}});
}

// MARK: - Drag and drop

bool KRHighlightingTextView::acceptFileDrag(QDragMoveEvent* event)
{
    if (filePaths(event->mimeData()).isEmpty())
        return false;
    // Copying is forced because the source may propose a move, which could make it remove its
    // files after the drop.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void KRHighlightingTextView::dragEnterEvent(QDragEnterEvent* event)
{
    // Qt sends the later move and drop events only when the enter event was accepted, so both
    // handlers use the same test.
    if (!acceptFileDrag(event))
        QPlainTextEdit::dragEnterEvent(event);
}

void KRHighlightingTextView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!acceptFileDrag(event))
        QPlainTextEdit::dragMoveEvent(event);
}

void KRHighlightingTextView::dropEvent(QDropEvent* event)
{
    const QMimeData* source = event->mimeData();
    // The first URL decides. If it is a local file, all local files of the drop are attached,
    // pictures or not, and any text that came along is ignored.
    if (source->hasUrls() && !source->urls().isEmpty() && source->urls().constFirst().isLocalFile()) {
        if (const QStringList paths = filePaths(source); !paths.isEmpty())
            postAttachFiles(paths);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    const int index = cursorForPosition(event->position().toPoint()).position();
    if (source->hasText() && insertDraggedImageHTML(source->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts), index)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QPlainTextEdit::dropEvent(event);
}

bool KRHighlightingTextView::insertDraggedImageHTML(const QStringList& strings, int index)
{
    const QString text = toPlainText();
    // The empty test must stand before text.back(), which may not be called on an empty string.
    // `index` can be compared with text.size() because each line break counts as one position in
    // both.
    if (isReadOnly() || text.isEmpty() || index != text.size() || text.back().isSpace() || strings.isEmpty())
        return false;
    // All strings are checked before the text is touched, so a mixed drop is refused whole.
    for (const QString& string : strings) {
        if (!string.startsWith(QLatin1String("<img ")))
            return false;
    }
    QTextCursor cursor(document());
    cursor.setPosition(index);
    // "Hello" with two tags becomes "Hello", an empty line, then each tag on its own line; being
    // one insertion, it is undone in one step.
    cursor.insertText(QStringLiteral("\n\n") + strings.join(QLatin1Char('\n')));
    setTextCursor(cursor);
    return true;
}

// MARK: - "@"-names

void KRHighlightingTextView::contentsDidChange(int position, int removed, int added)
{
    Q_UNUSED(removed);
    // Deletions and longer pastes start no lookup. A single character typed over a selection does,
    // since `removed` is not looked at.
    if (added != 1)
        return;
    // After the edit has gone in.
    QPointer<KRHighlightingTextView> self(this);
    QTimer::singleShot(0, this, [self, position] {
        if (self)
            self->findAutocomplete(position);
    });
}

void KRHighlightingTextView::insertCompletion(const QString& name, int location, int length)
{
    const QString text = toPlainText();
    // The text may have changed since the completion was offered, so a range that no longer fits
    // is dropped.
    if (location < 0 || length < 0 || location + length > text.size())
        return;
    // For "@bob@ho" the partial name is "ho": a name with a host takes the
    // place of all that follows the first "@".
    if (name.contains(QLatin1Char('@')) && location >= 3) {
        // In "@bob@ho" the partial name has location 5 and length 2. The search backwards from 3
        // finds the "@" at 0, and the "b" at 3 shows that the second "@" continues a word, so
        // location becomes 1 and length 6. In "hi @bo" the unit at location - 2 is a space and the
        // range stays.
        const int found = int(text.lastIndexOf(QLatin1Char('@'), location - 2));
        if (found >= 0 && isAsciiAlphanumeric(text.at(location - 2))) {
            const int end = location + length;
            location = found + 1;
            length = end - location;
        }
    }
    NotificationCenter::defaultCenter().post(EditorNotifications::ResetUserAutoComplete, this);
    QTextCursor cursor(document());
    cursor.setPosition(location);
    cursor.setPosition(location + length, QTextCursor::KeepAnchor);
    cursor.insertText(name + QLatin1Char(' '));
    setTextCursor(cursor);
}

QString KRHighlightingTextView::autocompleteWordBefore(const QString& text, int position)
{
    // The call is deferred, so further edits may have shortened the text below `position`.
    if (position < 0 || position >= text.size())
        return {};
    for (int index = position; index >= 0; --index) {
        const QChar character = text.at(index);
        if (character == QLatin1Char(' '))
            return {};
        // An "@" after a letter or digit does not start the word, so the walk goes on: "@bob@ho"
        // is returned whole, while "ann@ho" reaches the start of the text and gives nothing.
        if (character == QLatin1Char('@') && (index == 0 || !isAsciiAlphanumeric(text.at(index - 1))))
            return text.mid(index, position - index + 1);
    }
    return {};
}

void KRHighlightingTextView::findAutocomplete(int position)
{
    // Text an input method is still composing is not a name yet.
    const QTextBlock block = document()->findBlock(position);
    if (block.isValid() && block.layout() && !block.layout()->preeditAreaText().isEmpty())
        return;
    const QString word = autocompleteWordBefore(toPlainText(), position);
    // Posts from a later turn of the event loop. The looked-up string travels with the names, so a
    // receiver can tell which word they belong to.
    const auto report = [self = QPointer<KRHighlightingTextView>(this)](const QString& string, const QStringList& names) {
        QTimer::singleShot(0, self, [self, string, names] {
            NotificationCenter::defaultCenter().post(
                EditorNotifications::FoundUserAutoComplete, self,
                {{EditorNotifications::KeyFoundUserAutoComplete,
                  QVariantMap{{QStringLiteral("string"), string}, {QStringLiteral("array"), names}}}});
        });
    };
    if (word.isEmpty()) {
        // Typing outside an "@"-word is reported too, with no names.
        report(QString(""), {});
        return;
    }
    KRAutoCompleteCache::findAutoCompleteFor(word, [report, word](const QStringList& names) { report(word, names); });
}
