#pragma once

#include <functional>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include "testing/TestEnvironment.h"
#include "tests/support/QtPrinters.h"

// The fixture of every test that touches files, settings, the clock, alerts,
// the browser or the network: each test gets a TestEnvironment of its own.
class QuillbyTest : public ::testing::Test
{
protected:
    TestEnvironment& env() { return *m_env; }

    void SetUp() override { m_env = std::make_unique<TestEnvironment>(); }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        m_env.reset();
    }

    // Runs the event loop until `done` holds or `timeoutMs` passes: a bound for work
    // on other threads, such as network answers and web pages, never a way to wait
    // for time. The bound is generous because a loaded machine runs many web
    // engines at once; a passing test returns as soon as `done` holds.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        QTimer tick;
        tick.start(5);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QEventLoop loop;
            QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};
