#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <QString>

#include "ai/runtime/WeightTensor.h"

// The layout of a safetensors file: a little-endian 64-bit header length, a
// JSON header naming each tensor's type, shape and byte span in the data area
// that follows, then the data. The header comes from a download and is trusted
// in nothing: a tensor is given out only when its span lies inside the data
// area, matches its type and shape, and overlaps no other tensor.
namespace SafetensorsFile {

constexpr uint64_t kMaxHeaderBytes = 100 * 1024 * 1024;

// Reads the header of a whole file's bytes; the tensors' `bytes` point into
// `file`. Nothing with `error` set when the file is malformed.
std::optional<std::vector<WeightTensor>> parse(std::span<const std::byte> file, QString* error);

} // namespace SafetensorsFile
