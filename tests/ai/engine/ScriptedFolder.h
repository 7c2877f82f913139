#pragma once

#include <memory>

#include <QTemporaryDir>

#include "ai/engine/ModelContainer.h"
#include "ai/tokenizer/PreTrainedTokenizer.h"
#include "ai/tokenizer/QBRobotsTokenizer.h"
#include "ai/tokenizer/TokenizerLoader.h"
#include "testing/model/ModelWriter.h"
#include "testing/model/ScriptedModel.h"

// A small model folder (random weights, the test tokenizer with or without its
// chat template) and containers that pair its tokenizer with a scripted model.
struct ScriptedFolder
{
    explicit ScriptedFolder(bool chatTemplate = true)
    {
        ModelWriter::Options options = ModelWriter::tinyText();
        options.chatTemplate = chatTemplate;
        // Room for a prompt and a whole answer.
        options.configuration.text.maxPositionEmbeddings = 2048;
        written = ModelWriter::write(folder.path(), options);
        tokenizer = TokenizerLoader::load(folder.path());
    }

    QString path() const { return folder.path(); }

    std::vector<int32_t> encode(const QString& text) const
    {
        const QList<int> ids = tokenizer->encode(text, false);
        return {ids.begin(), ids.end()};
    }
    int32_t id(const QString& token) const { return *tokenizer->convertTokenToId(token); }

    // A container answering every prompt with `script`.
    std::shared_ptr<ModelContainer> container(std::vector<int32_t> script,
                                              std::shared_ptr<ScriptedModel>* model = nullptr) const
    {
        auto scripted = std::make_shared<ScriptedModel>(tokenizer->vocabularySize(), std::move(script));
        if (model)
            *model = scripted;
        ModelContainer::Configuration configuration;
        configuration.folder = folder.path();
        return std::make_shared<ModelContainer>(configuration, scripted,
                                                std::make_shared<QBRobotsTokenizer>(tokenizer));
    }

    QTemporaryDir folder;
    bool written = false;
    std::shared_ptr<PreTrainedTokenizer> tokenizer;
};

inline std::vector<int32_t> operator+(std::vector<int32_t> a, const std::vector<int32_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
