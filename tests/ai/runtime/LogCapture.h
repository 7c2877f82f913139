/*
 * Swaps Qt's process-wide message handler for one that keeps the lines of a single category and
 * passes the others to the handler it replaced, which the destructor puts back.
 */
#pragma once

#include <QLoggingCategory>
#include <QStringList>

// Records the log lines of one category while it lives (tests are single-threaded here).
class LogCapture
{
public:
    explicit LogCapture(const char* category) : m_category(category)
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }

    const QStringList& lines() const { return m_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_current && context.category && qstrcmp(context.category, s_current->m_category) == 0)
            s_current->m_lines << message;
        else if (s_current && s_current->m_previous)
            s_current->m_previous(type, context, message);
    }

    // Only the pointer is kept, so the name must outlive the capture.
    const char* m_category;
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
    // The handler is a plain function and finds its instance here, so only one capture may live at
    // a time.
    static inline LogCapture* s_current = nullptr;
};
