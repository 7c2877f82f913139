/*
 * Derives the default memory limit for a prompt from the machine's physical memory.
 */
#include "ai/engine/GenerationSettings.h"

#include <algorithm>

#include "platform/SystemInfo.h"

uint64_t GenerationSettings::defaultMemoryBudget()
{
    constexpr uint64_t kFloor = uint64_t(256) << 20;
    const uint64_t physical = SystemInfo::physicalMemoryBytes();
    // A size of 0 gives 1 GiB. With 8 GiB the budget is 2 GiB; with 512 MiB the quarter is only
    // 128 MiB, so the floor applies.
    return physical ? std::max(kFloor, physical / 4) : uint64_t(1) << 30;
}
