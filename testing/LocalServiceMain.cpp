// The local Quillby service with demo data, for trying the program without the
// real service. Prints its address and serves until interrupted. With
// "--notes-file PATH" the demo account's notes are kept in that file from one
// run to the next; with "--model-bytes-per-second N" the model store sends its
// files at most that fast, so that a download can be watched. It also names, on standard error, a WordPress-like weblog
// for trying an external blog: its address, user name and password.

#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include "testing/BlogFixtures.h"
#include "testing/DemoData.h"
#include "testing/LocalModelStore.h"
#include "testing/LocalService.h"
#include "testing/LocalWeblog.h"
#include "testing/UploadsLibrary.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int port = 0;
    const QStringList args = app.arguments();
    const int portIndex = args.indexOf(QStringLiteral("--port"));
    if (portIndex >= 0 && portIndex + 1 < args.size())
        port = args.at(portIndex + 1).toInt();

    LocalService service;
    // The rest of the web: the saved links' thumbnails come from here.
    LocalService otherHost(QStringLiteral("127.0.0.2"));
    if (!otherHost.start()) {
        std::fprintf(stderr, "quillby-local-service: cannot listen on 127.0.0.2\n");
        return 1;
    }
    DemoData::install(service, &otherHost);
    const int notesFileIndex = args.indexOf(QStringLiteral("--notes-file"));
    if (notesFileIndex >= 0 && notesFileIndex + 1 < args.size())
        DemoData::keepNotesInFile(service, args.at(notesFileIndex + 1));
    if (!service.start(port)) {
        std::fprintf(stderr, "quillby-local-service: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // The blog's files are served from the address the service listens on.
    BlogFixtures::installDemoBlog(service);
    UploadsLibrary::installDemoUploads(service);
    // The on-device model's store, with a tiny model of random weights.
    QTemporaryDir modelFolder;
    std::unique_ptr<LocalModelStore> modelStore;
    QString modelError;
    if (modelFolder.isValid() && LocalModelStore::writeTinyModel(modelFolder.path(), &modelError)) {
        modelStore = std::make_unique<LocalModelStore>(service, modelFolder.path());
        const int rateIndex = args.indexOf(QStringLiteral("--model-bytes-per-second"));
        if (rateIndex >= 0 && rateIndex + 1 < args.size())
            modelStore->setBytesPerSecond(args.at(rateIndex + 1).toLongLong());
    } else
        std::fprintf(stderr, "quillby-local-service: no model store: %s\n", qPrintable(modelError));
    // The service describes uploaded photos after a few listings, as its AI does.
    {
        std::lock_guard guard(service.state().mutex);
        service.state().listingsBeforeDescribed = 2;
        service.state().generatedDescription = QStringLiteral("A cup of coffee on a wooden table by a window");
    }
    LocalWeblog weblog;
    weblog.setAccount(QStringLiteral("demo"), QStringLiteral("demo-weblog"));
    if (!weblog.start())
        std::fprintf(stderr, "quillby-local-service: no demo weblog\n");
    QTextStream(stdout) << service.baseUrl() << Qt::endl;
    if (weblog.server().port() > 0)
        std::fprintf(stderr, "Demo weblog at %s (user \"demo\", password \"demo-weblog\")\n",
                     qPrintable(weblog.siteUrl()));

    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
