#pragma once

#include <functional>

#include <QObject>
#include <QString>

class QThread;
class ThreadHandOver;

// A thread of its own that runs the work given to it one piece at a time, in
// order, with an event loop in between (so objects living there get their
// signals). Destroying the queue runs what was queued, then ends the thread.
class SerialQueue
{
public:
    explicit SerialQueue(const QString& label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues `fn`; callable from any thread.
    void async(std::function<void()> fn);
    // Runs `fn` on the queue and waits for it (never from the queue itself).
    void sync(const std::function<void()>& fn);
    bool isCurrent() const;

private:
    QThread* m_thread;
    // Lives on the thread; the work goes through it.
    ThreadHandOver* m_context;
};
