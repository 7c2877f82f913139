/*
 * Keeps each request and runs its completion before present() returns, with no event loop needed.
 */
#include "testing/RecordingAlerts.h"

void RecordingAlerts::present(const Request& request, Completion completion)
{
    m_shown.append(request);
    const int response = m_answers.isEmpty() ? kFirstButton : m_answers.takeFirst();
    if (completion)
        completion(response);
}
