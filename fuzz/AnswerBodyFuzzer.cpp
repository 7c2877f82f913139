// Answer bodies from the service and from weblogs, parsed by their content
// type. The input's first line is the Content-Type header, the rest the body.

#include "fuzz/FuzzSupport.h"
#include "platform/HttpClient.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzSupport::bytes(data, size);
    const qsizetype line = input.indexOf('\n');
    if (line < 0)
        return 0;
    const QString contentType = QString::fromLatin1(input.left(line));
    (void)HttpClient::parseBody(input.mid(line + 1), contentType);
    return 0;
}
