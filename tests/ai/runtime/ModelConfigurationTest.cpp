/*
 * Turns configuration texts into ModelConfiguration values and checks the fields, the defaults,
 * the refusals and the quantisation of single modules. Every text takes the same path through
 * read(): the JSON5 parser makes a map of it, and ModelFamilies interprets that map. The texts
 * stand inline, so no model folder is needed. Where a layer pattern is derived from a number, the
 * expected list is built separately by fullEvery().
 */
#include <gtest/gtest.h>

#include "ai/runtime/Json5Reader.h"
#include "ai/runtime/ModelFamilies.h"
#include "tests/support/QtPrinters.h"

namespace {

using Attention = TextConfiguration::Attention;

// Text that does not parse is a mistake in the test, so it is reported here and leaves *error
// untouched. A refusal by ModelFamilies is not reported: it comes back as an empty optional with
// the reason in *error, for the caller to judge.
std::optional<ModelConfiguration> read(const QByteArray& json, QString* error = nullptr)
{
    QString reason;
    const std::optional<QVariant> value = Json5Reader::parse(json, &reason);
    EXPECT_TRUE(value) << reason.toStdString();
    if (!value)
        return std::nullopt;
    std::optional<ModelConfiguration> configuration = ModelFamilies::readConfiguration(value->toMap(), &reason);
    if (error)
        *error = reason;
    return configuration;
}

// Layers count from one here, so every pattern-th layer is full. With pattern 6 and 26 layers the
// indices 5, 11, 17 and 23 are full, and the last two layers slide. A pattern longer than the
// model gives sliding layers only.
std::vector<Attention> fullEvery(int pattern, int layers)
{
    std::vector<Attention> types;
    for (int i = 0; i < layers; ++i)
        types.push_back((i + 1) % pattern ? Attention::Sliding : Attention::Full);
    return types;
}

} // namespace

TEST(ModelConfigurationTest, ReadsTheTextDecoder)
{
    // The shape of the family's published 1B configuration.
    const std::optional<ModelConfiguration> configuration = read(R"({
        "architectures": ["Gemma3ForCausalLM"], "attention_bias": false, "attn_logit_softcapping": null,
        "bos_token_id": 2, "eos_token_id": [1, 106], "final_logit_softcapping": null, "head_dim": 256,
        "hidden_activation": "gelu_pytorch_tanh", "hidden_size": 1152, "intermediate_size": 6912,
        "max_position_embeddings": 32768, "model_type": "gemma3_text", "num_attention_heads": 4,
        "num_hidden_layers": 26, "num_key_value_heads": 1, "pad_token_id": 0, "query_pre_attn_scalar": 256,
        "rms_norm_eps": 1e-06, "rope_local_base_freq": 10000, "rope_scaling": null, "rope_theta": 1000000,
        "sliding_window": 512, "sliding_window_pattern": 6, "torch_dtype": "bfloat16", "vocab_size": 262144})");
    // The lines below dereference the optional, so the test must stop here if it is empty.
    ASSERT_TRUE(configuration);
    const TextConfiguration& text = configuration->text;
    EXPECT_EQ(configuration->modelType, QStringLiteral("gemma3_text"));
    // The text has neither a vision nor a quantization section, and both must read as absent
    // rather than as defaults.
    EXPECT_FALSE(configuration->vision);
    EXPECT_FALSE(configuration->quantization.isEnabled());
    EXPECT_EQ(text.vocabSize, 262144);
    EXPECT_EQ(text.hiddenSize, 1152);
    EXPECT_EQ(text.intermediateSize, 6912);
    EXPECT_EQ(text.numAttentionHeads, 4);
    EXPECT_EQ(text.numKeyValueHeads, 1);
    EXPECT_EQ(text.maxPositionEmbeddings, 32768);
    EXPECT_EQ(text.slidingWindow, 512);
    // Exact comparison works because 1e-06 in the text and 1e-6 here name the same decimal and so
    // the same nearest double.
    EXPECT_EQ(text.rmsNormEps, 1e-6);
    EXPECT_EQ(text.ropeTheta, 1e6);
    // A null in the text must leave the optional unset, not set it to zero.
    EXPECT_FALSE(text.attnLogitSoftcapping);
    EXPECT_EQ(text.layerTypes, fullEvery(6, 26));
}

TEST(ModelConfigurationTest, ReadsTheMultimodalFormWithItsNestedDefaults)
{
    // The shape of the family's published 4B configuration: most text keys left to their defaults.
    const std::optional<ModelConfiguration> configuration = read(R"({
        "architectures": ["Gemma3ForConditionalGeneration"], "boi_token_index": 255999, "eoi_token_index": 256000,
        "eos_token_id": [1, 106], "image_token_index": 262144, "initializer_range": 0.02, "mm_tokens_per_image": 256,
        "model_type": "gemma3",
        "text_config": {"hidden_size": 2560, "intermediate_size": 10240, "model_type": "gemma3_text",
                        "num_hidden_layers": 34, "rope_scaling": {"factor": 8.0, "rope_type": "linear"},
                        "sliding_window": 1024},
        "vision_config": {"hidden_size": 1152, "image_size": 896, "intermediate_size": 4304,
                          "model_type": "siglip_vision_model", "num_attention_heads": 16, "num_hidden_layers": 27,
                          "patch_size": 14, "vision_use_head": false}})");
    ASSERT_TRUE(configuration);
    const TextConfiguration& text = configuration->text;
    EXPECT_EQ(text.hiddenSize, 2560);
    EXPECT_EQ(text.numHiddenLayers, 34);
    // From here to headDim the text names none of the keys, so these are defaults. The default
    // vocabulary of 262208 has room for the image token at 262144, which a vocabulary of 262144
    // entries would not.
    EXPECT_EQ(text.vocabSize, 262208);
    EXPECT_EQ(text.numAttentionHeads, 8);
    EXPECT_EQ(text.numKeyValueHeads, 4);
    EXPECT_EQ(text.headDim, 256);
    // Both scaling values come from the object nested inside text_config.
    EXPECT_EQ(text.ropeScalingType, QStringLiteral("linear"));
    EXPECT_EQ(text.ropeScalingFactor, 8.0);
    EXPECT_EQ(text.ropeLocalBaseFreq, 10000.0);
    // Neither layer_types nor a pattern is given, so the default pattern of 6 has to spread over
    // the 34 layers named here.
    EXPECT_EQ(text.layerTypes, fullEvery(6, 34));
    ASSERT_TRUE(configuration->vision);
    EXPECT_EQ(configuration->vision->hiddenSize, 1152);
    // An image of 896 pixels in patches of 14 gives 64 a side. The 256 image tokens form a square
    // of 16 by 16, so each one stands for 4 by 4 patches.
    EXPECT_EQ(configuration->vision->patchesPerSide(), 64);
    EXPECT_EQ(configuration->vision->numChannels, 3);
    EXPECT_EQ(configuration->mmTokensPerImage, 256);
    EXPECT_EQ(configuration->imageTokenIndex, 262144);
}

TEST(ModelConfigurationTest, AbsentKeysTakeTheFamilyDefaults)
{
    // Each row sets a few keys and lists what the related fields must become. The first names only
    // the model type and so shows the plain defaults. The second turns a pattern of 2 over 4
    // layers into sliding, full, sliding, full. The third gives layer_types, which must be taken
    // as written. The fourth says "type" where other texts say "rope_type", and both must be
    // understood.
    const struct
    {
        QByteArray json;
        double ropeTheta;
        double ropeLocal;
        QString scaling;
        double factor;
        int64_t window;
        std::vector<Attention> layers;
    } cases[] = {
        {R"({"model_type": "gemma3_text"})", 1e6, 1e4, "default", 1.0, 4096, fullEvery(6, 26)},
        {R"({"model_type": "gemma3_text", "num_hidden_layers": 4, "sliding_window_pattern": 2})", 1e6, 1e4,
         "default", 1.0, 4096, fullEvery(2, 4)},
        {R"({"model_type": "gemma3_text", "num_hidden_layers": 3, "rope_theta": 5e5, "sliding_window": 128,
             "layer_types": ["full_attention", "sliding_attention", "full_attention"]})",
         5e5, 1e4, "default", 1.0, 128, {Attention::Full, Attention::Sliding, Attention::Full}},
        {R"({"model_type": "gemma3_text", "rope_scaling": {"type": "linear", "factor": 4}, "rope_local_base_freq": 2e4})",
         1e6, 2e4, "linear", 4.0, 4096, fullEvery(6, 26)},
        // JSON5: comments, trailing commas, and NaN where nothing reads it.
        {"// written by hand\n{model_type: 'gemma3_text', /* small */ num_hidden_layers: 2, sliding_window: 64,"
         " initializer_range: NaN, max_norm: Infinity, rope_scaling: null,}",
         1e6, 1e4, "default", 1.0, 64, fullEvery(6, 2)},
    };
    for (const auto& c : cases) {
        QString error;
        const std::optional<ModelConfiguration> configuration = read(c.json, &error);
        // The text goes into each message because the rows share these checks and a line number
        // alone would not tell which row failed.
        ASSERT_TRUE(configuration) << c.json.toStdString() << ": " << error.toStdString();
        const TextConfiguration& text = configuration->text;
        EXPECT_EQ(text.ropeTheta, c.ropeTheta) << c.json.toStdString();
        EXPECT_EQ(text.ropeLocalBaseFreq, c.ropeLocal) << c.json.toStdString();
        EXPECT_EQ(text.ropeScalingType, c.scaling) << c.json.toStdString();
        EXPECT_EQ(text.ropeScalingFactor, c.factor) << c.json.toStdString();
        EXPECT_EQ(text.slidingWindow, c.window) << c.json.toStdString();
        EXPECT_EQ(text.layerTypes, c.layers) << c.json.toStdString();
        // No row sets these three keys, so the same defaults must hold throughout.
        EXPECT_EQ(text.hiddenSize, 2304);
        EXPECT_EQ(text.queryPreAttnScalar, 256);
        EXPECT_TRUE(text.tieWordEmbeddings);
    }
}

TEST(ModelConfigurationTest, UnusableConfigurationsAreRefusedWithTheirKey)
{
    // Each message is a part of the error and mostly names the key, often with the section that
    // holds it, so that a bad value in text_config is not blamed on the top level. Three key-value
    // heads are refused because they do not divide 8, and a patch of 15 because 896 leaves a
    // remainder of 11. Linear scaling must name its factor; the default of 1.0 does not stand in
    // for it. NaN is refused for rms_norm_eps, which is read, though it passes in keys that are
    // not.
    const struct
    {
        QByteArray json;
        const char* message;
    } cases[] = {
        {R"({"model_type": "gemma4"})", "the model type \"gemma4\" is not supported (supported: gemma3_text, gemma3)"},
        {R"({"hidden_size": 64})", "no \"model_type\" is named"},
        {R"({"model_type": "gemma3_text", "hidden_size": "wide"})", "\"hidden_size\" in config.json must be a whole number"},
        {R"({"model_type": "gemma3_text", "hidden_size": 0})", "from 1 to 1048576"},
        {R"({"model_type": "gemma3_text", "num_hidden_layers": 1.5})", "\"num_hidden_layers\" in config.json"},
        {R"({"model_type": "gemma3_text", "num_attention_heads": 8, "num_key_value_heads": 3})", "must divide num_attention_heads"},
        {R"({"model_type": "gemma3_text", "num_hidden_layers": 2, "layer_types": ["full_attention"]})", "one type for each of the 2 layers"},
        {R"({"model_type": "gemma3_text", "layer_types": "full"})", "\"layer_types\""},
        {R"({"model_type": "gemma3_text", "rope_scaling": {"rope_type": "yarn", "factor": 2}})", "only \"default\" and \"linear\""},
        {R"({"model_type": "gemma3_text", "rope_scaling": {"rope_type": "linear"}})", "\"factor\" in rope_scaling of config.json is missing"},
        {R"({"model_type": "gemma3_text", "rms_norm_eps": NaN})", "\"rms_norm_eps\" in config.json must be a finite number above zero"},
        {R"({"model_type": "gemma3_text", "hidden_activation": "relu"})", "only \"gelu_pytorch_tanh\" is supported"},
        {R"({"model_type": "gemma3_text", "tie_word_embeddings": "yes"})", "must be true or false"},
        {R"({"model_type": "gemma3_text", "quantization": {"group_size": 64, "bits": 3}})", "only 4 and 8 are supported"},
        {R"({"model_type": "gemma3_text", "quantization": {"group_size": 48, "bits": 4}})", "only 32, 64 and 128"},
        {R"({"model_type": "gemma3_text", "quantization": {"group_size": 32, "bits": 4, "mode": "mxfp4"}})", "only \"affine\""},
        {R"({"model_type": "gemma3_text", "quantization": 4})", "\"quantization\" in config.json must be an object"},
        {R"({"model_type": "gemma3", "text_config": [1]})", "\"text_config\" in config.json must be an object"},
        {R"({"model_type": "gemma3", "text_config": {"hidden_size": -1}})", "\"hidden_size\" in text_config"},
        {R"({"model_type": "gemma3", "vision_config": {"image_size": 896, "patch_size": 15}})", "must divide image_size"},
        // The vision defaults (224 / 16) leave 14 patches a side, which 256 image tokens cannot pool.
        {R"({"model_type": "gemma3"})", "\"mm_tokens_per_image\" in config.json (256) must be a square"},
    };
    for (const auto& c : cases) {
        QString error;
        // read() reports unparsable text by itself, so a failure shown only here means that a bad
        // configuration was accepted.
        EXPECT_FALSE(read(c.json, &error)) << c.json.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message)))
            << c.json.toStdString() << " gave " << error.toStdString() << "\n  expected: " << c.message;
    }
}

TEST(ModelConfigurationTest, QuantisationMayDifferPerModule)
{
    // Overrides sit in the same object as the general settings, keyed by module name. An object
    // gives the module its own settings, and false leaves it unquantised.
    const std::optional<ModelConfiguration> configuration = read(R"({"model_type": "gemma3_text",
        "quantization": {"group_size": 64, "bits": 4,
                         "model.layers.0.mlp.down_proj": {"group_size": 32, "bits": 8},
                         "model.embed_tokens": false}})");
    ASSERT_TRUE(configuration);
    const Quantization& quantization = configuration->quantization;
    ASSERT_TRUE(quantization.isEnabled());
    // This module has no entry of its own and must fall back to the general 4 bits in groups of
    // 64.
    const auto up = quantization.forModule(QStringLiteral("model.layers.0.mlp.up_proj"));
    ASSERT_TRUE(up);
    EXPECT_EQ(up->bits, 4);
    EXPECT_EQ(up->groupSize, 64);
    // Its sibling in the same layer has an entry, which must replace both the bits and the group
    // size.
    const auto down = quantization.forModule(QStringLiteral("model.layers.0.mlp.down_proj"));
    ASSERT_TRUE(down);
    EXPECT_EQ(down->bits, 8);
    EXPECT_EQ(down->groupSize, 32);
    // Quantisation is enabled for the model as a whole, yet this module must get no settings. A
    // caller therefore has to ask per module and not rely on isEnabled().
    EXPECT_FALSE(quantization.forModule(QStringLiteral("model.embed_tokens")));
}
