/*
 * Builds sign-in addresses by joining an encoded query to page(). Both builders pass the stored
 * text size through fontSizeForTextSize, so the same default applies to each.
 */
#include "shell/helpers/KRSignInAddress.h"

#include "shell/helpers/ServiceURLs.h"

namespace KRSignInAddress {

namespace {

constexpr qlonglong kDefaultFontSize = 15;

QUrl signInURL(const QByteArray& query)
{
    // Strict parsing turns a malformed address into an invalid URL instead of repairing it, so the
    // query must arrive encoded.
    return QUrl::fromEncoded(page().toUtf8() + '?' + query, QUrl::StrictMode);
}

} // namespace

QString page()
{
    return ServiceBaseURL() + QStringLiteral("/hybrid/signin");
}

QUrl timelineURL(const Parameters& parameters)
{
    // Encoding keeps a "&" in the token from starting a new argument. A width of 640.5 is written
    // as "640.500000", whatever the locale.
    return signInURL("token=" + QUrl::toPercentEncoding(parameters.token) + "&width=" + QByteArray::number(parameters.width, 'f', 6)
                     + "&minutes=0&desktop=1&fontsize=" + QByteArray::number(fontSizeForTextSize(parameters.textSize))
                     + "&darkmode=" + (parameters.darkMode ? "1" : "0")
                     + "&fontsystem=1&show_actions=1&show_tags=1&plainjs=1");
}

QUrl textSizeURL(const QString& token, qlonglong textSize)
{
    if (token.isEmpty())
        return QUrl();
    return signInURL("token=" + QUrl::toPercentEncoding(token) + "&fontsize="
                     + QByteArray::number(fontSizeForTextSize(textSize)) + "&plainjs=1");
}

qlonglong fontSizeForTextSize(qlonglong textSize)
{
    return textSize > 0 ? textSize : kDefaultFontSize;
}

} // namespace KRSignInAddress
