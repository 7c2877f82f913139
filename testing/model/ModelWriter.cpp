/*
 * Builds test models whose weights are pseudo-random yet repeatable, and writes them either as a
 * model folder of JSON files and weight shards or as one GGUF file. Both paths meet in
 * encodeRow(), which makes one row from the seed, the tensor's name and the row's number, then
 * returns its stored bytes together with the floats a reader should get back. Because no row
 * depends on another, storedRow() and storedTensor() recompute expected values without opening a
 * file, provided they are given the same options. The folder path first lays out sizes and offsets
 * in modulesOf(), then streams the bytes in that same order in writeShard(). The GGUF path instead
 * hands the decoded floats to GgufWriter.
 */
#include "testing/model/ModelWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "ai/runtime/Gemma3Family.h"
#include "ai/runtime/HalfFloat.h"
#include "ai/runtime/ModelFileNames.h"
#include "testing/model/SmallTokenizer.h"

namespace {

// A tensor seen as rows of equal length: a matrix as it is, a vector as one
// row, a kernel as its first dimension by the rest.
struct RowShape
{
    int64_t rows;
    int64_t columns;
};

// Needs at least one dimension. A vector of 64 gives 1 row of 64; a kernel of 32 x 8 x 8 x 3 gives
// 32 rows of 192. Generation, encoding and byte counts all go through this view, so they agree on
// what a row is.
RowShape rowShape(const TensorSpec& spec)
{
    if (spec.shape.size() == 1)
        return {1, spec.shape[0]};
    int64_t columns = 1;
    for (size_t i = 1; i < spec.shape.size(); ++i)
        columns *= spec.shape[i];
    return {spec.shape[0], columns};
}

// One step of the SplitMix64 generator. The caller's state moves on by a fixed odd constant with
// each call, and the returned value is a scrambled copy of it, so even neighbouring states give
// unrelated output.
uint64_t splitMix(uint64_t& state)
{
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// FNV-1a over the name's bytes. Unlike std::hash, whose result may differ between standard
// libraries, this gives the same weights everywhere. The loop reads unsigned chars so that a byte
// above 127 isn't sign-extended into the upper bits.
uint64_t nameHash(const std::string& name)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : name)
        hash = (hash ^ c) * 0x100000001b3ull;
    return hash;
}

// Uniform in ±1/√columns, so that a product with unit inputs stays near unit size.
std::vector<float> generatedRow(uint64_t seed, const std::string& name, int64_t row, int64_t columns)
{
    // The starting state depends on the seed, name and row alone, so a row can be made by itself
    // and in any order. Changing this mix, or the order of draws below, changes every generated
    // weight.
    uint64_t state = seed ^ nameHash(name) ^ (uint64_t(row) * 0xd1342543de82ef95ull);
    const float limit = 1.0f / std::sqrt(float(columns));
    std::vector<float> values(static_cast<size_t>(columns));
    // Each 64-bit draw serves two columns, the low half first and the high half second. With an
    // odd number of columns the last high half is dropped.
    for (int64_t i = 0; i < columns; i += 2) {
        const uint64_t bits = splitMix(state);
        // Shifting by 8 leaves 24 bits, which a float holds exactly. Scaling by 2^-24 gives [0,
        // 1), and doubling less one gives [-1, 1). With 64 columns the limit is 0.125, so values
        // lie from -0.125 up to just under 0.125.
        values[size_t(i)] = (float(uint32_t(bits) >> 8) * 0x1.0p-24f * 2 - 1) * limit;
        if (i + 1 < columns)
            values[size_t(i + 1)] = (float(uint32_t(bits >> 32) >> 8) * 0x1.0p-24f * 2 - 1) * limit;
    }
    return values;
}

// The type of a tensor stored as plain floats. In an affine format these are the tensors
// isQuantised() turns down, and they take the same type as the scales and biases.
TensorType floatType(ModelWriter::Format format, TensorType scaleType)
{
    switch (format) {
    case ModelWriter::Format::F32:
        return TensorType::F32;
    case ModelWriter::Format::F16:
        return TensorType::F16;
    case ModelWriter::Format::BF16:
        return TensorType::BF16;
    default:
        return scaleType;
    }
}

// Zero means that the format isn't quantised, and callers use the result as that test as well as
// for the width.
int bitsOf(ModelWriter::Format format)
{
    return format == ModelWriter::Format::Affine4 ? 4 : format == ModelWriter::Format::Affine8 ? 8 : 0;
}

// The value a reader gets back after appendFloat() has stored it. The two functions must convert
// alike for F32, F16 and BF16, or the expected floats would drift from the bytes on disk.
float rounded(TensorType type, float value)
{
    switch (type) {
    case TensorType::F16:
        return HalfFloat::f16ToFloat(HalfFloat::floatToF16(value));
    case TensorType::BF16:
        return HalfFloat::bf16ToFloat(HalfFloat::floatToBf16(value));
    default:
        return value;
    }
}

// Expects F32, F16 or BF16, since whatever is neither of the first two is written as BF16. Bytes
// go out in the machine's own order, which is the order safetensors uses on a little-endian
// machine.
void appendFloat(QByteArray& out, TensorType type, float value)
{
    if (type == TensorType::F32) {
        out.append(reinterpret_cast<const char*>(&value), 4);
        return;
    }
    const uint16_t bits = type == TensorType::F16 ? HalfFloat::floatToF16(value) : HalfFloat::floatToBf16(value);
    out.append(reinterpret_cast<const char*>(&bits), 2);
}

// One row as written: its stored bytes (and, quantised, the scales and biases
// of its groups) and the floats they stand for.
struct EncodedRow
{
    QByteArray values;
    QByteArray scales;
    QByteArray biases;
    // What a reader should decode, already rounded to the storage type or rebuilt from the
    // quantised levels; not the values as first generated.
    std::vector<float> stored;
};

// Makes a row and replaces its generated floats, in place, with those its stored form decodes to.
// The writers and the stored...() methods share it, so a change to the encoding reaches both sides
// of a comparison at once.
EncodedRow encodeRow(const ModelWriter::Options& options, const TensorSpec& spec, int64_t row)
{
    const RowShape shape = rowShape(spec);
    EncodedRow encoded;
    encoded.stored = generatedRow(options.seed, spec.name, row, shape.columns);
    if (!ModelWriter::isQuantised(options, spec)) {
        const TensorType type = floatType(options.format, options.scaleType);
        for (float& value : encoded.stored) {
            appendFloat(encoded.values, type, value);
            value = rounded(type, value);
        }
        return encoded;
    }
    const int bits = bitsOf(options.format);
    // The highest level: 15 for 4 bits, 255 for 8.
    const int levels = (1 << bits) - 1;
    // A row packs into whole 32-bit words, 64 columns of 4 bits into 8 of them. They must start at
    // zero because the levels are ORed in below.
    std::vector<uint32_t> words(size_t(shape.columns * bits / 32), 0);
    for (int64_t start = 0; start < shape.columns; start += options.groupSize) {
        float* group = encoded.stored.data() + start;
        // Groups never run past the row's end, because isQuantised() requires the group size to
        // divide the columns.
        const auto [low, high] = std::minmax_element(group, group + options.groupSize);
        // Scale and bias are rounded to their stored type before any level is chosen, so each
        // level is picked against the numbers the reader will use. A 4-bit group from -0.1 to 0.2
        // has, before rounding, scale 0.02 and bias -0.1; the value 0.04 becomes level 7, which
        // decodes to 0.04 again.
        const float scale = rounded(options.scaleType, (*high - *low) / float(levels));
        const float bias = rounded(options.scaleType, *low);
        appendFloat(encoded.scales, options.scaleType, scale);
        appendFloat(encoded.biases, options.scaleType, bias);
        for (int i = 0; i < options.groupSize; ++i) {
            // Rounding the scale down or the bias up can push a level just past 15 or below 0, and
            // the clamp stops it from spilling into its neighbours' bits. A group of equal values
            // has scale 0; level 0 then avoids the division and decodes to the bias.
            const long q = scale > 0 ? std::clamp(std::lround((group[i] - bias) / scale), 0L, long(levels)) : 0;
            const int64_t index = start + i;
            // Levels fill a word from its lowest bits. With 4 bits, index 9 starts at bit 36,
            // which is word 1, shift 4. Since 4 and 8 both divide 32, no level straddles two
            // words.
            words[size_t(index * bits / 32)] |= uint32_t(q) << (index * bits % 32);
            // Overwrites the generated value, which is why the group's minimum and maximum are
            // read before this loop begins.
            group[i] = scale * float(q) + bias;
        }
    }
    encoded.values = QByteArray(reinterpret_cast<const char*>(words.data()), qsizetype(words.size() * 4));
    return encoded;
}

// A tensor entry of a shard's header, and how its bytes are produced.
struct Entry
{
    std::string name;
    TensorType type;
    std::vector<int64_t> shape;
    // Must equal exactly what writeShard() emits for this entry: the header's offsets are summed
    // from it before any data is written.
    int64_t bytes;
};

// The entries of one module, written together: the weight (streamed row by
// row) then, when quantised, its scales and biases (gathered on the way).
struct Module
{
    // Points into the list given to modulesOf(), which has to outlive the modules and stay
    // unchanged.
    const TensorSpec* spec;
    std::vector<Entry> entries;
    int64_t bytes = 0;
};

// Plans the layout without generating a single weight. The order of entries within a module is the
// order in which writeShard() must send their bytes.
std::vector<Module> modulesOf(const ModelWriter::Options& options, const std::vector<TensorSpec>& specs)
{
    std::vector<Module> modules;
    for (const TensorSpec& spec : specs) {
        Module module{&spec, {}, 0};
        const RowShape shape = rowShape(spec);
        if (ModelWriter::isQuantised(options, spec)) {
            const int bits = bitsOf(options.format);
            const std::string base = spec.name.substr(0, spec.name.size() - 7); // less ".weight"
            const int64_t groups = shape.columns / options.groupSize;
            const int scaleBytes = TensorTypes::size(options.scaleType);
            // A quantised weight is declared in 32-bit words, not in elements. For 512 x 64 at 4
            // bits in groups of 32, the shape is 512 x 8 and takes 16384 bytes; with 16-bit scales
            // there are 2 groups a row, so the scales and the biases take 2048 bytes each.
            module.entries.push_back({spec.name, TensorType::U32, {shape.rows, shape.columns * bits / 32},
                                      shape.rows * shape.columns * bits / 8});
            module.entries.push_back(
                {base + ".scales", options.scaleType, {shape.rows, groups}, shape.rows * groups * scaleBytes});
            module.entries.push_back(
                {base + ".biases", options.scaleType, {shape.rows, groups}, shape.rows * groups * scaleBytes});
        } else {
            const TensorType type = floatType(options.format, options.scaleType);
            module.entries.push_back({spec.name, type, spec.shape, shape.rows * shape.columns * TensorTypes::size(type)});
        }
        for (const Entry& entry : module.entries)
            module.bytes += entry.bytes;
        modules.push_back(std::move(module));
    }
    return modules;
}

// Writes one safetensors file: an 8-byte header length, the JSON header, then the data. The rows
// are generated while writing, so memory holds only about one chunk and the current module's
// scales and biases. An empty list of modules still gives a valid file with just the metadata.
bool writeShard(const QString& path, const ModelWriter::Options& options, const std::vector<const Module*>& modules,
                QString* error)
{
    QJsonObject header{{QStringLiteral("__metadata__"), QJsonObject{{QStringLiteral("format"), QStringLiteral("mlx")}}}};
    // Offsets count from the start of the data, not of the file, and start again at zero in each
    // shard.
    int64_t offset = 0;
    for (const Module* module : modules) {
        for (const Entry& entry : module->entries) {
            QJsonArray shape;
            for (int64_t dimension : entry.shape)
                shape.append(qint64(dimension));
            // QJsonObject keeps its keys sorted, so the header's order differs from that of the
            // data. Readers find a tensor by its offsets, not by its place in the header.
            header.insert(QString::fromStdString(entry.name),
                          QJsonObject{{QStringLiteral("dtype"), QLatin1String(TensorTypes::name(entry.type))},
                                      {QStringLiteral("shape"), shape},
                                      {QStringLiteral("data_offsets"), QJsonArray{qint64(offset), qint64(offset + entry.bytes)}}});
            offset += entry.bytes;
        }
    }
    // The header is finished before it is measured. A size of 45 leaves 5 over and gets 3 spaces,
    // while a multiple of 8 gets none thanks to the outer remainder. The length field is itself 8
    // bytes, so it doesn't disturb the alignment.
    QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    // Spaces after the header start the data on an 8-byte boundary.
    json.append(QByteArray((8 - json.size() % 8) % 8, ' '));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Taken after the padding, since a reader looks for the data at 8 plus this length.
    const auto length = uint64_t(json.size());
    file.write(reinterpret_cast<const char*>(&length), 8);
    file.write(json);
    QByteArray chunk;
    for (const Module* module : modules) {
        // Scales and biases come with each row but belong after the module's whole weight, so they
        // are held back until its last row. For a tensor stored as floats they stay empty.
        QByteArray scales;
        QByteArray biases;
        const RowShape shape = rowShape(*module->spec);
        for (int64_t row = 0; row < shape.rows; ++row) {
            const EncodedRow encoded = encodeRow(options, *module->spec, row);
            chunk.append(encoded.values);
            scales.append(encoded.scales);
            biases.append(encoded.biases);
            // Written out at 4 MiB or more. What remains is carried into the next module, so small
            // tensors don't each cause a write.
            if (chunk.size() >= (4 << 20)) {
                file.write(chunk);
                chunk.clear();
            }
        }
        chunk.append(scales);
        chunk.append(biases);
    }
    file.write(chunk);
    // QSaveFile remembers a failed write and then refuses to commit, so this one check covers the
    // writes above. Until it succeeds, a file already at the path keeps its old content.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// An absent value is written as an explicit null, so the key itself is present either way.
QJsonValue optionalNumber(const std::optional<double>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// The text model's settings, which configJson() uses either as the whole configuration or nested
// under "text_config".
QJsonObject textConfigJson(const TextConfiguration& text)
{
    QJsonArray layerTypes;
    for (TextConfiguration::Attention type : text.layerTypes)
        layerTypes.append(type == TextConfiguration::Attention::Full ? QStringLiteral("full_attention")
                                                                     : QStringLiteral("sliding_attention"));
    // The "default" type means no scaling and is written as null; any other type is written with
    // its factor, whatever it is.
    const QJsonValue ropeScaling =
        text.ropeScalingType == QLatin1String("default")
            ? QJsonValue(QJsonValue::Null)
            : QJsonValue(QJsonObject{{QStringLiteral("rope_type"), text.ropeScalingType},
                                     {QStringLiteral("factor"), text.ropeScalingFactor}});
    return QJsonObject{{QStringLiteral("model_type"), QStringLiteral("gemma3_text")},
                       {QStringLiteral("vocab_size"), qint64(text.vocabSize)},
                       {QStringLiteral("hidden_size"), qint64(text.hiddenSize)},
                       {QStringLiteral("intermediate_size"), qint64(text.intermediateSize)},
                       {QStringLiteral("num_hidden_layers"), qint64(text.numHiddenLayers)},
                       {QStringLiteral("num_attention_heads"), qint64(text.numAttentionHeads)},
                       {QStringLiteral("num_key_value_heads"), qint64(text.numKeyValueHeads)},
                       {QStringLiteral("head_dim"), qint64(text.headDim)},
                       {QStringLiteral("max_position_embeddings"), qint64(text.maxPositionEmbeddings)},
                       {QStringLiteral("rms_norm_eps"), text.rmsNormEps},
                       {QStringLiteral("hidden_activation"), text.hiddenActivation},
                       {QStringLiteral("attention_bias"), text.attentionBias},
                       {QStringLiteral("tie_word_embeddings"), text.tieWordEmbeddings},
                       {QStringLiteral("query_pre_attn_scalar"), text.queryPreAttnScalar},
                       {QStringLiteral("attn_logit_softcapping"), optionalNumber(text.attnLogitSoftcapping)},
                       {QStringLiteral("final_logit_softcapping"), optionalNumber(text.finalLogitSoftcapping)},
                       {QStringLiteral("rope_theta"), text.ropeTheta},
                       {QStringLiteral("rope_local_base_freq"), text.ropeLocalBaseFreq},
                       {QStringLiteral("rope_scaling"), ropeScaling},
                       {QStringLiteral("sliding_window"), qint64(text.slidingWindow)},
                       {QStringLiteral("layer_types"), layerTypes},
                       {QStringLiteral("pad_token_id"), qint64(text.padTokenId)},
                       {QStringLiteral("bos_token_id"), qint64(text.bosTokenId)}};
}

// The presence of a vision configuration decides the layout, not the modelType string: with it the
// text settings are nested, without it they form the root.
QJsonObject configJson(const ModelWriter::Options& options)
{
    const ModelConfiguration& configuration = options.configuration;
    QJsonObject root;
    if (configuration.vision) {
        const VisionConfiguration& vision = *configuration.vision;
        root = QJsonObject{
            {QStringLiteral("model_type"), QStringLiteral("gemma3")},
            {QStringLiteral("architectures"), QJsonArray{QStringLiteral("Gemma3ForConditionalGeneration")}},
            {QStringLiteral("text_config"), textConfigJson(configuration.text)},
            {QStringLiteral("vision_config"),
             QJsonObject{{QStringLiteral("model_type"), QStringLiteral("siglip_vision_model")},
                         {QStringLiteral("hidden_size"), qint64(vision.hiddenSize)},
                         {QStringLiteral("intermediate_size"), qint64(vision.intermediateSize)},
                         {QStringLiteral("num_hidden_layers"), qint64(vision.numHiddenLayers)},
                         {QStringLiteral("num_attention_heads"), qint64(vision.numAttentionHeads)},
                         {QStringLiteral("num_channels"), qint64(vision.numChannels)},
                         {QStringLiteral("image_size"), qint64(vision.imageSize)},
                         {QStringLiteral("patch_size"), qint64(vision.patchSize)},
                         {QStringLiteral("layer_norm_eps"), vision.layerNormEps},
                         {QStringLiteral("hidden_act"), vision.hiddenActivation},
                         {QStringLiteral("vision_use_head"), false}}},
            {QStringLiteral("mm_tokens_per_image"), qint64(configuration.mmTokensPerImage)},
            {QStringLiteral("boi_token_index"), qint64(configuration.boiTokenIndex)},
            {QStringLiteral("eoi_token_index"), qint64(configuration.eoiTokenIndex)},
            {QStringLiteral("image_token_index"), qint64(configuration.imageTokenIndex)}};
    } else {
        root = textConfigJson(configuration.text);
        root.insert(QStringLiteral("architectures"), QJsonArray{QStringLiteral("Gemma3ForCausalLM")});
    }
    // Float formats write neither key. Affine ones write the same object under both names, as MLX
    // models do, so a reader can look for either.
    if (const int bits = bitsOf(options.format)) {
        const QJsonObject quantization{{QStringLiteral("group_size"), options.groupSize},
                                       {QStringLiteral("bits"), bits}};
        root.insert(QStringLiteral("quantization"), quantization);
        root.insert(QStringLiteral("quantization_config"), quantization);
    }
    return root;
}

// Success needs all bytes accepted and the commit done. On failure the QSaveFile goes out of scope
// uncommitted, which discards its temporary file and leaves an earlier file at the path as it was.
bool writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
    return false;
}

// Layers are counted from one for the test, so with 18 layers those at indexes 5, 11 and 17 are
// global. With 26 the last global layer is index 23 and the final two slide.
std::vector<TextConfiguration::Attention> everySixthGlobal(int64_t layers)
{
    std::vector<TextConfiguration::Attention> types;
    for (int64_t i = 0; i < layers; ++i)
        types.push_back((i + 1) % 6 ? TextConfiguration::Attention::Sliding : TextConfiguration::Attention::Full);
    return types;
}

// Shared by both tiny models. The vocabulary must be large enough for SmallTokenizer, and
// layerTypes needs one entry per hidden layer. With a window of 16, a text of 17 tokens is enough
// to make the sliding layer see less than the global one.
TextConfiguration tinyTextConfiguration()
{
    TextConfiguration text;
    text.vocabSize = 512;
    text.hiddenSize = 64;
    text.intermediateSize = 128;
    text.numHiddenLayers = 2;
    text.numAttentionHeads = 2;
    text.numKeyValueHeads = 1;
    text.headDim = 32;
    text.queryPreAttnScalar = 32;
    text.maxPositionEmbeddings = 512;
    text.slidingWindow = 16;
    text.layerTypes = {TextConfiguration::Attention::Sliding, TextConfiguration::Attention::Full};
    return text;
}

// The GGUF name of a text decoder tensor; empty for the vision tower and projector.
QString ggufName(const std::string& name)
{
    std::string rest = name;
    // Text tensors carry the longer prefix inside a multimodal model and the shorter one alone;
    // after this both look the same.
    for (const char* prefix : {"language_model.model.", "model."}) {
        if (rest.rfind(prefix, 0) == 0) {
            rest = rest.substr(std::strlen(prefix));
            break;
        }
    }
    // The multimodal output head lies outside "language_model.model.", so its prefix is still
    // there and is matched in full.
    if (rest == "lm_head.weight" || rest == "language_model.lm_head.weight")
        return QStringLiteral("output.weight");
    if (rest == "embed_tokens.weight")
        return QStringLiteral("token_embd.weight");
    if (rest == "norm.weight")
        return QStringLiteral("output_norm.weight");
    if (rest.rfind("layers.", 0) != 0)
        return {};
    // The search starts at 7, the length of "layers.", so it finds the dot that ends the layer
    // number, however many digits that has.
    const size_t dot = rest.find('.', 7);
    const QString block = QStringLiteral("blk.") + QString::fromStdString(rest.substr(7, dot - 7)) + QLatin1Char('.');
    static const std::pair<const char*, const char*> kNames[] = {
        {"input_layernorm.weight", "attn_norm.weight"},
        {"post_attention_layernorm.weight", "post_attention_norm.weight"},
        {"pre_feedforward_layernorm.weight", "ffn_norm.weight"},
        {"post_feedforward_layernorm.weight", "post_ffw_norm.weight"},
        {"self_attn.q_proj.weight", "attn_q.weight"},
        {"self_attn.k_proj.weight", "attn_k.weight"},
        {"self_attn.v_proj.weight", "attn_v.weight"},
        {"self_attn.o_proj.weight", "attn_output.weight"},
        {"self_attn.q_norm.weight", "attn_q_norm.weight"},
        {"self_attn.k_norm.weight", "attn_k_norm.weight"},
        {"mlp.gate_proj.weight", "ffn_gate.weight"},
        {"mlp.up_proj.weight", "ffn_up.weight"},
        {"mlp.down_proj.weight", "ffn_down.weight"},
    };
    const std::string local = rest.substr(dot + 1);
    for (const auto& [from, to] : kNames) {
        if (local == from)
            return block + QLatin1String(to);
    }
    // A decoder tensor missing from the table also ends here and would be left out without an
    // error, so a new kind of layer tensor needs its own row above.
    return {};
}

} // namespace

ModelWriter::Options ModelWriter::tinyText()
{
    Options options;
    options.configuration.modelType = QStringLiteral("gemma3_text");
    options.configuration.text = tinyTextConfiguration();
    return options;
}

// A 32-pixel image in patches of 8 gives 4 x 4 = 16 patches, which become 4 image tokens, one for
// every 2 x 2 patches.
ModelWriter::Options ModelWriter::tinyMultimodal()
{
    Options options;
    ModelConfiguration& configuration = options.configuration;
    configuration.modelType = QStringLiteral("gemma3");
    configuration.text = tinyTextConfiguration();
    VisionConfiguration vision;
    vision.hiddenSize = 32;
    vision.intermediateSize = 64;
    vision.numHiddenLayers = 1;
    vision.numAttentionHeads = 2;
    vision.imageSize = 32;
    vision.patchSize = 8;
    configuration.vision = vision;
    configuration.mmTokensPerImage = 4;
    // Dereferenced below without a test, which relies on the tiny vocabulary of 512 being enough
    // for the tokenizer. write() builds its tokenizer from the same size, so the ids looked up
    // here match the files it writes.
    const std::optional<SmallTokenizer> tokenizer = SmallTokenizer::make(configuration.text.vocabSize);
    configuration.imageTokenIndex = tokenizer->idOf(QStringLiteral("<image_soft_token>"));
    configuration.boiTokenIndex = tokenizer->idOf(QStringLiteral("<start_of_image>"));
    configuration.eoiTokenIndex = tokenizer->idOf(QStringLiteral("<end_of_image>"));
    return options;
}

ModelWriter::Options ModelWriter::gemma3OneB()
{
    Options options;
    options.configuration.modelType = QStringLiteral("gemma3_text");
    TextConfiguration& text = options.configuration.text;
    text.vocabSize = 262144;
    text.hiddenSize = 1152;
    text.intermediateSize = 6912;
    text.numHiddenLayers = 26;
    text.numAttentionHeads = 4;
    text.numKeyValueHeads = 1;
    // Not the hidden size divided by the heads, which would be 1152 / 4 = 288, so it has to be set
    // on its own.
    text.headDim = 256;
    text.queryPreAttnScalar = 256;
    text.maxPositionEmbeddings = 32768;
    text.slidingWindow = 512;
    text.layerTypes = everySixthGlobal(text.numHiddenLayers);
    return options;
}

// Starts from the larger model and changes only what differs; the heads, vocabulary, window and
// context length carry over.
ModelWriter::Options ModelWriter::gemma3TwoSeventyM()
{
    Options options = gemma3OneB();
    TextConfiguration& text = options.configuration.text;
    text.hiddenSize = 640;
    text.intermediateSize = 2048;
    text.numHiddenLayers = 18;
    // Rebuilt because the inherited list still has 26 entries for what are now 18 layers.
    text.layerTypes = everySixthGlobal(text.numHiddenLayers);
    return options;
}

// The one list of tensors that both writers and both stored...() methods go through. Optional
// tensors are removed here, so they are never written and asking for their values gives an empty
// vector.
std::vector<TensorSpec> ModelWriter::tensors(const Options& options)
{
    std::vector<TensorSpec> specs = Gemma3Family::tensors(options.configuration);
    std::erase_if(specs, [](const TensorSpec& spec) { return spec.optional; });
    return specs;
}

// Only matrices whose rows split into whole groups are quantised; with groups of 64, a matrix 32
// wide stays in floats. The kind is tested before shape[1] is read, as a vector has no second
// dimension.
bool ModelWriter::isQuantised(const Options& options, const TensorSpec& spec)
{
    return bitsOf(options.format) != 0 && spec.kind == TensorSpec::Kind::Matrix
           && spec.shape[1] % options.groupSize == 0;
}

// The floats a reader should find in that row of the folder's weights, or an empty vector for an
// unknown name. A vector has only row 0.
std::vector<float> ModelWriter::storedRow(const Options& options, const std::string& name, int64_t row)
{
    for (const TensorSpec& spec : tensors(options)) {
        if (spec.name == name)
            return encodeRow(options, spec, row).stored;
    }
    return {};
}

// Joins all rows in order into one array. For a matrix of 262144 x 1152 that is about 1.2 GB of
// floats, so storedRow() suits large models better.
std::vector<float> ModelWriter::storedTensor(const Options& options, const std::string& name)
{
    for (const TensorSpec& tensor : tensors(options)) {
        if (tensor.name != name)
            continue;
        std::vector<float> values;
        const RowShape shape = rowShape(tensor);
        values.reserve(size_t(shape.rows * shape.columns));
        for (int64_t row = 0; row < shape.rows; ++row) {
            const std::vector<float> stored = encodeRow(options, tensor, row).stored;
            values.insert(values.end(), stored.begin(), stored.end());
        }
        return values;
    }
    return {};
}

// Checks the options before touching the disk, then writes the JSON files and last the shards. It
// stops at the first failure, leaving the files already finished in the folder.
bool ModelWriter::write(const QString& folder, const Options& options, QString* error)
{
    const std::optional<SmallTokenizer> tokenizer = SmallTokenizer::make(options.configuration.text.vocabSize);
    if (!tokenizer) {
        if (error)
            *error = QStringLiteral("a vocabulary of %1 tokens is smaller than the tokenizer's %2")
                         .arg(options.configuration.text.vocabSize)
                         .arg(SmallTokenizer::minimumVocabularySize());
        return false;
    }
    // A word holds 8 levels of 4 bits or 4 of 8 bits, so a group of 12 is refused at 4 bits. With
    // whole words per group, the division by 32 in the row's word count is exact. Testing the bits
    // first avoids dividing by zero for float formats.
    if (bitsOf(options.format) && options.groupSize % (32 / bitsOf(options.format)) != 0) {
        if (error)
            *error = QStringLiteral("groups of %1 do not fill whole words").arg(options.groupSize);
        return false;
    }
    // If the folder can't be made, the first writeFile() below fails and reports it.
    QDir().mkpath(folder);
    const QDir directory(folder);
    const QByteArray config = QJsonDocument(configJson(options)).toJson(QJsonDocument::Indented);
    if (!writeFile(directory.filePath(ModelFileNames::configuration()), config, error)
        || !writeFile(directory.filePath(ModelFileNames::tokenizer()), tokenizer->tokenizerJson(), error)
        || !writeFile(directory.filePath(ModelFileNames::tokenizerConfiguration()),
                      tokenizer->tokenizerConfigJson(options.chatTemplate), error))
        return false;
    if (options.generationConfiguration) {
        const QJsonObject generation{
            {QStringLiteral("bos_token_id"), qint64(tokenizer->idOf(QStringLiteral("<bos>")))},
            {QStringLiteral("eos_token_id"), QJsonArray{qint64(tokenizer->idOf(QStringLiteral("<eos>"))),
                                                        qint64(tokenizer->idOf(QStringLiteral("<end_of_turn>")))}},
            {QStringLiteral("pad_token_id"), qint64(tokenizer->idOf(QStringLiteral("<pad>")))}};
        if (!writeFile(directory.filePath(ModelFileNames::generationConfiguration()),
                       QJsonDocument(generation).toJson(QJsonDocument::Indented), error))
            return false;
    }

    // Modules go to the shards in order, a new shard starting once a third of the bytes is written.
    const std::vector<TensorSpec> specs = tensors(options);
    // The modules point into specs, and the shard lists below point into modules, so neither
    // vector may be changed until the last shard is written.
    const std::vector<Module> modules = modulesOf(options, specs);
    int64_t total = 0;
    for (const Module& module : modules)
        total += module.bytes;
    const QStringList names = ModelFileNames::weightShards();
    std::vector<std::vector<const Module*>> shards(size_t(names.size()));
    int64_t done = 0;
    for (const Module& module : modules) {
        // The shard follows from the bytes placed before this module, which is never split. With
        // three shards and modules of 500, 300 and 100 bytes, the starts 0, 500 and 800 give
        // shards 0, 1 and 2. Modules of 700 and 200 give 0 and 2, leaving shard 1 empty. The
        // maximum guards against a total of zero, the minimum against an index past the end.
        const auto shard = std::min<size_t>(size_t(done * names.size() / std::max<int64_t>(total, 1)), shards.size() - 1);
        shards[shard].push_back(&module);
        done += module.bytes;
    }
    // Every named shard is written, even one that received no modules.
    for (int i = 0; i < names.size(); ++i) {
        if (!writeShard(directory.filePath(names[i]), options, shards[size_t(i)], error))
            return false;
    }
    return true;
}

// Writes the text decoder alone, even for a multimodal configuration. Two formats are at work: the
// weights are first encoded and decoded as options.format says, then stored as the given type, so
// the GGUF file starts from the same floats as the folder.
bool ModelWriter::writeGguf(const QString& path, const Options& options, GgufWriter::Type type, QString* error)
{
    const TextConfiguration& text = options.configuration.text;
    const std::optional<SmallTokenizer> tokenizer = SmallTokenizer::make(text.vocabSize);
    if (!tokenizer) {
        if (error)
            *error = QStringLiteral("the vocabulary is smaller than the tokenizer");
        return false;
    }
    GgufWriter writer;
    const QString arch = QStringLiteral("gemma3");
    // These codes describe the file as a whole and aren't the numbers of the tensor types: Q8_0 is
    // 7 here but 8 as a tensor type.
    uint32_t fileType = 0;
    switch (type) {
    case GgufWriter::Type::F32:
        fileType = 0;
        break;
    case GgufWriter::Type::F16:
        fileType = 1;
        break;
    case GgufWriter::Type::Q8_0:
        fileType = 7;
        break;
    case GgufWriter::Type::Q4_1:
        fileType = 3;
        break;
    case GgufWriter::Type::BF16:
        fileType = 32;
        break;
    }
    writer.addString(QStringLiteral("general.architecture"), arch);
    writer.addString(QStringLiteral("general.name"), QStringLiteral("Quillby test model"));
    writer.addUInt32(QStringLiteral("general.alignment"), GgufWriter::kAlignment);
    writer.addUInt32(QStringLiteral("general.file_type"), fileType);
    writer.addUInt32(arch + QStringLiteral(".context_length"), uint32_t(text.maxPositionEmbeddings));
    writer.addUInt32(arch + QStringLiteral(".embedding_length"), uint32_t(text.hiddenSize));
    writer.addUInt32(arch + QStringLiteral(".block_count"), uint32_t(text.numHiddenLayers));
    writer.addUInt32(arch + QStringLiteral(".feed_forward_length"), uint32_t(text.intermediateSize));
    writer.addUInt32(arch + QStringLiteral(".attention.head_count"), uint32_t(text.numAttentionHeads));
    writer.addUInt32(arch + QStringLiteral(".attention.head_count_kv"), uint32_t(text.numKeyValueHeads));
    // Stated because readers would otherwise assume the embedding length divided by the heads,
    // which is wrong for the larger presets.
    writer.addUInt32(arch + QStringLiteral(".attention.key_length"), uint32_t(text.headDim));
    writer.addUInt32(arch + QStringLiteral(".attention.value_length"), uint32_t(text.headDim));
    writer.addFloat32(arch + QStringLiteral(".attention.layer_norm_rms_epsilon"), float(text.rmsNormEps));
    writer.addUInt32(arch + QStringLiteral(".attention.sliding_window"), uint32_t(text.slidingWindow));
    // Which layers slide, one flag per layer: without it, readers assume the
    // family's usual five sliding layers to one global, which the tiny models
    // (a sliding layer, then a global one) do not follow.
    std::vector<bool> sliding;
    for (TextConfiguration::Attention type : text.layerTypes)
        sliding.push_back(type == TextConfiguration::Attention::Sliding);
    writer.addBoolArray(arch + QStringLiteral(".attention.sliding_window_pattern"), sliding);
    writer.addFloat32(arch + QStringLiteral(".rope.freq_base"), float(text.ropeTheta));
    // Other scaling types write neither key, so a reader then applies no scaling.
    if (text.ropeScalingType == QLatin1String("linear")) {
        writer.addString(arch + QStringLiteral(".rope.scaling.type"), QStringLiteral("linear"));
        writer.addFloat32(arch + QStringLiteral(".rope.scaling.factor"), float(text.ropeScalingFactor));
    }

    // Three parallel arrays in which a token's position is its id. Each kind must add exactly one
    // type below, or the later types would shift against their tokens.
    QStringList tokens;
    std::vector<float> scores;
    std::vector<int32_t> types;
    for (const SmallTokenizer::Token& token : tokenizer->tokens()) {
        tokens << token.text;
        scores.push_back(token.score);
        // The format's token types: 1 normal, 3 control, 5 unused, 6 byte.
        switch (token.kind) {
        case SmallTokenizer::Kind::Special:
            types.push_back(3);
            break;
        case SmallTokenizer::Kind::Byte:
            types.push_back(6);
            break;
        case SmallTokenizer::Kind::Unused:
            types.push_back(5);
            break;
        case SmallTokenizer::Kind::Normal:
            types.push_back(1);
            break;
        }
    }
    // This name selects llama.cpp's SentencePiece-style tokenizer, which merges pieces by the
    // scores written below.
    writer.addString(QStringLiteral("tokenizer.ggml.model"), QStringLiteral("llama"));
    writer.addString(QStringLiteral("tokenizer.ggml.pre"), QStringLiteral("default"));
    writer.addStringArray(QStringLiteral("tokenizer.ggml.tokens"), tokens);
    writer.addFloat32Array(QStringLiteral("tokenizer.ggml.scores"), scores);
    writer.addInt32Array(QStringLiteral("tokenizer.ggml.token_type"), types);
    writer.addUInt32(QStringLiteral("tokenizer.ggml.bos_token_id"), uint32_t(tokenizer->idOf(QStringLiteral("<bos>"))));
    writer.addUInt32(QStringLiteral("tokenizer.ggml.eos_token_id"), uint32_t(tokenizer->idOf(QStringLiteral("<eos>"))));
    writer.addUInt32(QStringLiteral("tokenizer.ggml.unknown_token_id"), uint32_t(tokenizer->idOf(QStringLiteral("<unk>"))));
    writer.addUInt32(QStringLiteral("tokenizer.ggml.padding_token_id"), uint32_t(tokenizer->idOf(QStringLiteral("<pad>"))));
    // Readers put the start token before a text by themselves, add no end token, and insert no
    // space in front of the first word.
    writer.addBool(QStringLiteral("tokenizer.ggml.add_bos_token"), true);
    writer.addBool(QStringLiteral("tokenizer.ggml.add_eos_token"), false);
    writer.addBool(QStringLiteral("tokenizer.ggml.add_space_prefix"), false);

    for (const TensorSpec& spec : tensors(options)) {
        const QString name = ggufName(spec.name);
        if (name.isEmpty())
            continue;
        const RowShape shape = rowShape(spec);
        // The family's norms scale by 1 + weight; this format stores the factor itself.
        const bool norm = spec.name.size() > 11 && spec.name.ends_with("norm.weight");
        // Vectors stay in 32-bit floats whatever type was asked for, so the block-width test below
        // concerns matrices only.
        const GgufWriter::Type tensorType = spec.shape.size() == 1 ? GgufWriter::Type::F32 : type;
        // Both quantised types store blocks of 32 values: a row of 64 is 2 blocks, one of 640 is
        // 20. The path hasn't been used yet, so refusing here leaves a file already there as it
        // was.
        if ((tensorType == GgufWriter::Type::Q8_0 || tensorType == GgufWriter::Type::Q4_1) && shape.columns % 32 != 0) {
            if (error)
                *error = QStringLiteral("%1 is %2 wide, not whole blocks of 32").arg(name).arg(shape.columns);
            return false;
        }
        writer.addTensor(name, shape.rows, shape.columns, tensorType,
                         [options, spec, norm](int64_t row) {
                             std::vector<float> values = encodeRow(options, spec, row).stored;
                             if (norm) {
                                 for (float& value : values)
                                     value += 1.0f;
                             }
                             return values;
                         });
    }
    return writer.write(path, error);
}
