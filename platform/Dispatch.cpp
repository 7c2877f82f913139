#include "platform/Dispatch.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#include "platform/ThreadPriority.h"

namespace Dispatch {

void main(std::function<void()> fn)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void background(std::function<void()> fn)
{
    QThreadPool::globalInstance()->start(std::move(fn));
}

void utility(std::function<void()> fn)
{
    static QThreadPool* const pool = new QThreadPool; // lives as long as the process
    pool->start([fn = std::move(fn)] {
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
