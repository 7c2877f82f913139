#pragma once

#include <cstdint>
#include <optional>

#include <QString>

// How every prompt is answered.
struct GenerationSettings
{
    QString systemInstructions = QStringLiteral("You are a helpful assistant.");
    int64_t maximumTokens = 1024;
    double temperature = 0.6; // 0 picks the likeliest token
    double topP = 1.0;        // 1 keeps every token
    int64_t topK = 0;         // 0 keeps every token
    double minP = 0.0;        // 0 keeps every token
    // The prompt is read in steps of this many tokens.
    int64_t prefillStep = 512;
    // The most memory a prompt's sequence (its key-value cache and buffers) may
    // take; a longer prompt is refused rather than read.
    uint64_t memoryBudgetBytes = defaultMemoryBudget();
    // The random source's seed; none draws one.
    std::optional<uint64_t> seed;

    // A quarter of the physical memory, at least 256 MiB.
    static uint64_t defaultMemoryBudget();
};
