// Home pages come from any weblog the user names; they go through HTML Tidy
// and then the XML reader.

#include <QUrl>

#include "fuzz/FuzzSupport.h"
#include "shell/weblog/KRXMLLinkParser.h"

// The first byte of an input picks the link relation to look for and the rest is the page; each
// address the parser finds must then be a valid http or https one with a host.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString rels[] = {QStringLiteral("EditURI"), QStringLiteral("micropub"),
                                   QStringLiteral("authorization_endpoint"), QStringLiteral("token_endpoint")};
    if (size == 0)
        return 0;
    // The divisor matches the four entries of rels, so a first byte of 6 picks index 2,
    // "authorization_endpoint"; a longer or shorter list needs another divisor.
    const QString& rel = rels[data[0] % 4];
    const KRXMLLinkParser parser = KRXMLLinkParser::parsedResponseFromData(
        FuzzSupport::bytes(data + 1, size - 1), rel, QStringLiteral("http://blog.example/home/"));
    for (const QString& found : parser.foundURLs()) {
        const QUrl url(found);
        if (!url.isValid() || url.host().isEmpty() ||
            (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
            FuzzSupport::fail("a found link that is not an http or https address");
    }
    return 0;
}
