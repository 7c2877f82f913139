// A downloaded weight shard: a safetensors header and the data it describes.
// Property: every tensor given out lies inside the file, after its header,
// and a refused file says why.

#include <span>

#include "ai/runtime/SafetensorsFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
    QString error;
    const std::optional<std::vector<WeightTensor>> tensors = SafetensorsFile::parse(file, &error);
    if (!tensors) {
        if (error.isEmpty())
            FuzzSupport::fail("a file refused without a reason");
        return 0;
    }
    for (const WeightTensor& tensor : *tensors) {
        if (tensor.bytes.empty())
            continue;
        if (tensor.bytes.data() < file.data() + 8 || tensor.bytes.data() + tensor.bytes.size() > file.data() + file.size())
            FuzzSupport::fail("a tensor outside the file");
    }
    return 0;
}
