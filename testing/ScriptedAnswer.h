#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QVariant>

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
    static ScriptedAnswer dropped()
    {
        ScriptedAnswer answer;
        answer.dropConnection = true;
        return answer;
    }
};
