// RSD documents come from any weblog the user names.

#include "fuzz/FuzzSupport.h"
#include "shell/weblog/KRXMLRPCRequest.h"
#include "shell/weblog/KRXMLRSDParser.h"

// The parser collects the endpoints a document lists, processRSD settles on one of them, and the
// address of that one is checked.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const KRXMLRSDParser parser = KRXMLRSDParser::parsedResponseFromData(FuzzSupport::bytes(data, size));
    const KRXMLRPCRequest::Endpoint endpoint = KRXMLRPCRequest::processRSD(parser.foundEndpoints());
    // A null address passes as no endpoint, but an empty one that is not null fails, since it does
    // not start with "http".
    if (!endpoint.endpoint.isNull() && !endpoint.endpoint.startsWith(QLatin1String("http"), Qt::CaseInsensitive))
        FuzzSupport::fail("an endpoint that is not http or https");
    return 0;
}
