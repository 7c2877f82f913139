/*
 * Checks how KRPageLoad sorts the end of a page load into an outcome and which sentence it gives
 * for a network error. Both tests are tables run through static functions, so no page is loaded.
 */
#include "shell/helpers/ServiceURLs.h"
#include "tests/support/QuillbyTest.h"
#include "timeline/KRPageLoad.h"

class KRPageLoadTest : public QuillbyTest
{
};

TEST_F(KRPageLoadTest, OutcomesOfMainFrameLoads)
{
    // classify has to know the service's own host before it runs: a 500 from that host gives
    // ServerError, while the same 500 from example.org gives Finished.
    ServiceURLs::overrideBaseURL(QStringLiteral("https://quillby.example"));
    using Outcome = KRPageLoad::Outcome;
    using Domain = KRPageLoad::Domain;
    const QUrl service(QStringLiteral("https://quillby.example/hybrid/timeline"));
    const QUrl other(QStringLiteral("https://example.org/page"));
    struct Case
    {
        const char* name;
        bool succeeded;
        bool stopped;
        Domain domain;
        int code;
        QUrl url;
        Outcome outcome;
        bool good;
        int status;
    };
    // The code counts as an HTTP status just with Domain::HttpStatus. The refused row carries -102
    // from Domain::Connection, so its httpStatus stays 0. Finished does not mean good: the 403 row
    // is Finished, yet isGood is false.
    const Case cases[] = {
        {"ok", true, false, Domain::HttpStatus, 200, service, Outcome::Finished, true, 200},
        {"not over http", true, false, Domain::None, 0, service, Outcome::Finished, true, 0},
        {"forbidden page shows", false, false, Domain::HttpStatus, 403, service, Outcome::Finished, false, 403},
        {"service 500", false, false, Domain::HttpStatus, 500, service, Outcome::ServerError, false, 500},
        {"500 elsewhere", false, false, Domain::HttpStatus, 500, other, Outcome::Finished, false, 500},
        {"503 is no server error", false, false, Domain::HttpStatus, 503, service, Outcome::Finished, false, 503},
        {"refused", false, false, Domain::Connection, -102, service, Outcome::Failed, false, 0},
        {"aborted", false, false, Domain::Internal, -3, service, Outcome::Cancelled, false, 0},
        {"stopped", false, true, Domain::None, 0, service, Outcome::Cancelled, false, 0},
    };
    for (const Case& c : cases) {
        const KRPageLoad load = KRPageLoad::classify(c.succeeded, c.stopped, c.domain, c.code, c.url, QString());
        EXPECT_EQ(int(load.outcome), int(c.outcome)) << c.name;
        EXPECT_EQ(load.isGood(), c.good) << c.name;
        EXPECT_EQ(load.httpStatus, c.status) << c.name;
    }
}

TEST_F(KRPageLoadTest, FailedLoadsGetTheSentences)
{
    // The first five codes have sentences of their own, which win over the error string, as -102
    // shows. For the rest the string is used if it reads as plain text, as with -999; a "net::"
    // name or markup gives the general sentence.
    const struct
    {
        int code;
        const char* errorString;
        const char* sentence;
    } cases[] = {
        {-106, "", "The internet connection appears to be offline."},
        {-105, "", "The server could not be found. Check your internet connection and try again."},
        {-101, "", "The network connection was lost. Please try again."},
        {-102, "net::ERR_CONNECTION_REFUSED", "Could not connect to the server. Please try again."},
        {-118, "", "The request timed out. Please try again."},
        {-312, "net::ERR_UNSAFE_PORT", "The request could not be completed. Please try again."},
        {-200, "<strong>bad</strong> certificate", "The request could not be completed. Please try again."},
        {-999, "The certificate has expired.", "The certificate has expired."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KRPageLoad::messageForNetworkError(c.code, QString::fromLatin1(c.errorString)),
                  QString::fromLatin1(c.sentence))
            << c.code;
}
