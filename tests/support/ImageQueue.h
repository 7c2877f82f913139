#pragma once

#include <memory>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include "platform/Dispatch.h"
#include "shell/service/KRUserCache.h"

// Waits until every avatar job queued so far has run and what it handed to the
// main thread has been delivered: the image queue is serial, so a job queued
// now runs after them, and its own hand-over to the main thread comes last.
inline bool waitForImageQueue(int timeoutMs = 30000)
{
    auto drained = std::make_shared<bool>(false);
    KRUserCache::imageProcessingQueue().start([drained] { Dispatch::main([drained] { *drained = true; }); });
    QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (*drained || deadline.hasExpired())
            loop.quit();
    });
    tick.start(5);
    loop.exec();
    return *drained;
}
