#pragma once

#include <atomic>
#include <mutex>

#include "platform/HttpClient.h"
#include "platform/HttpResponse.h"

// Catches the completion of a request on one of the HTTP client's threads, so that a
// test can wait for it and then read what arrived and where.
class ResponseCatcher
{
public:
    HttpClient::Completion completion()
    {
        return [this](const HttpResponse& response) {
            std::lock_guard guard(m_mutex);
            m_response = response;
            m_onClientThread = HttpClient::shared().isClientThread();
            ++m_calls;
        };
    }
    bool done() const { return m_calls.load() > 0; }
    int calls() const { return m_calls.load(); }
    bool ranOnClientThread() const
    {
        std::lock_guard guard(m_mutex);
        return m_onClientThread;
    }
    HttpResponse response() const
    {
        std::lock_guard guard(m_mutex);
        return m_response;
    }

private:
    mutable std::mutex m_mutex;
    HttpResponse m_response;
    bool m_onClientThread = false;
    std::atomic<int> m_calls{0};
};
