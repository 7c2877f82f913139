// The program's entry: the application object and its delegate.

#include <QPointer>

#include "ai/model/QBLocalModel.h"
#include "ai/model/QBRobotsModel.h"
#include "ai/work/QBDistributedWorkController.h"
#include "editor/KRPostEditorFactory.h"
#include "editor/QBPreviewController.h"
#include "library/KRBookmarkController.h"
#include "library/KRBookshelvesController.h"
#include "library/QBBookmarkToolWindows.h"
#include "library/QBBookmarksController.h"
#include "library/QBBooksWindowController.h"
#include "library/QBMoviesController.h"
#include "manage/KRAllPostsController.h"
#include "manage/KRAllUploadsController.h"
#include "manage/QBCategoriesController.h"
#include "manage/QBCollectionsController.h"
#include "manage/QBInfoController.h"
#include "manage/QBLogsController.h"
#include "notes/QBNotesController.h"
#include "notes/QBNotesDatabase.h"
#include "shell/app/KRAppDelegate.h"
#include "shell/app/KRMacApplication.h"
#include "shell/app/QBAboutController.h"
#include "shell/seams/KRToolWindowStandIn.h"
#include "timeline/KRPhotoZoomController.h"
#include "timeline/KRSections.h"
#include "timeline/KRTimelineMainWindow.h"
#include "transfer/KRDayOneExportController.h"
#include "transfer/KRExportController.h"
#include "transfer/KRInstagramController.h"
#include "transfer/QBBackupsController.h"
#include "transfer/QBBlogImportController.h"

int main(int argc, char** argv)
{
    // The service's pages are web views, which share the application's GL context.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    KRMacApplication app(argc, argv);
    // The on-device model, for the Preferences and the windows that use it.
    QBLocalModel localModel;
    KRLocalModel::install(&localModel);
    // The sections' panes of the folders above the main window's: posts, pages,
    // uploads and categories; notes; bookmarks, bookshelves and movies.
    KRSectionPanes panes;
    panes.provide<QBBookmarksController>(int(KRSectionKind::Bookmarks));
    panes.provide<KRBookshelvesController>(int(KRSectionKind::Bookshelves));
    panes.provide<QBMoviesController>(int(KRSectionKind::Movies));
    panes.provide<KRAllUploadsController>(int(KRSectionKind::Uploads));
    panes.provide<KRAllPostsController>(int(KRSectionKind::Posts), [] { return new KRAllPostsController(false); });
    panes.provide<KRAllPostsController>(int(KRSectionKind::Pages), [] { return new KRAllPostsController(true); });
    panes.provide<QBCategoriesController>(int(KRSectionKind::Categories));
    panes.provideBooksWindows(QBBooksWindowController::factory());
    // The Notes pane is made on the first visit and kept; its unsent edits go
    // before an account signs out.
    QPointer<QBNotesController> notesPane;
    panes.provide<QBNotesController>(int(KRSectionKind::Notes), [&notesPane] {
        auto* pane = new QBNotesController;
        notesPane = pane;
        return pane;
    });
    KRAppServices services;
    services.confirmAccountChange = [&notesPane](KRAccountChange change, std::function<void(bool)> done) {
        if (notesPane)
            notesPane->confirmAccountChange(change, std::move(done));
        else
            done(true);
    };
    services.confirmQuit = [&notesPane](std::function<void(bool)> done) {
        if (notesPane)
            notesPane->confirmQuit(std::move(done));
        else
            done(true);
    };
    services.makeMainWindow = KRTimelineMainWindow::factory(panes);
    services.editors = std::make_shared<KRPostEditorFactory>();
    services.clearNotesCache = &QBNotesDatabase::deleteDatabase;
    services.unloadLocalModel = &QBRobotsModel::unloadModel;
    QBDistributedWorkController work;
    services.startDistributedWork = [&work] { work.start(); };
    QBBackupsController backups;
    services.startBackups = [&backups] { backups.start(); };
    // The windows built so far, and stand-ins for the rest.
    services.makeToolWindow = KRBookmarkController::toolWindowFactory(
        QBBookmarkToolWindows::factory(KRExportController::toolWindowFactory(QBBlogImportController::toolWindowFactory(
            KRInstagramController::toolWindowFactory(KRPhotoZoomController::toolWindowFactory(
                QBAboutController::toolWindowFactory(QBPreviewController::toolWindowFactory(
                    QBLogsController::toolWindowFactory(
                        QBCollectionsController::toolWindowFactory(
                            QBInfoController::toolWindowFactory(KRToolWindowStandIn::factory())))))))))));
    services.checkForDayOne = &KRDayOneExportController::checkForDayOne;
    KRAppDelegate delegate(std::move(services));
    return app.run(delegate);
}
