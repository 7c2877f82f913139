// The program's entry: the application object and its delegate.

#include <cstdio>
#include <cstdlib>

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
#include "notes/QBNotesKeychain.h"
#include "notes/QBNotesModel.h"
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

namespace {

int runQuillby(int argc, char** argv)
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
    // The notes of the signed-in account live for the whole run: edits an
    // earlier run could not send go out now, whether or not Notes is shown.
    QBNotesModel notes;
    notes.start(std::make_shared<QBNotesKeychain>());
    // The Notes pane is made on the first visit and kept; it shows the model.
    QPointer<QBNotesController> notesPane;
    panes.provide<QBNotesController>(int(KRSectionKind::Notes), [&notesPane, &notes] {
        QBNotesController::Services paneServices;
        paneServices.model = &notes;
        auto* pane = new QBNotesController(paneServices);
        notesPane = pane;
        return pane;
    });
    KRAppServices services;
    services.confirmAccountChange = [&notes](KRAccountChange change, std::function<void(bool)> done) {
        notes.confirmAccountChange(change, std::move(done));
    };
    services.confirmQuit = [&notesPane, &notes](std::function<void(bool)> done) {
        if (notesPane)
            notesPane->confirmQuit(std::move(done));
        else
            notes.confirmQuit(std::move(done));
    };
    services.makeMainWindow = KRTimelineMainWindow::factory(panes);
    services.editors = std::make_shared<KRPostEditorFactory>();
    services.clearNotesCache = [&notes] {
        QBNotesDatabase::deleteDatabase();
        notes.forgetEdits();
    };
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

} // namespace

int main(int argc, char** argv)
{
    const int status = runQuillby(argc, argv);
    // Everything the program keeps is on disk by now: the windows, the notes and
    // the settings have saved themselves, background work and avatar files were
    // waited for, and the application object is gone. What would remain are the
    // finalizers of some two hundred libraries, which only keep a person waiting
    // for the process to end.
    std::fflush(nullptr);
    std::_Exit(status);
}
