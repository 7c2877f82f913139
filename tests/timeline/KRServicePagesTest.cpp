/*
 * Checks how sign-in addresses are built and how addresses are sorted into the service's host, its
 * origin and its hybrid pages. All of it works on QUrl values alone, and no page is loaded. The
 * fixture sets a fixed base address before each test, and the expected addresses are spelt out
 * from it byte for byte.
 */
#include <QUrlQuery>

#include "shell/helpers/KRSignInAddress.h"
#include "shell/helpers/ServiceURLs.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/KRServicePages.h"

class KRServicePagesTest : public QuillbyTest
{
protected:
    void SetUp() override
    {
        QuillbyTest::SetUp();
        ServiceURLs::overrideBaseURL(QStringLiteral("https://quillby.example"));
    }
};

TEST_F(KRServicePagesTest, SignInAddressCarriesTheEncodedTokenAndTheDisplaySettings)
{
    KRSignInAddress::Parameters parameters;
    // Each of these characters would damage a query if left bare: a plus can be read as a space,
    // an ampersand would end the value, and the accented letter has to go out as its UTF-8 bytes,
    // %C3%A9.
    parameters.token = QStringLiteral("a+b&c=d/é");
    parameters.width = 612;
    parameters.textSize = 17;
    parameters.darkMode = true;
    const QUrl url = KRSignInAddress::timelineURL(parameters);
    // The comparison fixes the order of the parameters as well as the number format: the width 612
    // is written with six decimals, the text size 17 with none.
    EXPECT_EQ(url.toEncoded(),
              QByteArray("https://quillby.example/hybrid/signin?token=a%2Bb%26c%3Dd%2F%C3%A9&width=612.000000"
                         "&minutes=0&desktop=1&fontsize=17&darkmode=1&fontsystem=1&show_actions=1&show_tags=1"
                         "&plainjs=1"));
    // Decoding must give back the very token that went in, so nothing is encoded twice.
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), parameters.token);
}

TEST_F(KRServicePagesTest, StoredTextSizeZeroAsksForFifteen)
{
    KRSignInAddress::Parameters parameters;
    parameters.textSize = 0;
    const QUrlQuery query(KRSignInAddress::timelineURL(parameters));
    // Zero stands for "not set" and becomes 15. The other two checks cover untouched defaults:
    // dark mode off is sent as 0, and an absent token reads as empty.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("fontsize")), QStringLiteral("15"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("darkmode")), QStringLiteral("0"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("token")), QString());
}

TEST_F(KRServicePagesTest, OnlyTheServiceOriginIsTheService)
{
    // Three questions of growing or differing strictness about one address; a row gives the
    // expected answer to each.
    struct Case
    {
        const char* url;
        bool host;
        bool origin;
        bool hybrid;
    };
    // The host check ignores scheme and port, while the origin check needs both: http or port 8443
    // fails it, and an explicit 443 passes because it is the default for https. A hybrid page
    // needs the host and the path but not the origin, as the two middle rows show.
    const Case cases[] = {
        {"https://quillby.example/hybrid/timeline", true, true, true},
        {"https://QUILLBY.example:443/hybrid/signin", true, true, true},
        {"http://quillby.example/hybrid/timeline", true, false, true},
        {"https://quillby.example:8443/hybrid/timeline", true, false, true},
        {"https://quillby.example/alice", true, true, false},
        {"https://quillby.example.org/hybrid/timeline", false, false, false},
        {"https://evil.example/?https://quillby.example/hybrid/", false, false, false},
        {"about:blank", false, false, false},
    };
    for (const Case& c : cases) {
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(KRServicePages::isServiceHost(url), c.host) << c.url;
        EXPECT_EQ(KRServicePages::isServiceOrigin(url), c.origin) << c.url;
        EXPECT_EQ(KRServicePages::isHybridPage(url), c.hybrid) << c.url;
    }
}

TEST_F(KRServicePagesTest, RedactedAddressLosesItsQuery)
{
    KRSignInAddress::Parameters parameters;
    parameters.token = QStringLiteral("secret-token");
    // The whole query goes, not just the token's value, and the path stays readable.
    EXPECT_EQ(KRServicePages::redacted(KRSignInAddress::timelineURL(parameters)),
              QStringLiteral("https://quillby.example/hybrid/signin"));
}

TEST_F(KRServicePagesTest, TextSizeSignInCarriesTheTokenAndTheSize)
{
    // This address carries only three parameters and uses the same encoding as the timeline's: the
    // plus becomes %2B and the ampersand %26.
    EXPECT_EQ(KRSignInAddress::textSizeURL(QStringLiteral("a+b&c"), 17).toEncoded(),
              QByteArray("https://quillby.example/hybrid/signin?token=a%2Bb%26c&fontsize=17&plainjs=1"));
    // The stored zero turns into 15 here too.
    EXPECT_EQ(QUrlQuery(KRSignInAddress::textSizeURL(QStringLiteral("t"), 0)).queryItemValue(QStringLiteral("fontsize")),
              QStringLiteral("15"));
    // Nothing to send without a token.
    EXPECT_TRUE(KRSignInAddress::textSizeURL(QString(), 17).isEmpty());
}
