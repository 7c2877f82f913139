#pragma once

#include <memory>

#include <QByteArray>
#include <QList>
#include <QString>

#include "platform/AudioCapture.h"
#include "platform/Replaceable.h"

class SystemAudioInput;

// The microphones of the machine. Production asks the desktop's sound system;
// tests install a source they feed by hand. Linux has no per-program
// permission for the microphone: access counts as granted.
class AudioInput : public Replaceable<AudioInput, SystemAudioInput>
{
public:
    struct Device
    {
        QByteArray id;
        QString name;
    };

    virtual ~AudioInput() = default;

    // In the sound system's order. Main thread.
    virtual QList<Device> devices() = 0;
    // The desktop's default input; empty when there is none.
    virtual QByteArray defaultDeviceID() = 0;
    // A new capture, not started.
    virtual std::unique_ptr<AudioCapture> makeCapture() = 0;
};

// The sound system's inputs, through Qt Multimedia.
class SystemAudioInput : public AudioInput
{
public:
    QList<Device> devices() override;
    QByteArray defaultDeviceID() override;
    std::unique_ptr<AudioCapture> makeCapture() override;
};
