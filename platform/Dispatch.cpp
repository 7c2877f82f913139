#include "platform/Dispatch.h"

#include <mutex>
#include <utility>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include "platform/HandOverQueue.h"
#include "platform/ThreadHandOver.h"
#include "platform/ThreadPriority.h"

// Work crosses threads through queues of our own (see HandOverQueue), so that
// ThreadSanitizer sees each piece handed over.
namespace {

std::mutex g_mainMutex;
// Lives on the main thread from the application object's start to its end.
ThreadHandOver* g_main = nullptr;

void startMainHandOver()
{
    auto* handOver = new ThreadHandOver;
    {
        std::lock_guard guard(g_mainMutex);
        g_main = handOver;
    }
    // Work still queued when the application object goes is dropped unrun.
    qAddPostRoutine([] {
        ThreadHandOver* ending = nullptr;
        {
            std::lock_guard guard(g_mainMutex);
            ending = std::exchange(g_main, nullptr);
        }
        delete ending;
    });
}

} // namespace

// Each application object gets its own, made on the main thread as it starts.
Q_COREAPP_STARTUP_FUNCTION(startMainHandOver)

namespace Dispatch {

void main(std::function<void()> fn)
{
    std::lock_guard guard(g_mainMutex);
    if (g_main)
        g_main->post(std::move(fn));
}

void background(std::function<void()> fn)
{
    static HandOverQueue* const work = new HandOverQueue; // lives as long as the process
    work->start(QThreadPool::globalInstance(), std::move(fn));
}

void utility(std::function<void()> fn)
{
    static QThreadPool* const pool = new QThreadPool; // lives as long as the process
    static HandOverQueue* const work = new HandOverQueue;
    work->start(pool, [fn = std::move(fn)] {
        ThreadPriority::setCurrentThreadUtility();
        fn();
    });
}

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace Dispatch
