#pragma once

#include <QObject>

#include "platform/AudioCapture.h"

class FakeAudioInput;

// A capture of FakeAudioInput: it lives on the thread that made it, and the
// samples the test feeds are delivered there.
class FakeAudioCapture : public QObject, public AudioCapture
{
    Q_OBJECT

public:
    explicit FakeAudioCapture(FakeAudioInput* input);
    ~FakeAudioCapture() override;

    bool start(const QByteArray& deviceID, Buffer buffer, Failure failure, QString* error) override;
    bool setDevice(const QByteArray& deviceID, QString* error) override;
    void flush() override;
    void stop() override;

    // Called on the capture's thread.
    void deliver(const std::vector<float>& samples);
    void hold(const std::vector<float>& samples);
    void fail(const QString& message);
    bool isRunning() const { return m_running; }
    QByteArray device() const { return m_device; }

private:
    FakeAudioInput* m_input;
    Buffer m_buffer;
    Failure m_failure;
    QByteArray m_device;
    bool m_running = false;
    qint64 m_delivered = 0;
    // Heard, but kept until flush().
    std::vector<float> m_held;
};
