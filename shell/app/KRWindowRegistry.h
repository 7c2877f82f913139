#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "shell/seams/KRPostEditors.h"
#include "shell/seams/KRToolWindow.h"

class KRUrlTarget;

// The windows the application opens for its commands: one editor window per
// post, the photo and video windows, the tool windows made once and kept, and
// the importers and exporters made for each command. Main thread only.
class KRWindowRegistry : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        // Editors; without them, new posts made from text and replies go to `fallback`.
        std::shared_ptr<KRPostEditors> editors;
        KRToolWindow::Factory makeToolWindow;
        // Whether the Day One command-line tool is there (it says so itself when not).
        std::function<bool()> checkForDayOne;
    };

    KRWindowRegistry(Services services, KRUrlTarget& fallback, QObject* parent = nullptr);
    ~KRWindowRegistry() override;

    // Whether the current account has somewhere to post to; shows the alert when not.
    static bool hasBlogForPosting();
    static bool checkBlogForPosting();

    // Editors.
    void showPostController(QObject* postController);
    // Without a post: a new post.
    void showEditPost(const QVariant& post = QVariant());
    KRPostEditorWindow* postWindowControllerForPost(const QVariant& post) const;
    void newPage();
    void showPostWithText(const QString& text);
    void showPostWithPhoto(const QVariant& photo);
    void showReplyWithPostID(const QString& postID, const QString& username);
    void promptNewPostWithPhotoURL(const QString& url, const QString& posterURL, const QString& altText,
                                   int width, int height);
    void postWindowDidClose(QObject* window);
    const std::vector<std::unique_ptr<KRPostEditorWindow>>& postWindows() const { return m_postWindows; }
    int postWindowCount() const { return int(m_postWindows.size()); }
    // Asks the editor windows to close one after another, each with its own
    // questions, and tells `done` whether all of them closed; it stops at the
    // first that stays open.
    void closePostWindows(std::function<void(bool allClosed)> done);
    // Whether an editor, photo, video, tool, importer or exporter window is shown.
    bool hasOpenWindow() const;
    // The editor window activated last (the desktop cannot tell which lies on
    // top); the one opened last until one is activated. Null without editors.
    QWidget* frontPostWindow() const;
    // The editor shown in `window` when it is an editor window, else null.
    QObject* commandResponderOf(const QWidget* window) const;

    // Whether the open editor `window` shows `post`: the same address, or the same
    // draft in the same channel posting to the account's current destination.
    static bool showsPost(const KRPostEditorWindow& window, const KRPostIdentity& post,
                          const QString& currentDestinationUID);

    // Photo and video windows: a new one for every request.
    void showPhotoWithURL(const QString& url, const QString& altText, bool allowCopy);
    void showVideoWithURL(const QString& url);
    void photoWindowDidClose(QObject* window);
    int photoWindowCount() const;

    // Tool windows, made on first request.
    void showPreview();
    bool isPreviewVisible() const;
    void showLogs();
    void showCollections();
    void showInfoWithURL(const QString& url, const QString& text, bool isAI);
    void showAllTags();
    bool isAllTagsVisible() const;
    void showNewBookmark(const QString& url = QString());
    void showAbout();
    // A new tag editor for each request, shown as a sheet on `mainWindow`; nothing without one.
    void editTagsWithBookmarkID(const QString& bookmarkID, QWidget* mainWindow);
    KRToolWindow* editTagsController() const { return m_editTagsController.get(); }
    KRToolWindow* toolWindow(const QString& kind) const;

    // Importers (an open one of the same kind is closed first) and exporters.
    void importBlogArchive();
    void openBlogArchiveAtPath(const QString& path);
    void importInstagram();
    void importGlass();
    void exportWith(const QString& kind);
    void exportDayOne();
    KRToolWindow* exportController() const { return m_exportController.get(); }
    // Earlier exporters still at work.
    int finishingExportCount() const { return int(m_finishingExporters.size()); }
    KRToolWindow* importer(const QString& kind) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KRToolWindow& keptToolWindow(const QString& kind, const QVariantMap& arguments = {});
    void showWindowOf(KRToolWindow& tool);
    void openImporter(const QString& kind, const QString& path);
    void closeImporter(const QString& kind);
    void replaceExporter(std::unique_ptr<KRToolWindow> exporter);
    static void bringForward(QWidget* window);
    void moveToFront(QWidget* window);
    void closeNextPostWindow(std::shared_ptr<QList<QPointer<QWidget>>> asked, std::function<void(bool)> done);

    Services m_services;
    KRUrlTarget& m_fallback;
    std::vector<std::unique_ptr<KRPostEditorWindow>> m_postWindows;
    // Editor windows by last activation, the front one first.
    QList<QPointer<QWidget>> m_postWindowOrder;
    std::vector<std::unique_ptr<KRToolWindow>> m_photoWindows;
    QHash<QString, std::shared_ptr<KRToolWindow>> m_toolWindows;
    QHash<QString, std::shared_ptr<KRToolWindow>> m_importers;
    std::unique_ptr<KRToolWindow> m_exportController;
    std::shared_ptr<KRToolWindow> m_editTagsController;
    std::vector<std::unique_ptr<KRToolWindow>> m_finishingExporters;
};
