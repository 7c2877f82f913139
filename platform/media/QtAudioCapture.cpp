/*
 * Records a microphone as mono float blocks, each handed to the buffer callback with a timestamp
 * in microseconds. open() builds a running Source without touching the current one, install()
 * makes it current and connects its signals, and read() then takes what the device has on
 * readyRead, through a PcmConverter where the device needs one. m_delivered counts the samples
 * handed on since start() and is the clock for the timestamps. stop() drops the source together
 * with both callbacks.
 */
#include "platform/media/QtAudioCapture.h"

#include <cstring>
#include <optional>
#include <vector>

#include <QAudioSource>
#include <QMediaDevices>

#include "platform/media/PcmConverter.h"

struct QtAudioCapture::Source
{
    std::unique_ptr<QAudioSource> audio;
    QPointer<QIODevice> io;
    // Null when the device gives mono float at 44,100 Hz itself.
    std::unique_ptr<PcmConverter> converter;

    // Stops the audio source while the device and the converter still exist, since members go only
    // after this body has run.
    ~Source()
    {
        if (audio)
            audio->stop();
    }
};

namespace {

QAudioFormat captureFormat()
{
    QAudioFormat format;
    format.setSampleRate(AudioCapture::kSampleRate);
    format.setChannelCount(AudioCapture::kChannels);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

std::optional<PcmConverter::SampleFormat> converterFormat(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return PcmConverter::SampleFormat::UInt8;
    case QAudioFormat::Int16:
        return PcmConverter::SampleFormat::Int16;
    case QAudioFormat::Int32:
        return PcmConverter::SampleFormat::Int32;
    case QAudioFormat::Float:
        return PcmConverter::SampleFormat::Float;
    default:
        return std::nullopt;
    }
}

} // namespace

QtAudioCapture::QtAudioCapture() = default;

QtAudioCapture::~QtAudioCapture()
{
    stop();
}

std::unique_ptr<QtAudioCapture::Source> QtAudioCapture::open(const QByteArray& deviceID, QString* error)
{
    // Stays null, as a default constructed QAudioDevice is, when no input has the wanted ID.
    QAudioDevice device;
    for (const QAudioDevice& input : QMediaDevices::audioInputs()) {
        if (input.id() == deviceID)
            device = input;
    }
    if (device.isNull()) {
        *error = QStringLiteral("The microphone is no longer connected.");
        return nullptr;
    }
    auto source = std::make_unique<Source>();
    QAudioFormat format = captureFormat();
    if (!device.isFormatSupported(format)) {
        format = device.preferredFormat();
        const auto sampleFormat = converterFormat(format.sampleFormat());
        if (!sampleFormat) {
            *error = QStringLiteral("The microphone's audio format is not supported.");
            return nullptr;
        }
        source->converter = std::make_unique<PcmConverter>(*sampleFormat, format.sampleRate(),
                                                           format.channelCount(), kSampleRate);
        if (!source->converter->isValid()) {
            *error = source->converter->errorText();
            return nullptr;
        }
    }
    source->audio = std::make_unique<QAudioSource>(device, format);
    source->io = source->audio->start();
    if (!source->io) {
        *error = QString();
        return nullptr;
    }
    return source;
}

void QtAudioCapture::install(std::unique_ptr<Source> source)
{
    m_source = std::move(source);
    connect(m_source->io, &QIODevice::readyRead, this, &QtAudioCapture::read);
    QAudioSource* audio = m_source->audio.get();
    connect(audio, &QAudioSource::stateChanged, this, [this, audio](QAudio::State state) {
        // Stopping an old source can report a state change too. By then m_source is null or
        // already holds its successor, so this check keeps a planned stop from being reported as a
        // failure.
        if (!m_source || m_source->audio.get() != audio)
            return;
        if (state == QAudio::StoppedState && audio->error() != QAudio::NoError && m_failure)
            m_failure(QStringLiteral("The microphone stopped recording."));
    });
}

bool QtAudioCapture::start(const QByteArray& deviceID, Buffer buffer, Failure failure, QString* error)
{
    // Clears the old callbacks as well, so a failed open() leaves the capture stopped.
    stop();
    std::unique_ptr<Source> source = open(deviceID, error);
    if (!source)
        return false;
    m_buffer = std::move(buffer);
    m_failure = std::move(failure);
    m_delivered = 0;
    m_remainder.clear();
    install(std::move(source));
    return true;
}

bool QtAudioCapture::setDevice(const QByteArray& deviceID, QString* error)
{
    if (!m_source)
        return false;
    // Opened before the old source is given up, so a device that fails leaves the present
    // recording running.
    std::unique_ptr<Source> source = open(deviceID, error);
    if (!source)
        return false;
    // Takes what the old device still holds through its own converter. Cut-off bytes left over are
    // then dropped, as they would corrupt the new device's first sample; m_delivered goes on, so
    // timestamps continue across the change.
    read();
    m_remainder.clear();
    install(std::move(source));
    return true;
}

void QtAudioCapture::flush()
{
    if (!m_source)
        return;
    // The sound server hands the source its input in blocks of up to two
    // seconds, and only pausing the stream makes it give up the block it fills.
    m_source->audio->suspend();
    read();
}

void QtAudioCapture::stop()
{
    m_source.reset();
    m_buffer = {};
    m_failure = {};
}

void QtAudioCapture::read()
{
    if (!m_source || !m_source->io)
        return;
    const QByteArray bytes = m_source->io->readAll();
    if (bytes.isEmpty() || !m_buffer)
        return;
    // Taken before m_delivered grows, so it marks the block's first sample: after 22,050 samples
    // at 44,100 Hz it is 500,000 microseconds. Multiplying first keeps the integer division from
    // losing the fraction.
    const qint64 timestamp = m_delivered * 1000000 / kSampleRate;
    if (m_source->converter) {
        const std::vector<float>& samples = m_source->converter->convert(bytes);
        if (samples.empty())
            return;
        m_delivered += qint64(samples.size());
        m_buffer(samples.data(), qsizetype(samples.size()), timestamp);
        return;
    }
    // Reads need not end on a whole sample: the rest waits for the next one.
    m_remainder.append(bytes);
    // 10 bytes hold 2 floats of 4 bytes, and the last 2 bytes stay in m_remainder.
    const qsizetype count = m_remainder.size() / qsizetype(sizeof(float));
    if (count == 0)
        return;
    // Copied because the byte array need not be aligned for floats.
    std::vector<float> samples(static_cast<size_t>(count));
    std::memcpy(samples.data(), m_remainder.constData(), size_t(count) * sizeof(float));
    m_remainder.remove(0, count * qsizetype(sizeof(float)));
    m_delivered += count;
    m_buffer(samples.data(), count, timestamp);
}
