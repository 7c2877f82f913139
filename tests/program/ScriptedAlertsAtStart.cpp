// Installed before main() runs: the program's alerts are answered from
// QUILLBY_TEST_ALERT_ANSWERS (codes separated by commas, 1000 for the first
// button; the first button once they run out), and each alert's title is
// written to the standard error as "alert: <title>".

#include <cstdio>

#include <QByteArray>
#include <QList>

#include "platform/Alerts.h"

namespace {

class ScriptedAlerts : public Alerts
{
public:
    ScriptedAlerts()
    {
        for (const QByteArray& code : qgetenv("QUILLBY_TEST_ALERT_ANSWERS").split(','))
            if (!code.trimmed().isEmpty())
                m_answers.append(code.trimmed().toInt());
        Alerts::install(this);
    }

    void present(const Request& request, Completion completion) override
    {
        std::fprintf(stderr, "alert: %s\n", request.title.toUtf8().constData());
        std::fflush(stderr);
        const int answer = m_answers.isEmpty() ? kFirstButton : m_answers.takeFirst();
        if (completion)
            completion(answer);
    }

private:
    QList<int> m_answers;
};

ScriptedAlerts g_alerts;

} // namespace
