#pragma once

#include <functional>

#include <QObject>

#include "platform/HandOverQueue.h"

// Runs work on the thread this object lives on, in the order it was handed
// over and in turn with that thread's other events: each piece goes through a
// HandOverQueue, and a queued call of runNext(), which carries no data of ours,
// wakes the thread for it. Work still queued when the object goes is dropped
// unrun, as the queued calls of a destroyed receiver are.
class ThreadHandOver : public QObject
{
    Q_OBJECT

public:
    explicit ThreadHandOver(QObject* parent = nullptr);
    ~ThreadHandOver() override;

    // May be called on any thread while the object lives; whoever destroys it
    // keeps other threads from posting from then on.
    void post(std::function<void()> fn);

private:
    Q_INVOKABLE void runNext();

    HandOverQueue m_queue;
};
