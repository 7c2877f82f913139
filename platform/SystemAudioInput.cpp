#include "platform/AudioInput.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include "platform/QtAudioCapture.h"

QList<AudioInput::Device> SystemAudioInput::devices()
{
    QList<Device> devices;
    for (const QAudioDevice& device : QMediaDevices::audioInputs())
        devices.append({device.id(), device.description()});
    return devices;
}

QByteArray SystemAudioInput::defaultDeviceID()
{
    return QMediaDevices::defaultAudioInput().id();
}

std::unique_ptr<AudioCapture> SystemAudioInput::makeCapture()
{
    return std::make_unique<QtAudioCapture>();
}
