#include "platform/AudioInput.h"

#include "platform/MediaBackend.h"
#include "platform/MediaModule.h"

// Qt Multimedia is in the media module: without it, the machine has no microphones.

QList<AudioInput::Device> SystemAudioInput::devices()
{
    MediaBackend* backend = MediaModule::backend();
    return backend ? backend->audioInputs() : QList<Device>();
}

QByteArray SystemAudioInput::defaultDeviceID()
{
    MediaBackend* backend = MediaModule::backend();
    return backend ? backend->defaultAudioInputID() : QByteArray();
}

std::unique_ptr<AudioCapture> SystemAudioInput::makeCapture()
{
    MediaBackend* backend = MediaModule::backend();
    return backend ? backend->makeAudioCapture() : nullptr;
}
