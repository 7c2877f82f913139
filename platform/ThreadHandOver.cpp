#include "platform/ThreadHandOver.h"

#include <utility>

#include <QMetaMethod>

ThreadHandOver::ThreadHandOver(QObject* parent) : QObject(parent)
{
}

ThreadHandOver::~ThreadHandOver()
{
    m_queue.clear();
}

void ThreadHandOver::post(std::function<void()> fn)
{
    // Looked up once; invoking it queued allocates nothing in our code.
    static const QMetaMethod wake = staticMetaObject.method(staticMetaObject.indexOfMethod("runNext()"));
    m_queue.push(std::move(fn), [this] { wake.invoke(this, Qt::QueuedConnection); });
}

void ThreadHandOver::runNext()
{
    m_queue.runNext();
}
