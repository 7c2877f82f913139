/*
 * Keeps the file name and byte size of each element type in one table, searched by name in
 * fromName() and by type, through info(), in name() and size().
 */
#include "ai/runtime/TensorType.h"

#include <array>

namespace {

struct TypeInfo
{
    TensorType type;
    const char* name;
    int size;
};

// A new type needs a row here and a higher count. Without its row, info() falls back to the first
// entry and the type passes for a one-byte BOOL.
constexpr std::array<TypeInfo, 15> kTypes{{
    {TensorType::Bool, "BOOL", 1},
    {TensorType::U8, "U8", 1},
    {TensorType::I8, "I8", 1},
    {TensorType::F8E5M2, "F8_E5M2", 1},
    {TensorType::F8E4M3, "F8_E4M3", 1},
    {TensorType::U16, "U16", 2},
    {TensorType::I16, "I16", 2},
    {TensorType::F16, "F16", 2},
    {TensorType::BF16, "BF16", 2},
    {TensorType::U32, "U32", 4},
    {TensorType::I32, "I32", 4},
    {TensorType::F32, "F32", 4},
    {TensorType::U64, "U64", 8},
    {TensorType::I64, "I64", 8},
    {TensorType::F64, "F64", 8},
}};

const TypeInfo& info(TensorType type)
{
    for (const TypeInfo& entry : kTypes) {
        if (entry.type == type)
            return entry;
    }
    return kTypes.front();
}

} // namespace

namespace TensorTypes {

std::optional<TensorType> fromName(std::string_view name)
{
    // The match is exact and case-sensitive, so "f32" is not found.
    for (const TypeInfo& entry : kTypes) {
        if (name == entry.name)
            return entry.type;
    }
    return std::nullopt;
}

const char* name(TensorType type)
{
    return info(type).name;
}

int size(TensorType type)
{
    return info(type).size;
}

bool isFloat(TensorType type)
{
    return type == TensorType::F32 || type == TensorType::F16 || type == TensorType::BF16;
}

} // namespace TensorTypes
