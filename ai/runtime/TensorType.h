#pragma once

#include <optional>
#include <string_view>

// The element types a weight file can name. Only the floating types and the
// 32-bit words of packed quantised weights are ever computed with; the others
// are known so that a file naming them is read (and refused by the model's
// shape checks) rather than taken for a broken file.
enum class TensorType {
    Bool,
    U8,
    I8,
    F8E5M2,
    F8E4M3,
    U16,
    I16,
    F16,
    BF16,
    U32,
    I32,
    F32,
    U64,
    I64,
    F64,
};

namespace TensorTypes {

// The type a weight file names ("F32", "BF16", "U32"…); nothing for an unknown name.
std::optional<TensorType> fromName(std::string_view name);
// The file's name of a type.
const char* name(TensorType type);
// Bytes per element.
int size(TensorType type);
// F32, F16 or BF16: the types a row of plain weights can hold.
bool isFloat(TensorType type);

} // namespace TensorTypes
