#pragma once

#include <cstdint>
#include <vector>

#include <QString>

// Shapes in messages, as "[6912, 1152]".
namespace TensorShape {

QString text(const std::vector<int64_t>& shape);

} // namespace TensorShape
