// A dictation is encoded while the user speaks: ten minutes of microphone
// sound (mono float at 44,100 Hz, in buffers of 4,410 samples) must become
// AAC in an .m4a file in under 5 s on one core.

#include <cmath>
#include <numbers>
#include <vector>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/AacFileWriter.h"

namespace {

void BM_EncodeTenMinutesOfSpeech(benchmark::State& state)
{
    constexpr int kRate = 44100;
    constexpr int kBuffer = 4410;
    // A second of a voice-like mix, repeated.
    std::vector<float> second(kRate);
    for (int i = 0; i < kRate; ++i) {
        const double t = double(i) / kRate;
        second[size_t(i)] = float(0.3 * std::sin(2 * std::numbers::pi * 180 * t)
                                  + 0.15 * std::sin(2 * std::numbers::pi * 720 * t) * std::sin(std::numbers::pi * 3 * t));
    }
    QTemporaryDir folder;
    int run = 0;
    for (auto _ : state) {
        const QString path = folder.filePath(QStringLiteral("speech-%1.m4a").arg(run++));
        AacFileWriter writer(path);
        if (!writer.start()) {
            state.SkipWithError(writer.errorText().toStdString().c_str());
            return;
        }
        for (int s = 0; s < 600; ++s) {
            for (int at = 0; at < kRate; at += kBuffer)
                writer.append(second.data() + at, kBuffer);
        }
        if (!writer.finish()) {
            state.SkipWithError(writer.errorText().toStdString().c_str());
            return;
        }
        state.counters["file_bytes"] = double(QFile(path).size());
        QFile::remove(path);
    }
}
BENCHMARK(BM_EncodeTenMinutesOfSpeech)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
