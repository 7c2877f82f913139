/*
 * Plays the part of the sound system for tests: it lists made-up devices and passes sound from the
 * test's thread to the captures. makeCapture() gives a capture that registers itself through
 * attach(), and feed(), hold() and interrupt() then queue a call to every registered capture,
 * which drops it if it isn't running by then. One mutex guards the device list, the open failure
 * and the capture list. Captures keep a plain pointer to this object, so it must outlive them.
 */
#include "testing/FakeAudioInput.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QMetaObject>

#include "testing/FakeAudioCapture.h"

FakeAudioInput::FakeAudioInput()
    : m_devices({{QByteArrayLiteral("fake-microphone"), QStringLiteral("Test Microphone")}}),
      m_defaultID(QByteArrayLiteral("fake-microphone"))
{
}

FakeAudioInput::~FakeAudioInput() = default;

QList<AudioInput::Device> FakeAudioInput::devices()
{
    std::lock_guard lock(m_mutex);
    return m_devices;
}

QByteArray FakeAudioInput::defaultDeviceID()
{
    std::lock_guard lock(m_mutex);
    return m_defaultID;
}

std::unique_ptr<AudioCapture> FakeAudioInput::makeCapture()
{
    return std::make_unique<FakeAudioCapture>(this);
}

void FakeAudioInput::setDevices(const QList<Device>& devices, const QByteArray& defaultID)
{
    std::lock_guard lock(m_mutex);
    m_devices = devices;
    m_defaultID = defaultID;
}

void FakeAudioInput::failOpening(const QString& error)
{
    std::lock_guard lock(m_mutex);
    m_failOpening = true;
    m_openError = error;
}

bool FakeAudioInput::isCapturing() const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_captures.cbegin(), m_captures.cend(),
                       [](const FakeAudioCapture* capture) { return capture->isRunning(); });
}

QByteArray FakeAudioInput::capturingDevice() const
{
    std::lock_guard lock(m_mutex);
    for (const FakeAudioCapture* capture : m_captures) {
        // With several captures running, the one attached first is reported; with none, the ID is
        // empty.
        if (capture->isRunning())
            return capture->device();
    }
    return {};
}

void FakeAudioInput::feed(const std::vector<float>& samples, int bufferSize)
{
    std::lock_guard lock(m_mutex);
    for (FakeAudioCapture* capture : m_captures) {
        // `bufferSize` must be above zero, since the loop advances by it. 10000 samples in buffers
        // of 4410 go out as 4410, 4410 and 1180.
        for (size_t at = 0; at < samples.size(); at += size_t(bufferSize)) {
            const size_t end = std::min(samples.size(), at + size_t(bufferSize));
            std::vector<float> buffer(samples.begin() + qsizetype(at), samples.begin() + qsizetype(end));
            // Queued even when the capture lives on the calling thread: a direct call would run
            // its callback with the mutex held, and a callback that calls stop() would deadlock.
            // The buffer is copied into the call because it outlives this loop.
            QMetaObject::invokeMethod(capture, [capture, buffer] { capture->deliver(buffer); }, Qt::QueuedConnection);
        }
    }
}

void FakeAudioInput::hold(const std::vector<float>& samples)
{
    std::lock_guard lock(m_mutex);
    for (FakeAudioCapture* capture : m_captures)
        QMetaObject::invokeMethod(capture, [capture, samples] { capture->hold(samples); }, Qt::QueuedConnection);
}

std::vector<float> FakeAudioInput::tone(double seconds, double hz, float amplitude)
{
    // A fraction of a sample is cut off. The phase starts at zero in each call, so two tones fed
    // in a row may not join smoothly.
    const auto count = size_t(seconds * AudioCapture::kSampleRate);
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = amplitude * float(std::sin(2 * std::numbers::pi * hz * double(i) / AudioCapture::kSampleRate));
    return samples;
}

void FakeAudioInput::interrupt(const QString& message)
{
    std::lock_guard lock(m_mutex);
    for (FakeAudioCapture* capture : m_captures)
        QMetaObject::invokeMethod(capture, [capture, message] { capture->fail(message); }, Qt::QueuedConnection);
}

void FakeAudioInput::attach(FakeAudioCapture* capture)
{
    std::lock_guard lock(m_mutex);
    m_captures.push_back(capture);
}

void FakeAudioInput::detach(FakeAudioCapture* capture)
{
    std::lock_guard lock(m_mutex);
    std::erase(m_captures, capture);
}
