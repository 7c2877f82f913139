// The interface thread while ten phone photos (12 megapixels each) are attached
// to a new post and while they are sent to the local service, driven as a person
// drives them: the real editor window, offscreen, painted as the pictures come
// in. Each reports the longest time the event loop did not turn
// (longest_stall_ms; the target is under 50 on a quiet machine).

#include <benchmark/benchmark.h>

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTimer>
#include <QWidget>

#include "editor/KRPostAttachments.h"
#include "editor/KRPostController.h"
#include "editor/KRPostEditorFactory.h"
#include "editor/KRPostWindowController.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppDelegate.h"
#include "shell/app/KRWindowRegistry.h"
#include "testing/StallWatchdog.h"
#include "testing/TestEnvironment.h"

namespace {

constexpr int kPhotos = 10;

// Ten photos the size a phone takes (4000 × 3000), with enough detail that
// they decode and encode as slowly as real ones; written once.
QStringList phonePhotos(const QString& folder)
{
    QStringList paths;
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < photo.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x) {
            const int grain = int(noise.bounded(40));
            line[x] = qRgb((x / 16 + grain) % 256, (y / 12 + grain) % 256, (x + y) / 28 % 256);
        }
    }
    for (int i = 0; i < kPhotos; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("IMG_%1.jpg").arg(1000 + i));
        if (!QFileInfo::exists(path))
            photo.save(path, "JPEG", 90);
        paths << path;
    }
    return paths;
}

// An account with a hosted blog at the local service and the application's real editors.
struct EditorBench
{
    TestEnvironment environment;
    std::shared_ptr<KRPostEditorFactory> editors = std::make_shared<KRPostEditorFactory>();
    std::unique_ptr<KRAppDelegate> delegate;

    EditorBench()
    {
        environment.signIn(QStringLiteral("ann"), QStringLiteral("ann-token"));
        KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
        KRSettings::setString(QStringLiteral("ann.example"), SettingsKeys::AccountDefaultSite);
        KRAppServices services;
        services.editors = editors;
        delegate = std::make_unique<KRAppDelegate>(std::move(services));
        delegate->setupNotifications();
    }

    KRPostController* openEditor()
    {
        delegate->registry().showEditPost();
        auto* window = qobject_cast<KRPostWindowController*>(delegate->registry().postWindows().back()->window());
        window->resize(700, 600);
        window->show();
        window->grab();
        QCoreApplication::processEvents();
        KRPostController* post = window->postController();
        post->textView()->setPlainText(QStringLiteral("Ten from the walk"));
        return post;
    }

    int openEditors() { return delegate->registry().postWindowCount(); }

    // Runs the loop until `done` (the window paints what changed, as on a
    // screen); false when it took longer than `limitMs`.
    static bool runUntil(const std::function<bool()>& done, qint64 limitMs = 120000)
    {
        QElapsedTimer waited;
        waited.start();
        // A loop that sleeps between events, as the program's own does.
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done() || waited.elapsed() > limitMs)
                loop.quit();
        });
        check.start(5);
        if (!done())
            loop.exec();
        return done();
    }
};

} // namespace

static void BM_Stall_AttachTenPhotos(benchmark::State& state)
{
    EditorBench bench;
    const QStringList photos = phonePhotos(QDir::tempPath());
    double longest = 0;
    int over50 = 0;
    for (auto _ : state) {
        state.PauseTiming();
        KRPostController* post = bench.openEditor();
        QWidget* window = post->window();
        state.ResumeTiming();

        StallWatchdog watchdog;
        watchdog.start();
        // The photo tray's "Open File…" and its library clicks attach this way.
        post->attachPhotos(photos);
        const bool done = EditorBench::runUntil([post] {
            return post->attachedPhotos().size() == kPhotos && !post->attachments()->hasLoadingPictures();
        });
        QCoreApplication::processEvents();
        watchdog.stop();
        longest = std::max(longest, watchdog.longestStallMs());
        over50 += watchdog.stallsLongerThan(50);

        state.PauseTiming();
        if (!done) {
            state.SkipWithError("The photos were not all read");
            return;
        }
        window->setWindowModified(false);
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["stalls_over_50ms"] = over50;
}
BENCHMARK(BM_Stall_AttachTenPhotos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_Stall_SendTenPhotos(benchmark::State& state)
{
    EditorBench bench;
    const QStringList photos = phonePhotos(QDir::tempPath());
    double longest = 0;
    int over50 = 0;
    for (auto _ : state) {
        state.PauseTiming();
        KRPostController* post = bench.openEditor();
        QWidget* window = post->window();
        post->attachPhotos(photos);
        if (!EditorBench::runUntil([post] { return !post->attachments()->hasLoadingPictures(); })) {
            state.SkipWithError("The photos were not all read");
            return;
        }
        window->grab();
        QCoreApplication::processEvents();
        const int open = bench.openEditors();
        state.ResumeTiming();

        StallWatchdog watchdog;
        watchdog.start();
        post->sendPost(nullptr);
        // Sent once the editor has closed itself.
        const bool sent = EditorBench::runUntil([&] { return bench.openEditors() < open; });
        watchdog.stop();
        longest = std::max(longest, watchdog.longestStallMs());
        over50 += watchdog.stallsLongerThan(50);

        state.PauseTiming();
        if (!sent) {
            state.SkipWithError("The post was not sent");
            return;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
    state.counters["stalls_over_50ms"] = over50;
}
BENCHMARK(BM_Stall_SendTenPhotos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
