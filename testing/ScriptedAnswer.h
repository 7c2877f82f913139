#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QVariant>

// Holds answers back until a test opens it (or the service stops), so that a
// test can look at the program while a request is unanswered.
class AnswerGate
{
public:
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_condition.notify_all();
    }
    // Whether the gate opened within `timeout`.
    bool waitFor(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_condition.wait_for(lock, timeout, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_open = false;
};

// What the local service answers: a status, a body and its type, extra headers,
// and the misbehaviours a test may ask for.
struct ScriptedAnswer
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;              // wait before answering
    bool dropConnection = false;  // close the connection instead of answering
    // Wait for the gate to open before answering; with `fromRoute`, the route
    // then answers as it would have (and only then changes its state).
    std::shared_ptr<AnswerGate> gate;
    bool fromRoute = false;
    // A body made while it is sent, for large files: `stream(offset, maximum)`
    // gives the next bytes; empty ends the body there (early, when a length was
    // announced: the connection closes). `streamLength` -1 sends no length.
    std::function<QByteArray(qint64 offset, qint64 maximum)> stream;
    qint64 streamLength = -1;
    // Told once a streamed body has ended, on the server's thread: `complete`
    // when all of it went out, false when the client stopped taking it.
    std::function<void(bool complete)> streamEnded;

    static ScriptedAnswer json(const QVariant& value, int status = 200)
    {
        ScriptedAnswer answer;
        answer.status = status;
        answer.body = QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact);
        return answer;
    }
    static ScriptedAnswer text(const QByteArray& body, const QByteArray& type = "text/plain", int status = 200)
    {
        ScriptedAnswer answer;
        answer.status = status;
        answer.body = body;
        answer.contentType = type;
        return answer;
    }
    // The route's own answer, once `gate` opens.
    static ScriptedAnswer held(std::shared_ptr<AnswerGate> gate)
    {
        ScriptedAnswer answer;
        answer.gate = std::move(gate);
        answer.fromRoute = true;
        return answer;
    }
    static ScriptedAnswer dropped()
    {
        ScriptedAnswer answer;
        answer.dropConnection = true;
        return answer;
    }
};
