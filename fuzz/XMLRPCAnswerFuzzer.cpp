// XML-RPC answers come from any weblog the user names.

#include "fuzz/FuzzSupport.h"
#include "shell/weblog/KRXMLRPCParser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const KRXMLRPCParser parser = KRXMLRPCParser::parsedResponseFromData(FuzzSupport::bytes(data, size));
    if (parser.hasFault()) {
        // A reported fault must hold a map, else the run fails. The message is then built and
        // dropped, so that the code building it meets the same odd input.
        if (parser.responseFault().typeId() != QMetaType::QVariantMap)
            FuzzSupport::fail("a fault that is not a struct");
        (void)parser.faultMessage();
    }
    return 0;
}
