/*
 * Checks which addresses may serve as the service's base and how the default one is overridden.
 * The override is shared by the whole process, so the test that sets it also clears it.
 */
#include "shell/helpers/ServiceURLs.h"
#include "tests/support/QuillbyTest.h"

TEST(ServiceURLsTest, OnlyHttpsOrLoopbackHttpServes)
{
    // Plain http passes only for a loopback host. "127.0.0.1.evil.example" merely begins like one,
    // so comparing prefixes would not do. A login in the address or a missing host rules out even
    // https.
    const struct
    {
        const char* url;
        bool acceptable;
    } cases[] = {
        {"https://quillby.example", true},
        {"https://quillby.example:8443", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.0.0.2:8080", true},
        {"http://localhost:8080", true},
        {"http://[::1]:8080", true},
        {"http://quillby.example", false},
        {"http://127.0.0.1.evil.example", false},
        {"ftp://quillby.example", false},
        {"https://user:pw@quillby.example", false},
        {"https:///nohost", false},
        {"not a url", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ServiceURLs::isAcceptableBase(QString::fromLatin1(c.url)), c.acceptable) << c.url;
    }
}

TEST(ServiceURLsTest, DefaultsAndOverrides)
{
    // The variable can replace the default, so the built-in address is checked only when it is
    // unset or empty.
    if (qEnvironmentVariableIsEmpty("QUILLBY_SERVICE_URL")) {
        EXPECT_EQ(ServiceBaseURL(), QStringLiteral("https://quillby.example"));
    }
    ServiceURLs::overrideBaseURL(QStringLiteral("http://127.0.0.1:1234"));
    EXPECT_EQ(ServiceBaseURL(), QStringLiteral("http://127.0.0.1:1234"));
    ServiceURLs::overrideBaseURL(QString());
    EXPECT_FALSE(ServiceBaseURL().endsWith(QLatin1Char('/')));
    EXPECT_TRUE(ServiceCDNBaseURL().startsWith(QLatin1String("https://")) || !qEnvironmentVariableIsEmpty("QUILLBY_CDN_URL"));
}
