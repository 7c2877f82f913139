#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ai/runtime/TensorType.h"

// One tensor of a weight file, used in place: `bytes` lies inside the shard's
// read-only map and stays valid while the store that gave it is alive. The data
// need not be aligned to its element type: read it through the conversion
// functions or with memcpy, never through a cast pointer.
struct WeightTensor
{
    std::string name;
    TensorType type = TensorType::F32;
    std::vector<int64_t> shape;
    std::span<const std::byte> bytes;
    int shard = 0; // index of the shard that holds it

    int64_t elementCount() const
    {
        int64_t count = 1;
        for (int64_t dimension : shape)
            count *= dimension;
        return count;
    }
};
