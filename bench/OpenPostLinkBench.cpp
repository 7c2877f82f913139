// From a "quillby://post?text=" link holding a long text to its editor shown and
// painted, and the whole text in (target: a 1 MB text in under a second). Two texts of one paragraph:
// words, and one unbroken run (a pasted blob), whose line breaking used to
// grow with the square of its length.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QUrl>
#include <QWidget>

#include "editor/KRPostController.h"
#include "editor/KRPostEditorFactory.h"
#include "editor/KRPostWindowController.h"
#include "shell/app/KRAppDelegate.h"
#include "shell/app/KRWindowRegistry.h"
#include "testing/TestEnvironment.h"

namespace {

QString longText(qsizetype bytes, bool unbroken)
{
    if (unbroken)
        return QString(bytes, QLatin1Char('x'));
    static const QString sentence = QStringLiteral(
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore. ");
    QString text;
    text.reserve(bytes + sentence.size());
    while (text.size() < bytes)
        text += sentence;
    text.truncate(bytes);
    return text;
}

} // namespace

static void BM_OpenPostLinkWithLongText(benchmark::State& state)
{
    TestEnvironment environment;
    const QString link = QStringLiteral("quillby://post?text=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(longText(state.range(0), state.range(1))));
    KRAppServices services;
    services.editors = std::make_shared<KRPostEditorFactory>();
    KRAppDelegate delegate(std::move(services));

    for (auto _ : state) {
        delegate.handleURLs({link}, KRUrlSource::System);
        const auto& windows = delegate.registry().postWindows();
        if (windows.empty()) {
            state.SkipWithError("no editor opened");
            break;
        }
        QWidget* window = windows.back()->window();
        // Painted once, as the user first sees it; then the rest of a long text goes in.
        window->grab();
        QCoreApplication::processEvents();
        auto* editor = qobject_cast<KRPostWindowController*>(window)->postController();
        while (editor->isTakingInText())
            QCoreApplication::processEvents();

        state.PauseTiming();
        window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenPostLinkWithLongText)
    ->ArgNames({"bytes", "unbroken"})
    ->ArgsProduct({{100 << 10, 500 << 10, 1 << 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
