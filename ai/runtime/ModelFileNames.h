#pragma once

#include <QString>
#include <QStringList>

// The files of a model folder the runtime reads.
namespace ModelFileNames {

inline QString configuration()
{
    return QStringLiteral("config.json");
}

// The weights, in three shards with no index file.
inline QStringList weightShards()
{
    return {QStringLiteral("model-00001-of-00003.safetensors"), QStringLiteral("model-00002-of-00003.safetensors"),
            QStringLiteral("model-00003-of-00003.safetensors")};
}

inline QString tokenizer()
{
    return QStringLiteral("tokenizer.json");
}

inline QString tokenizerConfiguration()
{
    return QStringLiteral("tokenizer_config.json");
}

// Optional: the end-of-sequence token ids.
inline QString generationConfiguration()
{
    return QStringLiteral("generation_config.json");
}

} // namespace ModelFileNames
