// The model family's tokenizer file is 33 MB with 262,144 pieces and 514,906
// merges: loading it must stay under 1 s, and encoding a 5,000-character
// prompt under 5 ms. The file comes from scripts/fetch-test-data.sh.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ai/tokenizer/PreTrainedTokenizer.h"
#include "ai/tokenizer/TokenizerLoader.h"
#include "testing/ReferenceData.h"

namespace {

// Times loading the tokenizer and encoding one long prompt with it. Both benchmarks skip with a
// message when the reference data is absent; the encoding one finds its prompt by name in a JSON
// file and gets an empty string if the file or entry is not found.
QString longText()
{
    QFile file(QStringLiteral(QUILLBY_SOURCE_DIR "/tests/data/tokenizer/expected-ids.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("texts")).toArray()) {
        if (entry.toObject().value(QStringLiteral("name")).toString() == QLatin1String("5,000 characters"))
            return entry.toObject().value(QStringLiteral("text")).toString();
    }
    return {};
}

bool skipWithoutReference(benchmark::State& state)
{
    if (ReferenceData::hasTokenizer())
        return false;
    // Static, so the pointer from c_str() stays valid after this function returns.
    static const std::string message = ReferenceData::missingTokenizerMessage().toStdString();
    state.SkipWithError(message.c_str());
    return true;
}

} // namespace

static void BM_LoadTokenizer(benchmark::State& state)
{
    if (skipWithoutReference(state))
        return;
    for (auto _ : state) {
        const auto tokenizer = TokenizerLoader::load(ReferenceData::tokenizerFolder());
        benchmark::DoNotOptimize(tokenizer.get());
    }
}
BENCHMARK(BM_LoadTokenizer)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_EncodeLongPrompt(benchmark::State& state)
{
    if (skipWithoutReference(state))
        return;
    // The library may call this function several times to settle on an iteration count; static
    // keeps the load to the first call.
    static const auto tokenizer = TokenizerLoader::load(ReferenceData::tokenizerFolder());
    const QString text = longText();
    // An empty text from longText() also ends here, since 0 < 5000.
    if (!tokenizer || text.size() < 5000) {
        state.SkipWithError("cannot load the tokenizer or the text");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(tokenizer->encode(text, true));
    // Items are UTF-16 units: 200 passes over 5,000 of them count as 1,000,000.
    state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_EncodeLongPrompt)->Unit(benchmark::kMicrosecond);
