#pragma once

#include <functional>

#include <QWebEngineUrlSchemeHandler>

#include "platform/WebBackend.h"

// Answers every address of one scheme of the program's own from a function;
// anything it does not find is "not found".
class QtSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    QtSchemeHandler(std::function<WebSchemeReply(const QUrl&)> handler, QObject* parent);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    std::function<WebSchemeReply(const QUrl&)> m_handler;
};
