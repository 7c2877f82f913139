#pragma once

#include <QList>

#include "platform/Alerts.h"

// Records every alert instead of showing it, and answers at once: with the next
// scripted response, else with the first button (1000).
class RecordingAlerts : public Alerts
{
public:
    void present(const Request& request, Completion completion) override;
    void beep() override { ++m_beeps; }

    void answerNext(int response) { m_answers.append(response); }
    const QList<Request>& shown() const { return m_shown; }
    Request last() const { return m_shown.isEmpty() ? Request{} : m_shown.last(); }
    int beeps() const { return m_beeps; }
    void clear()
    {
        m_shown.clear();
        m_answers.clear();
        m_beeps = 0;
    }

private:
    QList<Request> m_shown;
    QList<int> m_answers;
    int m_beeps = 0;
};
