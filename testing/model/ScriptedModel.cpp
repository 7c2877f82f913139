/*
 * Plays a fixed list of tokens back as logits, so that tests get a known answer whatever the
 * prompt says. Each sequence keeps its own length and step, while the prompts and images it first
 * reads go into lists on the model, guarded by the model's mutex. The first read of a sequence is
 * taken as the prompt, and each later one moves the script on by a step.
 */
#include "testing/model/ScriptedModel.h"

#include <algorithm>

class ScriptedModel::Sequence final : public LanguageModelSequence
{
public:
    Sequence(const ScriptedModel& model, int64_t capacity) : m_model(model), m_capacity(capacity) {}

    int64_t length() const override { return m_length; }

    bool readWithImages(const int32_t* tokens, int64_t count, const std::vector<ImageSpan>& images, float* logits,
                        QString* error) override
    {
        if (!images.empty() && !m_model.m_imageTokens)
            return LanguageModelSequence::readWithImages(tokens, count, images, logits, error);
        // Checked before read(), which raises the length. The lock ends with this block because
        // read() takes the same mutex, which is not recursive.
        if (m_length == 0) {
            const std::lock_guard lock(m_model.m_mutex);
            m_model.m_promptImages.push_back(images);
        }
        return read(tokens, count, logits, error);
    }

    bool read(const int32_t* tokens, int64_t count, float* logits, QString* error) override
    {
        // Refused before any state changes, so the sequence stays as it was.
        if (m_length + count > m_capacity) {
            if (error)
                *error = QStringLiteral("the scripted sequence is full");
            return false;
        }
        if (m_length == 0) {
            const std::lock_guard lock(m_model.m_mutex);
            m_model.m_prompts.emplace_back(tokens, tokens + count);
        } else {
            // One call is one step, however many tokens it brings.
            ++m_step;
        }
        m_length += count;
        const std::vector<int32_t>& script = m_model.m_script;
        // With the script {5, 7} the reads favour 5, 7, 7 and so on: the index stops at the last
        // entry.
        const int32_t next = script[size_t(std::min<int64_t>(m_step, int64_t(script.size()) - 1))];
        std::fill(logits, logits + m_model.m_vocabulary, -20.0f);
        logits[next] = 20.0f;
        return true;
    }

private:
    const ScriptedModel& m_model;
    int64_t m_capacity;
    int64_t m_length = 0;
    int64_t m_step = 0;
};

ScriptedModel::ScriptedModel(int64_t vocabularySize, std::vector<int32_t> script)
    : m_vocabulary(vocabularySize)
    , m_script(std::move(script))
{
    // Keeps the last index in read() from becoming -1.
    if (m_script.empty())
        m_script.push_back(0);
}

std::vector<std::vector<int32_t>> ScriptedModel::prompts() const
{
    const std::lock_guard lock(m_mutex);
    return m_prompts;
}

std::vector<std::vector<ImageSpan>> ScriptedModel::promptImages() const
{
    const std::lock_guard lock(m_mutex);
    return m_promptImages;
}

bool ScriptedModel::embedImage(const std::vector<float>& pixels, std::vector<float>* embeddings, QString* error) const
{
    if (!m_imageTokens)
        return LanguageModel::embedImage(pixels, embeddings, error);
    const int64_t side = m_imageTokens->side;
    // With 3 channels and a side of 4, exactly 48 floats are expected.
    if (int64_t(pixels.size()) != m_imageTokens->channels * side * side) {
        if (error)
            *error = QStringLiteral("the image is not %1 × %1 pixels").arg(side);
        return false;
    }
    embeddings->assign(size_t(m_imageTokens->count), 0.0f);
    return true;
}

std::unique_ptr<LanguageModelSequence> ScriptedModel::startSequence(int64_t capacity) const
{
    // The sequence holds a reference to this model, which must outlive it.
    return std::make_unique<Sequence>(*this, capacity);
}
