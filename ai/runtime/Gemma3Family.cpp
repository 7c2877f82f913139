/*
 * Turns a parsed Gemma 3 config.json into a checked ModelConfiguration and derives from it the
 * list of weight tensors, with names and shapes, that such a model holds. A text-only model is
 * read straight from the top-level object; a multimodal one is read in stages: its image token
 * settings, the nested text and vision objects, then a check that ties the patch grid to the token
 * count. Values pass through a ConfigReader that remembers failure, so the code reads many keys
 * first and tests once. Building the tensor list does no checking of its own, so it must follow a
 * successful read.
 */
#include "ai/runtime/Gemma3Family.h"

#include <cmath>

#include <QVariantList>

#include "ai/runtime/ConfigReader.h"

namespace {

// Bounds that keep every size the configuration implies far from overflow.
constexpr int64_t kMaxWidth = 1 << 20;
constexpr int64_t kMaxVocabulary = 1 << 24;
constexpr int64_t kMaxLayers = 1024;
// With this bound a query projection has at most 2^10 heads × 2^20 per head = 2^30 rows, and times
// a width of 2^20 that is 2^50 elements, well inside int64_t.
constexpr int64_t kMaxHeads = 1024;
constexpr int64_t kMaxPositions = 1 << 24;
// The largest int32_t, 2147483647, because the decoder takes tokens as int32_t. The shift is done
// in 64 bits, as 1 << 31 does not fit a 32-bit int.
constexpr int64_t kMaxTokenId = (int64_t(1) << 31) - 1;

// Text and vision settings are both held to this one name by exact comparison.
const QString kSupportedActivation = QStringLiteral("gelu_pytorch_tanh");

// Ends a read: true when nothing failed. `error` may be null, and it is left untouched on success.
bool finish(const ConfigReader& reader, QString* error)
{
    if (reader.failed() && error)
        *error = reader.error();
    return !reader.failed();
}

// Fills one attention type per layer, so numHiddenLayers must already be read and in range. After
// a failure the vector may be empty or partly filled, and the error lies in `reader`, which the
// caller has to test.
void readLayerTypes(ConfigReader& reader, const QVariantMap& map, TextConfiguration* text)
{
    using Attention = TextConfiguration::Attention;
    // Both branches below append, so entries from an earlier read into the same object would
    // otherwise shift the layers.
    text->layerTypes.clear();
    const QVariant listed = map.value(QStringLiteral("layer_types"));
    // A JSON null counts as no list at all and falls through to the pattern, rather than being
    // rejected as a list of the wrong length.
    if (listed.isValid() && listed.typeId() != QMetaType::Nullptr) {
        const QVariantList list = listed.toList();
        // toList() also converts some other types, so the stored type is checked too. An empty
        // list fails as well, since there is at least one layer.
        if (listed.typeId() != QMetaType::QVariantList || list.size() != text->numHiddenLayers) {
            reader.fail(QStringLiteral("layer_types"), QStringLiteral("must list one type for each of the %1 layers")
                                                           .arg(text->numHiddenLayers));
            return;
        }
        for (const QVariant& entry : list) {
            if (entry == QStringLiteral("sliding_attention")) {
                text->layerTypes.push_back(Attention::Sliding);
            } else if (entry == QStringLiteral("full_attention")) {
                text->layerTypes.push_back(Attention::Full);
            } else {
                reader.fail(QStringLiteral("layer_types"),
                            QStringLiteral("must hold only \"sliding_attention\" and \"full_attention\""));
                return;
            }
        }
        return;
    }
    // Without a list, every pattern-th layer attends globally, the others within the window.
    const int64_t pattern = reader.integer(QStringLiteral("sliding_window_pattern"), 6, 1, kMaxLayers);
    // Counting starts at one for the pattern: with 6, layers 0 to 4 are sliding and layer 5 is
    // full, then layer 11, and so on. A pattern of 1 makes each layer full.
    for (int64_t i = 0; i < text->numHiddenLayers; ++i)
        text->layerTypes.push_back((i + 1) % pattern != 0 ? Attention::Sliding : Attention::Full);
}

// Reads and checks the settings of the text decoder from `map`, which is the whole file for a text
// model and a nested object for a multimodal one; `context` tells the two apart in the reader.
// Fields are written as they are read, so `text` is only fit for use when this returns true.
bool readText(const QVariantMap& map, const QString& context, TextConfiguration* text, QString* error)
{
    ConfigReader reader(map, context);
    // The initial values of a fresh configuration serve as fallbacks, so they are kept in the
    // struct alone and not repeated here.
    const TextConfiguration defaults;
    text->vocabSize = reader.integer(QStringLiteral("vocab_size"), defaults.vocabSize, 1, kMaxVocabulary);
    text->hiddenSize = reader.integer(QStringLiteral("hidden_size"), defaults.hiddenSize, 1, kMaxWidth);
    text->intermediateSize =
        reader.integer(QStringLiteral("intermediate_size"), defaults.intermediateSize, 1, kMaxWidth);
    text->numHiddenLayers =
        reader.integer(QStringLiteral("num_hidden_layers"), defaults.numHiddenLayers, 1, kMaxLayers);
    text->numAttentionHeads =
        reader.integer(QStringLiteral("num_attention_heads"), defaults.numAttentionHeads, 1, kMaxHeads);
    text->numKeyValueHeads =
        reader.integer(QStringLiteral("num_key_value_heads"), defaults.numKeyValueHeads, 1, kMaxHeads);
    text->headDim = reader.integer(QStringLiteral("head_dim"), defaults.headDim, 1, kMaxWidth);
    text->maxPositionEmbeddings = reader.integer(QStringLiteral("max_position_embeddings"),
                                                 defaults.maxPositionEmbeddings, 1, kMaxPositions);
    text->rmsNormEps = reader.positive(QStringLiteral("rms_norm_eps"), defaults.rmsNormEps);
    text->hiddenActivation = reader.text(QStringLiteral("hidden_activation"), defaults.hiddenActivation);
    text->attentionBias = reader.flag(QStringLiteral("attention_bias"), defaults.attentionBias);
    text->tieWordEmbeddings = reader.flag(QStringLiteral("tie_word_embeddings"), defaults.tieWordEmbeddings);
    text->queryPreAttnScalar = reader.positive(QStringLiteral("query_pre_attn_scalar"), defaults.queryPreAttnScalar);
    text->attnLogitSoftcapping = reader.optionalPositive(QStringLiteral("attn_logit_softcapping"));
    text->finalLogitSoftcapping = reader.optionalPositive(QStringLiteral("final_logit_softcapping"));
    text->ropeTheta = reader.positive(QStringLiteral("rope_theta"), defaults.ropeTheta);
    text->ropeLocalBaseFreq = reader.positive(QStringLiteral("rope_local_base_freq"), defaults.ropeLocalBaseFreq);
    text->slidingWindow = reader.integer(QStringLiteral("sliding_window"), defaults.slidingWindow, 1, kMaxPositions);
    text->padTokenId = reader.integer(QStringLiteral("pad_token_id"), defaults.padTokenId, 0, kMaxTokenId);
    text->bosTokenId = reader.integer(QStringLiteral("bos_token_id"), defaults.bosTokenId, 0, kMaxTokenId);

    const QVariantMap scaling = reader.object(QStringLiteral("rope_scaling"));
    if (!scaling.isEmpty() && !reader.failed()) {
        ConfigReader scalingReader(scaling, QStringLiteral("rope_scaling of ") + context);
        // Older files name the type "type".
        const QString type = scalingReader.text(QStringLiteral("rope_type"),
                                                scalingReader.text(QStringLiteral("type"), QStringLiteral("default")));
        if (type == QLatin1String("linear")) {
            // Linear scaling without a factor would quietly become a factor of 1.0, the fallback
            // below, which is no scaling at all. The failure recorded here prevents that.
            if (!scalingReader.isPresent(QStringLiteral("factor")))
                scalingReader.fail(QStringLiteral("factor"), QStringLiteral("is missing"));
            text->ropeScalingFactor = scalingReader.positive(QStringLiteral("factor"), 1.0);
        } else if (type != QLatin1String("default") && !scalingReader.failed()) {
            scalingReader.fail(QStringLiteral("rope_type"),
                               QStringLiteral("is \"%1\"; only \"default\" and \"linear\" are supported").arg(type));
        }
        text->ropeScalingType = type;
        // The nested object has a reader of its own, and finish() looks only at the outer one, so
        // a failure must be carried over to count.
        if (scalingReader.failed())
            reader.fail(QStringLiteral("rope_scaling"), QStringLiteral("is unusable: ") + scalingReader.error());
    }

    // Runs only after the plain reads succeeded, because the layer count is both the expected list
    // length and the loop bound.
    if (!reader.failed())
        readLayerTypes(reader, map, text);
    if (!reader.failed() && text->hiddenActivation != kSupportedActivation)
        reader.fail(QStringLiteral("hidden_activation"), QStringLiteral("is \"%1\"; only \"%2\" is supported")
                                                             .arg(text->hiddenActivation, kSupportedActivation));
    // Each key/value head serves an equal group of query heads: 8 heads with 4 key/value heads
    // give groups of 2, while 8 with 3 is refused. More key/value heads than heads is refused too,
    // as 4 % 8 is 4. Testing failed() first keeps the remainder from being taken with a divisor
    // that was not accepted.
    if (!reader.failed() && text->numAttentionHeads % text->numKeyValueHeads != 0)
        reader.fail(QStringLiteral("num_key_value_heads"),
                    QStringLiteral("(%1) must divide num_attention_heads (%2)")
                        .arg(text->numKeyValueHeads)
                        .arg(text->numAttentionHeads));
    return finish(reader, error);
}

// Works like readText() for the image encoder: all keys first, then the checks that relate one
// value to another, each skipped once something has failed.
bool readVision(const QVariantMap& map, VisionConfiguration* vision, QString* error)
{
    ConfigReader reader(map, QStringLiteral("vision_config"));
    const VisionConfiguration defaults;
    vision->hiddenSize = reader.integer(QStringLiteral("hidden_size"), defaults.hiddenSize, 1, kMaxWidth);
    vision->intermediateSize =
        reader.integer(QStringLiteral("intermediate_size"), defaults.intermediateSize, 1, kMaxWidth);
    vision->numHiddenLayers =
        reader.integer(QStringLiteral("num_hidden_layers"), defaults.numHiddenLayers, 1, kMaxLayers);
    vision->numAttentionHeads =
        reader.integer(QStringLiteral("num_attention_heads"), defaults.numAttentionHeads, 1, kMaxHeads);
    vision->numChannels = reader.integer(QStringLiteral("num_channels"), defaults.numChannels, 1, 64);
    vision->imageSize = reader.integer(QStringLiteral("image_size"), defaults.imageSize, 1, 65536);
    vision->patchSize = reader.integer(QStringLiteral("patch_size"), defaults.patchSize, 1, 4096);
    vision->layerNormEps = reader.positive(QStringLiteral("layer_norm_eps"), defaults.layerNormEps);
    vision->hiddenActivation = reader.text(QStringLiteral("hidden_act"), defaults.hiddenActivation);
    if (!reader.failed() && vision->hiddenActivation != kSupportedActivation)
        reader.fail(QStringLiteral("hidden_act"), QStringLiteral("is \"%1\"; only \"%2\" is supported")
                                                      .arg(vision->hiddenActivation, kSupportedActivation));
    // The image must split into whole patches: 896 pixels with patches of 14 give 64 per side,
    // while 900 would leave 4 pixels over. A patch larger than the image also leaves a remainder
    // and is refused.
    if (!reader.failed() && vision->imageSize % vision->patchSize != 0)
        reader.fail(QStringLiteral("patch_size"), QStringLiteral("(%1) must divide image_size (%2)")
                                                      .arg(vision->patchSize)
                                                      .arg(vision->imageSize));
    // There is no separate head size here as there is for text; a head gets an equal share of the
    // width, for example 1152 / 16 = 72.
    if (!reader.failed() && vision->hiddenSize % vision->numAttentionHeads != 0)
        reader.fail(QStringLiteral("num_attention_heads"), QStringLiteral("(%1) must divide hidden_size (%2)")
                                                               .arg(vision->numAttentionHeads)
                                                               .arg(vision->hiddenSize));
    return finish(reader, error);
}

// Rows are the outputs of the projection and columns its inputs. `module` comes without the
// ".weight" suffix, which is added here, whereas addPlain() takes the complete name.
void addMatrix(std::vector<TensorSpec>& specs, const std::string& module, int64_t rows, int64_t columns,
               bool optional = false)
{
    specs.push_back({module + ".weight", TensorSpec::Kind::Matrix, {rows, columns}, optional});
}

void addPlain(std::vector<TensorSpec>& specs, const std::string& name, std::vector<int64_t> shape)
{
    specs.push_back({name, TensorSpec::Kind::Plain, std::move(shape), false});
}

// Lists the decoder's tensors under the prefix `model`, which must end in a dot. `head` is passed
// separately because the output head does not sit under that prefix.
void addTextTensors(std::vector<TensorSpec>& specs, const TextConfiguration& text, const std::string& model,
                    const std::string& head)
{
    const int64_t width = text.hiddenSize;
    // The head size is set independently of the width, so this product need not equal it: 4 heads
    // of 256 give 1024 beside a width of 1152. With one key/value head the keys and values have
    // just 256 rows.
    const int64_t queries = text.numAttentionHeads * text.headDim;
    const int64_t keys = text.numKeyValueHeads * text.headDim;
    addMatrix(specs, model + "embed_tokens", text.vocabSize, width);
    for (int64_t i = 0; i < text.numHiddenLayers; ++i) {
        const std::string layer = model + "layers." + std::to_string(i) + ".";
        for (const char* norm : {"input_layernorm", "post_attention_layernorm", "pre_feedforward_layernorm",
                                 "post_feedforward_layernorm"})
            addPlain(specs, layer + norm + ".weight", {width});
        addMatrix(specs, layer + "self_attn.q_proj", queries, width);
        addMatrix(specs, layer + "self_attn.k_proj", keys, width);
        addMatrix(specs, layer + "self_attn.v_proj", keys, width);
        // Shaped the other way round from the query projection, since it brings the joined heads
        // back to the model width.
        addMatrix(specs, layer + "self_attn.o_proj", width, queries);
        // A bias has one value per output row of its matrix, hence the width for o_proj and the
        // head totals for the others.
        if (text.attentionBias) {
            addPlain(specs, layer + "self_attn.q_proj.bias", {queries});
            addPlain(specs, layer + "self_attn.k_proj.bias", {keys});
            addPlain(specs, layer + "self_attn.v_proj.bias", {keys});
            addPlain(specs, layer + "self_attn.o_proj.bias", {width});
        }
        // These norms work on a single head's queries or keys and are shared by the heads of a
        // layer, so they are headDim long and not the full projection size.
        addPlain(specs, layer + "self_attn.q_norm.weight", {text.headDim});
        addPlain(specs, layer + "self_attn.k_norm.weight", {text.headDim});
        addMatrix(specs, layer + "mlp.gate_proj", text.intermediateSize, width);
        addMatrix(specs, layer + "mlp.up_proj", text.intermediateSize, width);
        addMatrix(specs, layer + "mlp.down_proj", width, text.intermediateSize);
    }
    addPlain(specs, model + "norm.weight", {width});
    // The output head shares the embedding unless the configuration unties it.
    addMatrix(specs, head, text.vocabSize, width, text.tieWordEmbeddings);
}

// Lists the image encoder and the projector that leads into the decoder. `textWidth` is needed
// only for the projector, where the two widths meet.
void addVisionTensors(std::vector<TensorSpec>& specs, const VisionConfiguration& vision, int64_t textWidth)
{
    const std::string tower = "vision_tower.vision_model.";
    const int64_t width = vision.hiddenSize;
    const int64_t patches = vision.patchesPerSide() * vision.patchesPerSide();
    // Convolution kernels are stored output × height × width × input channels.
    addPlain(specs, tower + "embeddings.patch_embedding.weight",
             {width, vision.patchSize, vision.patchSize, vision.numChannels});
    addPlain(specs, tower + "embeddings.patch_embedding.bias", {width});
    // One learned row per patch of the square grid: 64 patches per side make 4096 rows.
    addMatrix(specs, tower + "embeddings.position_embedding", patches, width);
    for (int64_t i = 0; i < vision.numHiddenLayers; ++i) {
        const std::string layer = tower + "encoder.layers." + std::to_string(i) + ".";
        // Unlike the norms of the text layers, these carry a bias beside the weight.
        for (const char* norm : {"layer_norm1", "layer_norm2"}) {
            addPlain(specs, layer + norm + ".weight", {width});
            addPlain(specs, layer + norm + ".bias", {width});
        }
        for (const char* projection : {"q_proj", "k_proj", "v_proj", "out_proj"}) {
            addMatrix(specs, layer + "self_attn." + projection, width, width);
            addPlain(specs, layer + "self_attn." + projection + ".bias", {width});
        }
        addMatrix(specs, layer + "mlp.fc1", vision.intermediateSize, width);
        addPlain(specs, layer + "mlp.fc1.bias", {vision.intermediateSize});
        addMatrix(specs, layer + "mlp.fc2", width, vision.intermediateSize);
        addPlain(specs, layer + "mlp.fc2.bias", {width});
    }
    addPlain(specs, tower + "post_layernorm.weight", {width});
    addPlain(specs, tower + "post_layernorm.bias", {width});
    // Stored input × output, the reverse of addMatrix(), and under a name without the ".weight"
    // suffix, so it is listed as a plain tensor with its exact name and shape.
    addPlain(specs, "multi_modal_projector.mm_input_projection_weight", {width, textWidth});
    addPlain(specs, "multi_modal_projector.mm_soft_emb_norm.weight", {width});
}

} // namespace

namespace Gemma3Family {

bool readTextModel(const QVariantMap& config, ModelConfiguration* configuration, QString* error)
{
    // An empty `vision` is what marks a text-only model; tensors() chooses the name prefixes by
    // it, so a value left from an earlier read must go.
    configuration->vision.reset();
    return readText(config, QStringLiteral("config.json"), &configuration->text, error);
}

bool readMultimodalModel(const QVariantMap& config, ModelConfiguration* configuration, QString* error)
{
    ConfigReader reader(config, QStringLiteral("config.json"));
    const QVariantMap textConfig = reader.object(QStringLiteral("text_config"));
    const QVariantMap visionConfig = reader.object(QStringLiteral("vision_config"));
    const ModelConfiguration defaults;
    configuration->mmTokensPerImage =
        reader.integer(QStringLiteral("mm_tokens_per_image"), defaults.mmTokensPerImage, 1, kMaxPositions);
    configuration->boiTokenIndex =
        reader.integer(QStringLiteral("boi_token_index"), defaults.boiTokenIndex, 0, kMaxTokenId);
    configuration->eoiTokenIndex =
        reader.integer(QStringLiteral("eoi_token_index"), defaults.eoiTokenIndex, 0, kMaxTokenId);
    configuration->imageTokenIndex =
        reader.integer(QStringLiteral("image_token_index"), defaults.imageTokenIndex, 0, kMaxTokenId);
    // Reports a failure of the top-level reads before the nested objects are looked at.
    if (!finish(reader, error))
        return false;
    if (!readText(textConfig, QStringLiteral("text_config"), &configuration->text, error))
        return false;
    // Kept local until the last check has passed, so a failed read never stores a half-read vision
    // part. The text part, by contrast, has already been written by then.
    VisionConfiguration vision;
    if (!readVision(visionConfig, &vision, error))
        return false;
    // The projector pools the patch grid into a square of image tokens.
    const auto side = int64_t(std::llround(std::sqrt(double(configuration->mmTokensPerImage))));
    // With 256 tokens the side is 16, and 64 patches per side pool in blocks of 4 × 4. With 200
    // tokens the root rounds to 14, and 14 × 14 = 196 shows it is no square. Rounding rather than
    // truncating guards against a root that lands just below a whole number. At least one token is
    // required, so the side is never zero.
    if (side * side != configuration->mmTokensPerImage || vision.patchesPerSide() % side != 0) {
        reader.fail(QStringLiteral("mm_tokens_per_image"),
                    QStringLiteral("(%1) must be a square whose side divides the %2 patches per side")
                        .arg(configuration->mmTokensPerImage)
                        .arg(vision.patchesPerSide()));
        // Returns false, as the failure was recorded just above; going through finish() also hands
        // the message to `error`.
        return finish(reader, error);
    }
    configuration->vision = vision;
    return true;
}

// Expects a configuration that one of the read functions accepted. The same text layers appear
// under different prefixes depending on whether a vision part is present.
std::vector<TensorSpec> tensors(const ModelConfiguration& configuration)
{
    std::vector<TensorSpec> specs;
    if (configuration.vision) {
        addTextTensors(specs, configuration.text, "language_model.model.", "language_model.lm_head");
        addVisionTensors(specs, *configuration.vision, configuration.text.hiddenSize);
    } else {
        addTextTensors(specs, configuration.text, "model.", "lm_head");
    }
    return specs;
}

} // namespace Gemma3Family
