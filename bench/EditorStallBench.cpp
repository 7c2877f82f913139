// How long the interface waits while a person works with a long post: typing
// into it, leaving the preview open on it, and opening it from a link. Each
// drives the real editor window offscreen and reports the longest time the event
// loop did not turn (target: under 50 ms each).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QUrl>

#include "editor/KRPostController.h"
#include "editor/KRPostEditorFactory.h"
#include "editor/KRPostWindowController.h"
#include "editor/QBPreviewController.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/app/KRAppDelegate.h"
#include "shell/app/KRWindowRegistry.h"
#include "testing/StallWatchdog.h"
#include "testing/TestEnvironment.h"

namespace {

// Paragraphs of words with a little Markdown, as long posts are written.
QString longPost(qsizetype characters)
{
    QString post;
    post.reserve(characters + 200);
    int paragraph = 0;
    while (post.size() < characters) {
        post += QStringLiteral("Paragraph %1 with **bold** words, a [link](https://example.com/%1) & more text "
                               "that goes on for a while, as long posts do.\n\n")
                    .arg(++paragraph);
        if (paragraph % 50 == 0)
            post += QStringLiteral("> A quoted line.\n\n");
    }
    post.truncate(characters);
    return post;
}

// Lets the loop run for `ms`, as it does while a person is between two actions.
void runLoopFor(int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct EditorSetup
{
    TestEnvironment environment;
    std::shared_ptr<KRPostEditorFactory> editors = std::make_shared<KRPostEditorFactory>();
    KRAppDelegate delegate;

    EditorSetup() : delegate(services(editors))
    {
        environment.signIn(QStringLiteral("ann"), QStringLiteral("ann-token"));
        KRSettings::setBool(true, SettingsKeys::HasBrindleBlog);
        delegate.setupNotifications();
    }
    static KRAppServices services(std::shared_ptr<KRPostEditorFactory> editors)
    {
        KRAppServices services;
        services.editors = std::move(editors);
        services.makeToolWindow = QBPreviewController::toolWindowFactory(nullptr);
        return services;
    }
    KRPostWindowController* frontEditor() const
    {
        const auto& windows = delegate.registry().postWindows();
        return windows.empty() ? nullptr : qobject_cast<KRPostWindowController*>(windows.back()->window());
    }
    // A new editor holding `text`, shown, with the caret at its end.
    KRPostWindowController* openEditorWith(const QString& text)
    {
        delegate.registry().showEditPost();
        KRPostWindowController* window = frontEditor();
        if (!window)
            return nullptr;
        window->show();
        QPlainTextEdit* view = window->postController()->textView();
        view->setPlainText(text);
        view->moveCursor(QTextCursor::End);
        view->setFocus();
        runLoopFor(500);
        return window;
    }
};

void typeCharacter(QWidget* target, char character)
{
    const QString text(QLatin1Char{character});
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, text);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

} // namespace

// Ten characters typed at the end of a long post, about eight a second.
static void BM_Stall_TypeInLongPost(benchmark::State& state)
{
    EditorSetup setup;
    KRPostWindowController* window = setup.openEditorWith(longPost(state.range(0)));
    if (!window) {
        state.SkipWithError("no editor opened");
        return;
    }
    QPlainTextEdit* view = window->postController()->textView();
    StallWatchdog watchdog;
    double longest = 0;
    for (auto _ : state) {
        watchdog.start();
        for (int i = 0; i < 10; ++i) {
            typeCharacter(view, char('a' + i));
            runLoopFor(120);
        }
        runLoopFor(500);
        watchdog.stop();
        longest = std::max(longest, watchdog.longestStallMs());
    }
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_Stall_TypeInLongPost)
    ->ArgName("characters")
    ->Arg(200'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The preview open beside a long post nobody is changing: the editor feeds it
// twice a second.
static void BM_Stall_PreviewUnchanged(benchmark::State& state)
{
    EditorSetup setup;
    KRPostWindowController* window = setup.openEditorWith(longPost(1'000'000));
    if (!window) {
        state.SkipWithError("no editor opened");
        return;
    }
    setup.delegate.registry().showPreview();
    if (!setup.delegate.registry().isPreviewVisible()) {
        state.SkipWithError("no preview shown");
        return;
    }
    // The first feed renders the post; the ones after it find nothing new.
    setup.environment.clock().advance(KRPostWindowController::kPreviewIntervalMs);
    runLoopFor(1000);
    StallWatchdog watchdog;
    double longest = 0;
    for (auto _ : state) {
        watchdog.start();
        for (int tick = 0; tick < 6; ++tick) {
            setup.environment.clock().advance(KRPostWindowController::kPreviewIntervalMs);
            runLoopFor(100);
        }
        watchdog.stop();
        longest = std::max(longest, watchdog.longestStallMs());
    }
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_Stall_PreviewUnchanged)->Unit(benchmark::kMillisecond)->Iterations(2);

// A "quillby://post?text=" link of 1 MB, from the moment it arrives until its
// editor is shown with the text counted.
static void BM_Stall_OpenPostLink(benchmark::State& state)
{
    EditorSetup setup;
    // What all editors share is loaded once the main window is up, as the program does.
    setup.editors->prepareEditors();
    QElapsedTimer preparing;
    preparing.start();
    while (!setup.editors->isPrepared() && preparing.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const QString link = QStringLiteral("quillby://post?text=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(longPost(1 << 20)));
    StallWatchdog watchdog;
    double longest = 0;
    for (auto _ : state) {
        watchdog.start();
        setup.delegate.handleURLs({link}, KRUrlSource::System);
        runLoopFor(1500);
        watchdog.stop();
        longest = std::max(longest, watchdog.longestStallMs());
        KRPostWindowController* window = setup.frontEditor();
        if (!window || window->postController()->textView()->document()->characterCount() < (1 << 20)) {
            state.SkipWithError("the link's editor did not open with its text");
            break;
        }
        state.PauseTiming();
        window->postController()->textView()->clear();
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runLoopFor(100);
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_Stall_OpenPostLink)->Unit(benchmark::kMillisecond)->Iterations(2);
