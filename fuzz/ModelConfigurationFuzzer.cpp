// A downloaded model's "config.json", read as JSON5 and by the family its
// "model_type" names, and the tensors that configuration implies. Property: a
// configuration that is refused says why.

#include "ai/runtime/Json5Reader.h"
#include "ai/runtime/ModelFamilies.h"
#include "ai/runtime/TensorSpec.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const std::optional<QVariant> value =
        Json5Reader::parse(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (!value) {
        if (error.isEmpty())
            FuzzSupport::fail("JSON refused without a reason");
        return 0;
    }
    if (value->typeId() != QMetaType::QVariantMap)
        return 0;
    const std::optional<ModelConfiguration> configuration = ModelFamilies::readConfiguration(value->toMap(), &error);
    if (!configuration) {
        if (error.isEmpty())
            FuzzSupport::fail("a configuration refused without a reason");
        return 0;
    }
    const ModelFamily* family = ModelFamilies::find(configuration->modelType);
    if (!family)
        FuzzSupport::fail("a configuration read for no family");
    (void)family->tensors(*configuration);
    return 0;
}
