#pragma once

#include <memory>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>
#include <QPointer>

#include "platform/AudioCapture.h"

class QAudioSource;
class QIODevice;
class PcmConverter;

// A capture through Qt Multimedia's audio source, on the thread that starts it.
// Devices that cannot give mono float at 44,100 Hz are converted with
// libswresample.
class QtAudioCapture : public QObject, public AudioCapture
{
    Q_OBJECT

public:
    QtAudioCapture();
    ~QtAudioCapture() override;

    bool start(const QByteArray& deviceID, Buffer buffer, Failure failure, QString* error) override;
    bool setDevice(const QByteArray& deviceID, QString* error) override;
    void flush() override;
    void stop() override;

private:
    struct Source;
    std::unique_ptr<Source> open(const QByteArray& deviceID, QString* error);
    void install(std::unique_ptr<Source> source);
    void read();

    Buffer m_buffer;
    Failure m_failure;
    std::unique_ptr<Source> m_source;
    qint64 m_delivered = 0;
    // The bytes of a sample cut off at the end of the last read.
    QByteArray m_remainder;
};
