#include "shell/helpers/KRSignInAddress.h"

#include "shell/helpers/ServiceURLs.h"

namespace KRSignInAddress {

namespace {

constexpr qlonglong kDefaultFontSize = 15;

// The token travels only to an https service or one on this machine.
bool mayCarryToken()
{
    return ServiceURLs::isAcceptableBase(ServiceBaseURL());
}

QUrl signInURL(const QByteArray& query)
{
    return QUrl::fromEncoded(ServiceBaseURL().toUtf8() + "/hybrid/signin?" + query, QUrl::StrictMode);
}

} // namespace

QUrl timelineURL(const Parameters& parameters)
{
    const QByteArray token = mayCarryToken() ? QUrl::toPercentEncoding(parameters.token) : QByteArray();
    return signInURL("token=" + token + "&width=" + QByteArray::number(parameters.width, 'f', 6)
                     + "&minutes=0&desktop=1&fontsize=" + QByteArray::number(fontSizeForTextSize(parameters.textSize))
                     + "&darkmode=" + (parameters.darkMode ? "1" : "0")
                     + "&fontsystem=1&show_actions=1&show_tags=1&plainjs=1");
}

QUrl textSizeURL(const QString& token, qlonglong textSize)
{
    if (token.isEmpty() || !mayCarryToken())
        return QUrl();
    return signInURL("token=" + QUrl::toPercentEncoding(token) + "&fontsize="
                     + QByteArray::number(fontSizeForTextSize(textSize)) + "&plainjs=1");
}

qlonglong fontSizeForTextSize(qlonglong textSize)
{
    return textSize > 0 ? textSize : kDefaultFontSize;
}

} // namespace KRSignInAddress
