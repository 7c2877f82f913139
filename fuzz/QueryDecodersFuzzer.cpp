// Query strings and percent escapes come from links, callbacks and form answers.

#include "fuzz/FuzzSupport.h"
#include "platform/UrlEncoding.h"
#include "shell/helpers/KRLinkQuery.h"

// The same input goes through two sets of decoders: as raw bytes through UrlEncoding, whose pairs
// must survive being written and read again, and as text through KRLinkQuery.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw = FuzzSupport::bytes(data, size);
    (void)UrlEncoding::percentDecode(raw, false);
    (void)UrlEncoding::percentDecode(raw, true);
    (void)UrlEncoding::readQueryMap(raw);

    // What was read writes back to the same pairs.
    const QList<QPair<QString, QString>> pairs = UrlEncoding::readQueryString(raw);
    QByteArray written;
    for (const auto& [name, value] : pairs) {
        // Every pair writes at least its "=", so this is empty only before the first pair; ("a",
        // "1") and ("b", "") become "a=1&b=".
        if (!written.isEmpty())
            written += '&';
        written += UrlEncoding::encodeQueryComponent(name) + '=' + UrlEncoding::encodeQueryComponent(value);
    }
    const QList<QPair<QString, QString>> reread = UrlEncoding::readQueryString(written);
    // The sizes are compared first so that the loop cannot index past the end of reread; order and
    // duplicates count too.
    bool same = reread.size() == pairs.size();
    for (qsizetype i = 0; same && i < pairs.size(); ++i)
        same = reread[i].first == pairs[i].first && reread[i].second == pairs[i].second;
    if (!same)
        FuzzSupport::fail("query pairs do not survive being written again");

    const QString text = FuzzSupport::text(data, size);
    const QString decoded = KRLinkQuery::percentDecoded(text);
    // Only a percent sign may lead to a change here, so "a+b" has to come back with its plus.
    if (!text.contains(QLatin1Char('%')) && decoded != text)
        FuzzSupport::fail("text without escapes changed by decoding");
    (void)KRLinkQuery::queryArgument(text, QStringLiteral("code"));
    (void)KRLinkQuery::queryArgument(text, text.left(3));
    return 0;
}
