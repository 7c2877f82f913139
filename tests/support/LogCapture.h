#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records what the program logs while it lives, so that a test can check that
// a failure was logged: every line of one logging category, or without one,
// every warning and critical line. Other lines go where they went before.
class LogCapture
{
public:
    // Every line of every level and category: to check that something never
    // reaches the log.
    struct EveryLine
    {
    };

    explicit LogCapture(const char* category = nullptr)
        : m_category(category)
    {
        QMutexLocker lock(&s_currentMutex);
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    explicit LogCapture(EveryLine) : LogCapture() { m_everyLine = true; }
    ~LogCapture()
    {
        // A line logged on another thread as the capture goes must not reach it half gone.
        QMutexLocker lock(&s_currentMutex);
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    bool hasLineContaining(const QString& text) const
    {
        for (const QString& line : lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private:
    bool wants(QtMsgType type, const QMessageLogContext& context) const
    {
        if (m_everyLine)
            return true;
        if (m_category)
            return context.category && qstrcmp(context.category, m_category) == 0;
        return type == QtWarningMsg || type == QtCriticalMsg;
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        QMutexLocker currentLock(&s_currentMutex);
        LogCapture* capture = s_current;
        if (capture && capture->wants(type, context)) {
            QMutexLocker lock(&capture->m_mutex);
            capture->m_lines.append(message);
        } else if (capture && capture->m_previous) {
            capture->m_previous(type, context, message);
        }
    }

    static inline QMutex s_currentMutex;
    static inline LogCapture* s_current = nullptr;
    const char* m_category;
    bool m_everyLine = false;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};
