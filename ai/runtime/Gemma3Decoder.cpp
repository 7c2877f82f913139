/*
 * Runs a Gemma 3 language model on the processor: create takes sizes and weights from the model's
 * files, and read feeds tokens through the layers and writes logits for the last of them. read
 * checks the whole request and cuts it into steps; each step embeds its tokens, passes them
 * through attention and feed-forward in every layer, and adds their keys and values to the
 * sequence's cache. The decoder does not change after create. Working buffers, cache and length
 * belong to the Gemma3Sequence, so one sequence must not be read by two threads at once.
 */
#include "ai/runtime/Gemma3Decoder.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ai/compute/ComputeKernels.h"
#include "ai/compute/ComputePool.h"
#include "ai/compute/MatrixProduct.h"
#include "ai/runtime/Gemma3Sequence.h"
#include "ai/runtime/Gemma3Vision.h"
#include "ai/runtime/NamedWeights.h"
#include "ai/runtime/ModelWeights.h"

namespace {

// One frequency per pair of head values, falling from 1 as i grows. With base 10000 and headDim 4
// they are 1 and 0.01; a scaling of 8 divides both by 8, which has the effect of dividing the
// positions by 8.
std::vector<double> rotaryFrequencies(double base, int64_t headDim, double scaling)
{
    std::vector<double> frequencies(size_t(headDim / 2));
    for (int64_t i = 0; i < headDim / 2; ++i)
        frequencies[size_t(i)] = 1.0 / std::pow(base, double(2 * i) / double(headDim)) / scaling;
    return frequencies;
}

// Rotates the pairs (x[i], x[i + half]) by the angles whose cosines and sines are given.
void rotate(float* x, const float* cosines, const float* sines, int64_t half)
{
    for (int64_t i = 0; i < half; ++i) {
        // Both values are taken before either is written, since the second result needs the old
        // x[i].
        const float a = x[i];
        const float b = x[i + half];
        x[i] = a * cosines[i] - b * sines[i];
        x[i + half] = b * cosines[i] + a * sines[i];
    }
}

// Squeezes values smoothly into the range from −cap to cap: small ones hardly change, while with a
// cap of 30 a value of 30 becomes about 22.8. The cap must not be zero; the callers test for that.
void softCap(float* x, int64_t count, float cap)
{
    for (int64_t i = 0; i < count; ++i)
        x[i] = cap * std::tanh(x[i] / cap);
}

} // namespace

// Returns null with the reason in `error` if the model cannot be used. A pool or kernels given in
// the options are kept as plain pointers and must outlive the decoder.
std::unique_ptr<Gemma3Decoder> Gemma3Decoder::create(std::shared_ptr<const ModelWeights> weights,
                                                     const Options& options, QString* error)
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return nullptr;
    };
    const ModelConfiguration& configuration = weights->configuration();
    const TextConfiguration& text = configuration.text;
    // feedForward splits its rows at multiples of 8, and the rotation needs an even headDim to
    // form pairs.
    if (text.hiddenSize % 8 || text.intermediateSize % 8 || (text.numAttentionHeads * text.headDim) % 8
        || text.headDim % 2)
        return fail(QStringLiteral("the decoder's widths must be multiples of 8"));

    std::unique_ptr<Gemma3Decoder> decoder(new Gemma3Decoder);
    decoder->m_pool = options.pool ? options.pool : &ComputePool::shared();
    decoder->m_kernels = options.kernels ? options.kernels : &ComputeKernels::best();
    // At least one token a step, or the loop in read would not advance.
    decoder->m_step = std::max<int64_t>(1, options.prefillStep);
    decoder->m_hidden = text.hiddenSize;
    decoder->m_intermediate = text.intermediateSize;
    decoder->m_heads = text.numAttentionHeads;
    decoder->m_keyValueHeads = text.numKeyValueHeads;
    decoder->m_headDim = text.headDim;
    decoder->m_vocabulary = text.vocabSize;
    decoder->m_context = text.maxPositionEmbeddings;
    decoder->m_window = text.slidingWindow;
    decoder->m_epsilon = float(text.rmsNormEps);
    // Token embeddings are multiplied by the root of the hidden size: 32 for a size of 1024.
    decoder->m_embeddingScale = float(std::sqrt(double(text.hiddenSize)));
    // Multiplied into the queries once, so that each score comes out scaled; a scalar of 256 gives
    // 1/16.
    decoder->m_queryScale = float(1.0 / std::sqrt(text.queryPreAttnScalar));
    // Zero stands for no cap, here and for the final logits.
    decoder->m_attentionCap = float(text.attnLogitSoftcapping.value_or(0));
    decoder->m_finalCap = float(text.finalLogitSoftcapping.value_or(0));
    decoder->m_localFrequencies = rotaryFrequencies(text.ropeLocalBaseFreq, text.headDim, 1.0);
    // Scaling applies to the global frequencies and only for the type "linear"; any other type
    // leaves them unscaled.
    decoder->m_globalFrequencies =
        rotaryFrequencies(text.ropeTheta, text.headDim,
                          text.ropeScalingType == QLatin1String("linear") ? text.ropeScalingFactor : 1.0);

    // A model with vision nests the language model's tensors one level deeper.
    const std::string model = configuration.vision ? "language_model.model." : "model.";
    const NamedWeights named(*weights, model);
    decoder->m_embedding = named.matrix("embed_tokens.weight");
    const std::string head = configuration.vision ? "language_model.lm_head.weight" : "lm_head.weight";
    // Tied models project back to the vocabulary with the embedding matrix itself. A separate head
    // lies outside the "model." prefix, hence the lookup by its full name.
    decoder->m_head = text.tieWordEmbeddings ? decoder->m_embedding : NamedWeights(*weights, {}).matrix(head);
    decoder->m_finalNorm = named.normFactors("norm.weight");
    for (int64_t i = 0; i < text.numHiddenLayers; ++i) {
        const NamedWeights in(*weights, model + "layers." + std::to_string(i) + ".");
        Layer layer;
        layer.q = in.matrix("self_attn.q_proj.weight");
        layer.k = in.matrix("self_attn.k_proj.weight");
        layer.v = in.matrix("self_attn.v_proj.weight");
        layer.o = in.matrix("self_attn.o_proj.weight");
        layer.gate = in.matrix("mlp.gate_proj.weight");
        layer.up = in.matrix("mlp.up_proj.weight");
        layer.down = in.matrix("mlp.down_proj.weight");
        layer.inputNorm = in.normFactors("input_layernorm.weight");
        layer.postAttentionNorm = in.normFactors("post_attention_layernorm.weight");
        layer.preFeedForwardNorm = in.normFactors("pre_feedforward_layernorm.weight");
        layer.postFeedForwardNorm = in.normFactors("post_feedforward_layernorm.weight");
        layer.queryNorm = in.normFactors("self_attn.q_norm.weight");
        layer.keyNorm = in.normFactors("self_attn.k_norm.weight");
        // layerTypes needs an entry for each layer; the index is not checked here.
        layer.sliding = text.layerTypes[size_t(i)] == TextConfiguration::Attention::Sliding;
        decoder->m_layers.push_back(std::move(layer));
    }
    if (configuration.vision) {
        decoder->m_vision = Gemma3Vision::create(weights, decoder->m_pool, decoder->m_kernels, error);
        if (!decoder->m_vision)
            return nullptr;
        // An image's tokens attend to one another in both directions, so their keys must all be
        // written within a single step.
        if (decoder->m_vision->tokens() > decoder->m_step)
            return fail(QStringLiteral("an image's %1 tokens do not fit in a step of %2")
                            .arg(decoder->m_vision->tokens())
                            .arg(decoder->m_step));
        decoder->m_imageTokens.begin = int32_t(configuration.boiTokenIndex);
        decoder->m_imageTokens.image = int32_t(configuration.imageTokenIndex);
        decoder->m_imageTokens.end = int32_t(configuration.eoiTokenIndex);
        decoder->m_imageTokens.count = decoder->m_vision->tokens();
        decoder->m_imageTokens.side = decoder->m_vision->imageSize();
        decoder->m_imageTokens.channels = decoder->m_vision->channels();
    }
    // Moved last, because the lookups above and the vision part still use the pointer.
    decoder->m_weights = std::move(weights);
    return decoder;
}

Gemma3Decoder::~Gemma3Decoder() = default;

int64_t Gemma3Decoder::vocabularySize() const
{
    return m_vocabulary;
}

int64_t Gemma3Decoder::contextLength() const
{
    return m_context;
}

std::optional<LanguageModel::ImageTokens> Gemma3Decoder::imageTokens() const
{
    if (!m_vision)
        return std::nullopt;
    return m_imageTokens;
}

bool Gemma3Decoder::embedImage(const std::vector<float>& pixels, std::vector<float>* embeddings,
                               QString* error) const
{
    // Without vision the side is 0 and the first half of the test below refuses the call.
    const int64_t side = m_vision ? m_vision->imageSize() : 0;
    if (!m_vision || int64_t(pixels.size()) != m_vision->channels() * side * side) {
        if (error)
            *error = m_vision ? QStringLiteral("the image is not %1 × %1 pixels").arg(side)
                              : QStringLiteral("the model reads no images");
        return false;
    }
    // One row of the hidden width per image token, the layout that step copies into its input.
    embeddings->resize(size_t(m_vision->tokens() * m_hidden));
    m_vision->encode(pixels.data(), embeddings->data());
    return true;
}

std::vector<int64_t> Gemma3Decoder::cacheSlots(int64_t capacity) const
{
    // A step's tokens are all written before any reads back, so a sliding layer
    // needs the window plus a step.
    std::vector<int64_t> slotCounts;
    // With a window of 512, a step of 128 and a capacity of 4096, a sliding layer gets 639 slots
    // and a global one 4096. The step's first token looks back 511 positions while 127 later ones
    // are already written: 512 + 127 = 639.
    for (const Layer& layer : m_layers)
        slotCounts.push_back(layer.sliding ? std::min(capacity, m_window + m_step - 1) : capacity);
    return slotCounts;
}

// An estimate of the memory a sequence of that many tokens takes: cache, step buffers, per-thread
// buffers and panels. It must follow any change to the buffers that step and attention use.
uint64_t Gemma3Decoder::sequenceBytes(int64_t tokens) const
{
    const int64_t step = std::min(tokens, m_step);
    const int64_t queries = m_heads * m_headDim;
    const int64_t keys = m_keyValueHeads * m_headDim;
    // In order: input, normed and projected rows; queries and attended values; keys and values;
    // gate and up; and four half-heads of rotary cosines and sines.
    const int64_t perToken = 3 * m_hidden + 2 * queries + 2 * keys + 2 * m_intermediate + 2 * m_headDim;
    // Each thread needs scratch for the kernels and a row of scores for each head in a group, as
    // long as the visible positions.
    const int64_t perThread = ComputeKernels::scratchFloats(std::max({m_hidden, m_intermediate, queries}))
                              + (m_heads / m_keyValueHeads) * tokens;
    return KeyValueCache::bytesFor(cacheSlots(tokens), keys) +
           uint64_t(step * perToken + m_pool->threadCount() * perThread + panelFloats(step)) * sizeof(float);
}

int64_t Gemma3Decoder::panelFloats(int64_t tokens) const
{
    // Below this count multiply takes the direct path and needs no panels.
    if (tokens < kPanelTokens)
        return 0;
    // The largest call of a step: the queries, keys and values; the gate and up
    // projections; the output head (the rest are no larger).
    const int64_t queries = m_heads * m_headDim;
    const int64_t keys = m_keyValueHeads * m_headDim;
    // Matrices multiplied in one call need their panels together, so these are added; separate
    // calls follow one another, so the largest is enough.
    const int64_t attention =
        MatrixProduct::panelFloats(queries, m_hidden) + 2 * MatrixProduct::panelFloats(keys, m_hidden);
    const int64_t feedForward = 2 * MatrixProduct::panelFloats(m_intermediate, m_hidden);
    // The last entry covers both projections back to the hidden size, the attention's output and
    // the feed-forward's down.
    const int64_t largest =
        std::max({attention, feedForward, MatrixProduct::panelFloats(m_vocabulary, m_hidden),
                  MatrixProduct::panelFloats(m_hidden, std::max(queries, m_intermediate))});
    return MatrixProduct::bufferFloats(tokens, largest, std::max({m_hidden, queries, m_intermediate}),
                                       m_pool->threadCount());
}

std::unique_ptr<LanguageModelSequence> Gemma3Decoder::startSequence(int64_t capacity) const
{
    return start(capacity);
}

std::unique_ptr<Gemma3Sequence> Gemma3Decoder::start(int64_t capacity) const
{
    return std::unique_ptr<Gemma3Sequence>(new Gemma3Sequence(*this, capacity));
}

// Reads `count` tokens after those already in the sequence and writes logits for the last
// `positions` of them, one vocabulary-wide row each. The checks all come before the first step, so
// a refused call leaves the sequence as it was.
bool Gemma3Decoder::read(Gemma3Sequence& sequence, const int32_t* tokens, int64_t count, int64_t positions,
                         float* logits, QString* error, const std::vector<ImageSpan>& images) const
{
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (count < 1 || positions < 1 || positions > count)
        return fail(QStringLiteral("nothing to read"));
    if (count > sequence.capacity() - sequence.length())
        return fail(QStringLiteral("%1 more tokens do not fit in a sequence of %2 with %3 read")
                        .arg(count)
                        .arg(sequence.capacity())
                        .arg(sequence.length()));
    if (!images.empty() && !m_vision)
        return fail(QStringLiteral("the model reads no images"));
    std::vector<ImageSpan> spans = images;
    // Sorted by start, so that comparing neighbours finds any overlap and the loop below meets the
    // images in order.
    std::sort(spans.begin(), spans.end(), [](const ImageSpan& a, const ImageSpan& b) { return a.start < b.start; });
    for (size_t i = 0; i < spans.size(); ++i) {
        // Images may touch but not overlap: with 256 tokens each, starts of 10 and 266 pass, 10
        // and 265 do not. m_vision is set here, since images without it were refused above.
        if (spans[i].count != m_vision->tokens() || !spans[i].embeddings || spans[i].start < 0
            || spans[i].start + spans[i].count > count || (i > 0 && spans[i - 1].start + spans[i - 1].count > spans[i].start))
            return fail(QStringLiteral("the images do not lie apart within the tokens read"));
    }
    const auto inImage = [&spans](int64_t i) {
        return std::any_of(spans.begin(), spans.end(),
                           [i](const ImageSpan& span) { return i >= span.start && i < span.start + span.count; });
    };
    for (int64_t i = 0; i < count; ++i) {
        // Tokens under an image are replaced by its embeddings and not looked up, so their ids may
        // be anything.
        if (inImage(i))
            continue;
        // The id selects a row of the embedding matrix; one outside the vocabulary would read
        // beyond it.
        if (tokens[i] < 0 || tokens[i] >= m_vocabulary)
            return fail(QStringLiteral("the token %1 is outside the model's vocabulary of %2")
                            .arg(tokens[i])
                            .arg(m_vocabulary));
    }
    const int64_t firstWanted = count - positions;
    for (int64_t start = 0; start < count;) {
        int64_t length = std::min(m_step, count - start);
        // A step ends before an image it would cut (an image fits in a step).
        std::vector<ImageSpan> here;
        for (const ImageSpan& span : spans) {
            if (span.start >= start + length || span.start + span.count <= start)
                continue;
            // With steps of 512 and an image of 256 tokens at 300, the first step ends at 300 and
            // the next begins with the image. The length cannot become 0, because an image at the
            // very start of a step fits in it.
            if (span.start + span.count > start + length) {
                length = span.start - start;
                break;
            }
            // Starts are made relative to the step. The embeddings are only pointed to and must
            // stay valid until read returns.
            here.push_back({span.start - start, span.count, span.embeddings});
        }
        // How many of this step's tokens need logits. For 10 tokens, 3 positions and steps of 4,
        // firstWanted is 7: the steps want 0, 1 and 2 tokens, and the last two write from rows 0
        // and 1 of `logits`.
        const int64_t wantedHere = std::max<int64_t>(0, start + length - std::max(start, firstWanted));
        float* out = wantedHere ? logits + (start + length - wantedHere - firstWanted) * m_vocabulary : nullptr;
        step(sequence, tokens + start, length, wantedHere, out, here);
        start += length;
    }
    return true;
}

// Computes the products for `tokens` rows of input. From kPanelTokens on, they go together to the
// sequence's MatrixProduct; below that, the kernels run on ranges of output rows.
void Gemma3Decoder::multiply(Gemma3Sequence& sequence, std::initializer_list<Product> products, int64_t tokens) const
{
    if (tokens >= kPanelTokens) {
        std::vector<MatrixProduct::Operand> operands;
        for (const Product& product : products)
            operands.push_back({product.w, product.x, product.w->columns, product.y, product.w->rows});
        sequence.m_product.multiply(operands, tokens);
        return;
    }
    // Tasks of whole groups of rows, several per thread so that a thread that is
    // held up elsewhere leaves its share to the others. A single thread takes
    // each product whole: every task costs something of its own (with
    // quantised weights, it rounds the activations again).
    struct Task
    {
        const Product* product;
        // The half-open range of the product's rows this task fills; ranges do not overlap, so
        // tasks write without locks.
        int64_t begin;
        int64_t end;
    };
    std::vector<Task> tasks;
    const int64_t target = m_pool->threadCount() == 1 ? 1 : int64_t(m_pool->threadCount()) * 8;
    for (const Product& product : products) {
        const int64_t rows = product.w->rows;
        // Rounded up to a multiple of 4, at least 16. With 4 threads the target is 32: 1024 rows
        // make 32 tasks of 32, while 100 rows make 7 tasks, the last of 4 rows.
        const int64_t chunk = std::max<int64_t>(16, ((rows + target - 1) / target + 3) / 4 * 4);
        for (int64_t begin = 0; begin < rows; begin += chunk)
            tasks.push_back({&product, begin, std::min(rows, begin + chunk)});
    }
    // The tasks refer to locals, so this relies on run returning only after the last one has
    // finished. Scratch is chosen by thread, not by task, which keeps concurrent tasks apart.
    m_pool->run(int64_t(tasks.size()), [&](int64_t index, int thread) {
        const Task& task = tasks[size_t(index)];
        const MatrixView& w = *task.product->w;
        m_kernels->multiply(w, task.product->x, w.columns, tokens, task.product->y, w.rows, task.begin, task.end,
                            sequence.m_scratch[size_t(thread)].data());
    });
}

// Computes the gate and up projections of the normed rows and combines them in m_gate, which step
// then feeds to the down projection.
void Gemma3Decoder::feedForward(Gemma3Sequence& sequence, const Layer& layer, int64_t tokens) const
{
    const int64_t rows = m_intermediate;
    if (tokens >= kPanelTokens) {
        multiply(sequence,
                 {{&layer.gate, sequence.m_normed.data(), sequence.m_gate.data()},
                  {&layer.up, sequence.m_normed.data(), sequence.m_up.data()}},
                 tokens);
        // The activation has to wait until both products are complete, so it gets a pass of its
        // own, one token per task.
        m_pool->run(tokens, [&](int64_t t, int) {
            m_kernels->gatedGelu(sequence.m_gate.data() + t * rows, sequence.m_up.data() + t * rows, rows);
        });
        return;
    }
    const int64_t target = m_pool->threadCount() == 1 ? 1 : int64_t(m_pool->threadCount()) * 8;
    // Multiples of 8, at least 16: with 4 threads, 2560 rows give 32 tasks of 80.
    const int64_t chunk = std::max<int64_t>(16, ((rows + target - 1) / target + 7) / 8 * 8);
    const int64_t tasks = (rows + chunk - 1) / chunk;
    m_pool->run(tasks, [&](int64_t index, int thread) {
        const int64_t begin = index * chunk;
        const int64_t end = std::min(rows, begin + chunk);
        float* scratch = sequence.m_scratch[size_t(thread)].data();
        // Each task computes the same rows of gate and up and activates them at once, so no second
        // pass over the pool is needed.
        m_kernels->multiply(layer.gate, sequence.m_normed.data(), m_hidden, tokens, sequence.m_gate.data(), rows,
                            begin, end, scratch);
        m_kernels->multiply(layer.up, sequence.m_normed.data(), m_hidden, tokens, sequence.m_up.data(), rows, begin,
                            end, scratch);
        for (int64_t t = 0; t < tokens; ++t)
            m_kernels->gatedGelu(sequence.m_gate.data() + t * rows + begin, sequence.m_up.data() + t * rows + begin,
                                 end - begin);
    });
}

// Fills m_attended for the step's tokens from the queries in m_q and the cached keys and values.
// The step's own keys and values must already be in the cache.
void Gemma3Decoder::attention(Gemma3Sequence& sequence, const Layer& layer, int64_t layerIndex, int64_t start,
                              int64_t count) const
{
    const int64_t* imageOf = sequence.m_imageBounds.data();
    const int64_t queries = m_heads * m_headDim;
    const int64_t keyWidth = m_keyValueHeads * m_headDim;
    // Heads per key/value head: 8 heads with 4 key/value heads make groups of 2.
    const int64_t group = m_heads / m_keyValueHeads;
    KeyValueCache& cache = sequence.m_cache;
    // A task is a token's heads that share keys and values, each key read once
    // for all of them; with too few of those to share out, a head each.
    const int64_t heads = count * m_keyValueHeads >= m_pool->threadCount() ? group : 1;
    // One token with 4 heads sharing 1 key/value head on 8 threads gives 4 tasks of one head; 16
    // such tokens give 16 tasks of 4 heads.
    const int64_t tasksPerToken = m_heads / heads;
    m_pool->run(count * tasksPerToken, [&](int64_t index, int thread) {
        const int64_t t = index / tasksPerToken;
        const int64_t firstHead = (index % tasksPerToken) * heads;
        const int64_t position = start + t;
        // The window includes the token itself: at position 600 with a window of 512, the first
        // visible position is 89.
        int64_t first = layer.sliding ? std::max<int64_t>(0, position - m_window + 1) : 0;
        // Later tokens of the step are already in the cache; this bound keeps a text token from
        // seeing them.
        int64_t last = position;
        // An image's tokens see the whole image, before and after them.
        if (imageOf[2 * t] >= 0) {
            first = std::min(first, imageOf[2 * t]);
            last = std::max(last, imageOf[2 * t + 1]);
        }
        // Heads of one group share this offset into a cached row.
        const int64_t kvOffset = (firstHead / group) * m_headDim;
        const float* query = sequence.m_q.data() + t * queries + firstHead * m_headDim;
        float* out = sequence.m_attended.data() + t * queries + firstHead * m_headDim;
        const int64_t visible = last - first + 1;
        float* scores = sequence.m_scores[size_t(thread)].data();
        // The visible positions in runs of consecutive cache slots.
        for (int64_t j = 0; j < visible;) {
            // A sliding layer's cache reuses its slots, so neighbouring positions may lie apart in
            // memory; each run stops where that happens.
            const int64_t run = std::min(visible - j, cache.consecutive(layerIndex, first + j));
            // Scores are laid out head after head, `visible` apart, and each run fills its part of
            // every head's row.
            m_kernels->groupScores(query, m_headDim, int(heads), cache.keys(layerIndex, first + j) + kvOffset,
                                   keyWidth, run, m_headDim, scores + j, visible);
            j += run;
        }
        for (int64_t h = 0; h < heads; ++h) {
            float* headScores = scores + h * visible;
            if (m_attentionCap > 0)
                softCap(headScores, visible, m_attentionCap);
            // With the division by the total below, this is the softmax over the visible
            // positions. A cap has to be applied before it, on the raw scores.
            const float total = m_kernels->exponentials(headScores, visible, m_kernels->largest(headScores, visible));
            // Normalised here, so that the sums of values need no pass of their own.
            const float inverse = 1.0f / total;
            for (int64_t j = 0; j < visible; ++j)
                headScores[j] *= inverse;
        }
        for (int64_t j = 0; j < visible;) {
            const int64_t run = std::min(visible - j, cache.consecutive(layerIndex, first + j));
            // The last argument is false for the first run and true for the later ones, which have
            // to add to `out` instead of starting it afresh.
            m_kernels->groupMix(scores + j, visible, int(heads), cache.values(layerIndex, first + j) + kvOffset,
                                keyWidth, run, m_headDim, out, m_headDim, j > 0);
            j += run;
        }
    });
}

// Takes one step's tokens through the model and writes logits for the last `wanted` of them;
// `logits` may be null when that is 0. Each pass over the pool must end before the next begins, as
// it reads what the previous one wrote.
void Gemma3Decoder::step(Gemma3Sequence& sequence, const int32_t* tokens, int64_t count, int64_t wanted,
                         float* logits, const std::vector<ImageSpan>& images) const
{
    const int64_t start = sequence.m_length;
    const int64_t hidden = m_hidden;
    const int64_t queries = m_heads * m_headDim;
    const int64_t keys = m_keyValueHeads * m_headDim;
    const int64_t half = m_headDim / 2;
    const ComputeKernels& k = *m_kernels;

    // Divides a vector by its root mean square, then applies the learned factors. For (3, 4) the
    // mean square is 12.5, so the scale is about 0.283. Epsilon avoids a division by zero for a
    // zero vector. `out` may be `x`, because the scale is computed before anything is written.
    const auto norm = [&](const float* x, const std::vector<float>& factors, float* out, int64_t width) {
        const float scale = 1.0f / std::sqrt(k.dot(x, x, width) / float(width) + m_epsilon);
        for (int64_t i = 0; i < width; ++i)
            out[i] = x[i] * scale * factors[size_t(i)];
    };

    // The step's rotary angles: per token, local cosines, local sines, global cosines, global sines.
    float* rotary = sequence.m_rotary.data();
    m_pool->run(count, [&](int64_t t, int) {
        // Angles are formed in double precision, since a float would lose the fraction at high
        // positions. They are computed once and serve all the layers.
        const double position = double(start + t);
        float* row = rotary + t * 4 * half;
        for (int64_t i = 0; i < half; ++i) {
            const double local = position * m_localFrequencies[size_t(i)];
            const double global = position * m_globalFrequencies[size_t(i)];
            row[i] = float(std::cos(local));
            row[half + i] = float(std::sin(local));
            row[2 * half + i] = float(std::cos(global));
            row[3 * half + i] = float(std::sin(global));
        }
    });

    // Each token's image, as its first and last position; −1 outside images.
    std::vector<const float*> imageRows(size_t(count), nullptr);
    int64_t* imageOf = sequence.m_imageBounds.data();
    std::fill(imageOf, imageOf + 2 * count, -1);
    for (const ImageSpan& span : images) {
        for (int64_t i = 0; i < span.count; ++i) {
            imageRows[size_t(span.start + i)] = span.embeddings + i * hidden;
            // Positions in the whole sequence, not in the step: with 100 tokens read before, an
            // image of 256 tokens at 5 covers 105 to 360.
            imageOf[2 * (span.start + i)] = start + span.start;
            imageOf[2 * (span.start + i) + 1] = start + span.start + span.count - 1;
        }
    }

    float* x = sequence.m_x.data();
    float* normed = sequence.m_normed.data();
    m_pool->run(count, [&](int64_t t, int) {
        float* row = x + t * hidden;
        // Image embeddings enter as they are; the embedding scale applies to token rows alone.
        if (imageRows[size_t(t)]) {
            std::copy_n(imageRows[size_t(t)], hidden, row);
            return;
        }
        k.row(m_embedding, tokens[t], row);
        for (int64_t i = 0; i < hidden; ++i)
            row[i] *= m_embeddingScale;
    });

    for (size_t l = 0; l < m_layers.size(); ++l) {
        const Layer& layer = m_layers[l];
        const auto layerIndex = int64_t(l);
        // The normed copy goes to a separate buffer, because x carries the residual to which the
        // layer's two results are added.
        m_pool->run(count, [&](int64_t t, int) {
            norm(x + t * hidden, layer.inputNorm, normed + t * hidden, hidden);
        });
        multiply(sequence,
                 {{&layer.q, normed, sequence.m_q.data()},
                  {&layer.k, normed, sequence.m_k.data()},
                  {&layer.v, normed, sequence.m_v.data()}},
                 count);
        // Normed and rotated queries (with the attention's scale) and keys; keys
        // and values go to the cache.
        m_pool->run(count, [&](int64_t t, int) {
            // Sliding layers use the local angles, the others the global ones, which start two
            // halves further on.
            const float* angles = rotary + t * 4 * half + (layer.sliding ? 0 : 2 * half);
            for (int64_t h = 0; h < m_heads; ++h) {
                float* q = sequence.m_q.data() + t * queries + h * m_headDim;
                norm(q, layer.queryNorm, q, m_headDim);
                rotate(q, angles, angles + half, half);
                // Scaled after the norm, which would otherwise cancel the factor.
                for (int64_t d = 0; d < m_headDim; ++d)
                    q[d] *= m_queryScale;
            }
            // Keys and values go in for the whole step before attention runs, since an image's
            // token also reads those of the tokens after it.
            float* keyCache = sequence.m_cache.keys(layerIndex, start + t);
            float* valueCache = sequence.m_cache.values(layerIndex, start + t);
            for (int64_t h = 0; h < m_keyValueHeads; ++h) {
                float* key = keyCache + h * m_headDim;
                norm(sequence.m_k.data() + t * keys + h * m_headDim, layer.keyNorm, key, m_headDim);
                rotate(key, angles, angles + half, half);
            }
            std::copy_n(sequence.m_v.data() + t * keys, keys, valueCache);
        });
        attention(sequence, layer, layerIndex, start, count);
        multiply(sequence, {{&layer.o, sequence.m_attended.data(), sequence.m_projected.data()}}, count);
        m_pool->run(count, [&](int64_t t, int) {
            float* row = x + t * hidden;
            float* projected = sequence.m_projected.data() + t * hidden;
            // The attention's result is normed in place before it is added to the residual, and
            // the sum is normed again as the feed-forward's input.
            norm(projected, layer.postAttentionNorm, projected, hidden);
            for (int64_t i = 0; i < hidden; ++i)
                row[i] += projected[i];
            norm(row, layer.preFeedForwardNorm, normed + t * hidden, hidden);
        });
        feedForward(sequence, layer, count);
        // m_gate now holds the activated product of gate and up, the input the down projection
        // expects.
        multiply(sequence, {{&layer.down, sequence.m_gate.data(), sequence.m_projected.data()}}, count);
        m_pool->run(count, [&](int64_t t, int) {
            float* row = x + t * hidden;
            float* projected = sequence.m_projected.data() + t * hidden;
            norm(projected, layer.postFeedForwardNorm, projected, hidden);
            for (int64_t i = 0; i < hidden; ++i)
                row[i] += projected[i];
        });
    }
    // Raised only after the last layer, since each layer places its keys by the same `start`.
    // Steps without wanted logits count too, as their tokens are in the cache.
    sequence.m_length += count;
    // Saves the product with the vocabulary-wide head for steps that only fill the cache.
    if (wanted == 0)
        return;

    const int64_t firstWanted = count - wanted;
    m_pool->run(wanted, [&](int64_t t, int) {
        // The wanted rows are packed at the front of `normed`, so that row t of the product lands
        // in row t of `logits`.
        norm(x + (firstWanted + t) * hidden, m_finalNorm, normed + t * hidden, hidden);
    });
    multiply(sequence, {{&m_head, normed, logits}}, wanted);
    // tanh is a rising function, so the cap narrows the spread of the logits without swapping any
    // two of them.
    if (m_finalCap > 0) {
        m_pool->run(wanted, [&](int64_t t, int) { softCap(logits + t * m_vocabulary, m_vocabulary, m_finalCap); });
    }
}
