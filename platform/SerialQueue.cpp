#include "platform/SerialQueue.h"

#include <QSemaphore>
#include <QThread>

SerialQueue::SerialQueue(const QString& label) : m_thread(new QThread), m_context(new QObject)
{
    m_thread->setObjectName(label);
    m_context->moveToThread(m_thread);
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    // Work queued before this runs first; then the context goes with the thread.
    QObject* context = m_context;
    QThread* thread = m_thread;
    QMetaObject::invokeMethod(context, [context, thread] {
        delete context;
        thread->quit();
    }, Qt::QueuedConnection);
    m_thread->wait();
    delete m_thread;
}

void SerialQueue::async(std::function<void()> fn)
{
    QMetaObject::invokeMethod(m_context, std::move(fn), Qt::QueuedConnection);
}

void SerialQueue::sync(const std::function<void()>& fn)
{
    if (isCurrent()) {
        fn();
        return;
    }
    QSemaphore done;
    QMetaObject::invokeMethod(m_context, [&fn, &done] {
        fn();
        done.release();
    }, Qt::QueuedConnection);
    done.acquire();
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == m_thread;
}
