/*
 * Runs queued work on one dedicated thread: async and sync both post to an object moved to that
 * thread, and the destructor's own post, the last one, ends it.
 */
#include "platform/SerialQueue.h"

#include <future>

#include <QThread>

#include "platform/ThreadHandOver.h"

SerialQueue::SerialQueue(const QString& label) : m_thread(new QThread), m_context(new ThreadHandOver)
{
    m_thread->setObjectName(label);
    m_context->moveToThread(m_thread);
    m_thread->start();
}

SerialQueue::~SerialQueue()
{
    // Work queued before this runs first; then the context goes with the thread.
    ThreadHandOver* context = m_context;
    QThread* thread = m_thread;
    context->post([context, thread] {
        delete context;
        thread->quit();
    });
    m_thread->wait();
    delete m_thread;
}

void SerialQueue::async(std::function<void()> fn)
{
    m_context->post(std::move(fn));
}

void SerialQueue::sync(const std::function<void()>& fn)
{
    // Waiting here for work posted to this same thread would never end, so a call from the queue
    // runs at once.
    if (isCurrent()) {
        fn();
        return;
    }
    std::promise<void> done;
    m_context->post([&fn, &done] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

bool SerialQueue::isCurrent() const
{
    return QThread::currentThread() == m_thread;
}
