// The photo window dragged across the screen: a hundred moves, then the window
// left to rest so that its frame is kept, as a person moves it. Offscreen,
// against the local service, with the program's real clock and settings file
// (goal: no stall over 50 ms; the time is that of the hundred moves).

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "testing/StallWatchdog.h"
#include "testing/TestEnvironment.h"
#include "timeline/KRPhotoZoomController.h"

namespace {

QByteArray photo()
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return data;
}

void runLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

static void BM_Stall_MovePhotoWindow(benchmark::State& state)
{
    TestEnvironment environment;
    SystemClock clock;
    Clock::Scoped realTime(&clock);
    // A settings file of a program in use, which each write rewrites whole.
    for (int i = 0; i < 400; ++i)
        UserDefaults::standard().setObject(QStringLiteral("value %1 ").arg(i).repeated(20),
                                           QStringLiteral("Setting%1").arg(i));
    environment.service().script(QStringLiteral("GET"), QStringLiteral("/photo.jpg"),
                                 ScriptedAnswer::text(photo(), "image/jpeg", 200));
    KRPhotoZoomController controller(environment.service().baseUrl() + QStringLiteral("/photo.jpg"), QString(), false);
    QWidget* window = controller.window();
    window->show();
    while (!controller.hasImage())
        runLoopFor(10);
    runLoopFor(KRPhotoZoomController::kFrameSettleMs + 100);

    StallWatchdog watchdog;
    double longest = 0;
    const QPoint start = window->pos();
    int step = 0;
    for (auto _ : state) {
        watchdog.start();
        for (int i = 0; i < 100; ++i) {
            window->move(start + QPoint(++step % 200, step % 120));
            QCoreApplication::processEvents();
        }
        state.PauseTiming();
        // Left to rest: the frame is kept now.
        runLoopFor(KRPhotoZoomController::kFrameSettleMs + 100);
        watchdog.stop();
        longest = std::max(longest, watchdog.longestStallMs());
        state.ResumeTiming();
    }
    state.counters["longest_stall_ms"] = longest;
}
BENCHMARK(BM_Stall_MovePhotoWindow)->Unit(benchmark::kMillisecond)->Iterations(5);
