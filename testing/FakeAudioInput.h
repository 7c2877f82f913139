#pragma once

#include <mutex>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

#include "platform/AudioInput.h"

class FakeAudioCapture;

// The microphones a test has, and the sound they hear: nothing arrives until
// the test feeds samples. Buffers reach the capture on its own thread, as a
// sound system's would.
class FakeAudioInput : public AudioInput
{
public:
    FakeAudioInput();
    ~FakeAudioInput() override;

    QList<Device> devices() override;
    QByteArray defaultDeviceID() override;
    std::unique_ptr<AudioCapture> makeCapture() override;

    void setDevices(const QList<Device>& devices, const QByteArray& defaultID);
    // Opening a device fails with `error` from now on (an empty text: without one).
    void failOpening(const QString& error);

    // Whether a capture is started and delivering.
    bool isCapturing() const;
    // The device the running capture records from.
    QByteArray capturingDevice() const;
    // Delivers samples to the running capture, in buffers of `bufferSize`.
    void feed(const std::vector<float>& samples, int bufferSize = 4410);
    // Samples the running capture has heard but hands over only when flushed.
    void hold(const std::vector<float>& samples);
    // `seconds` of a sine tone at `hz` and the given amplitude.
    static std::vector<float> tone(double seconds, double hz, float amplitude = 0.5f);
    // The running capture's device goes away.
    void interrupt(const QString& message);

private:
    friend class FakeAudioCapture;
    void attach(FakeAudioCapture* capture);
    void detach(FakeAudioCapture* capture);

    mutable std::mutex m_mutex;
    QList<Device> m_devices;
    QByteArray m_defaultID;
    bool m_failOpening = false;
    QString m_openError;
    std::vector<FakeAudioCapture*> m_captures;
};
