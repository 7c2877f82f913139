/*
 * Passes each call on to the encoder that the media module's backend makes, and stands in for it
 * when there is none: start(), append() and finish() then return false, and framesWritten() gives
 * 0.
 */
#include "platform/AacFileWriter.h"

#include "platform/MediaBackend.h"
#include "platform/MediaModule.h"

AacFileWriter::AacFileWriter(QString path) : AacFileWriter(std::move(path), Settings())
{
}

AacFileWriter::AacFileWriter(QString path, Settings settings) : m_path(std::move(path))
{
    QString error;
    // The reason is kept in m_error, but errorText() gives it out only once start() has failed.
    if (MediaBackend* backend = MediaModule::backend(&error))
        m_encoder = backend->makeAacEncoder(m_path, settings);
    else
        m_error = QStringLiteral("Audio cannot be recorded: %1").arg(error);
}

AacFileWriter::~AacFileWriter() = default;

AacFileWriter::Status AacFileWriter::status() const
{
    return m_encoder ? m_encoder->status() : m_status;
}

QString AacFileWriter::errorText() const
{
    return m_encoder ? m_encoder->errorText() : (m_status == Status::Failed ? m_error : QString());
}

bool AacFileWriter::start()
{
    if (m_encoder)
        return m_encoder->start();
    // Without an encoder, the first start() moves the status from Unknown to Failed, as a failing
    // encoder would report it.
    if (m_status == Status::Unknown)
        m_status = Status::Failed;
    return false;
}

bool AacFileWriter::append(const float* samples, qsizetype frames)
{
    return m_encoder && m_encoder->append(samples, frames);
}

bool AacFileWriter::finish()
{
    return m_encoder && m_encoder->finish();
}

void AacFileWriter::cancel()
{
    if (m_encoder)
        m_encoder->cancel();
}

qint64 AacFileWriter::framesWritten() const
{
    return m_encoder ? m_encoder->framesWritten() : 0;
}
