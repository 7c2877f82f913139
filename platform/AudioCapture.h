#pragma once

#include <functional>

#include <QByteArray>
#include <QString>

// One recording from a microphone: mono float samples at 44,100 Hz, delivered
// on the thread that started it, which must run an event loop (a SerialQueue).
// Every call is made on that thread.
class AudioCapture
{
public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kChannels = 1;

    // `samples` holds `count` samples; `timestampUs` is the first one's time since
    // the capture started, in microseconds.
    using Buffer = std::function<void(const float* samples, qsizetype count, qint64 timestampUs)>;
    // The device stopped delivering (unplugged, taken away).
    using Failure = std::function<void(const QString& message)>;

    virtual ~AudioCapture() = default;

    // Starts delivering from the device; false with `error` when it cannot be opened.
    virtual bool start(const QByteArray& deviceID, Buffer buffer, Failure failure, QString* error) = 0;
    // Moves to another device; false with `error` (the old one keeps recording)
    // when it cannot be opened.
    virtual bool setDevice(const QByteArray& deviceID, QString* error) = 0;
    // Delivers, before it returns, what the device has heard but not handed over
    // yet: a sound system may hold a second or more.
    virtual void flush() = 0;
    // No buffer is delivered after it returns.
    virtual void stop() = 0;
};
