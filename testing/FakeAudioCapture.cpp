/*
 * Hands fed samples to the callbacks given to start(), until stop() clears them. A capture joins
 * its input's list when constructed and leaves it when destroyed, and the input queues work to the
 * captures in that list. The running flag and the device are written under the input's mutex
 * because the input reads them from other threads, while deliver(), hold() and fail() run unlocked
 * on the capture's own thread.
 */
#include "testing/FakeAudioCapture.h"

#include <utility>

#include "testing/FakeAudioInput.h"

FakeAudioCapture::FakeAudioCapture(FakeAudioInput* input) : m_input(input)
{
    m_input->attach(this);
}

FakeAudioCapture::~FakeAudioCapture()
{
    m_input->detach(this);
}

bool FakeAudioCapture::start(const QByteArray& deviceID, Buffer buffer, Failure failure, QString* error)
{
    std::lock_guard lock(m_input->m_mutex);
    if (m_input->m_failOpening) {
        *error = m_input->m_openError;
        return false;
    }
    m_buffer = std::move(buffer);
    m_failure = std::move(failure);
    m_device = deviceID;
    m_running = true;
    m_delivered = 0;
    return true;
}

bool FakeAudioCapture::setDevice(const QByteArray& deviceID, QString* error)
{
    std::lock_guard lock(m_input->m_mutex);
    if (!m_running)
        return false;
    if (m_input->m_failOpening) {
        *error = m_input->m_openError;
        return false;
    }
    m_device = deviceID;
    return true;
}

void FakeAudioCapture::flush()
{
    // The held samples are taken out before delivery, so a second flush() has nothing to repeat.
    deliver(std::exchange(m_held, {}));
}

void FakeAudioCapture::stop()
{
    std::lock_guard lock(m_input->m_mutex);
    m_running = false;
    m_held.clear();
    m_buffer = {};
    m_failure = {};
}

void FakeAudioCapture::deliver(const std::vector<float>& samples)
{
    if (!m_running || !m_buffer || samples.empty())
        return;
    // Microseconds, from the samples delivered before this buffer: the first gets 0, one that
    // follows kSampleRate samples gets 1000000.
    const qint64 timestamp = m_delivered * 1000000 / kSampleRate;
    m_delivered += qint64(samples.size());
    m_buffer(samples.data(), qsizetype(samples.size()), timestamp);
}

void FakeAudioCapture::hold(const std::vector<float>& samples)
{
    if (m_running)
        m_held.insert(m_held.end(), samples.begin(), samples.end());
}

void FakeAudioCapture::fail(const QString& message)
{
    if (m_running && m_failure)
        m_failure(message);
}
