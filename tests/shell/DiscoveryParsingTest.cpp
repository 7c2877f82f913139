/*
 * Checks how a weblog's publishing endpoint is discovered, from HTML that may be broken or
 * hostile. A page is searched for links with a given rel, the RSD document such a link names is
 * parsed into API records, and one record is chosen as the endpoint. The tests feed each stage
 * separately with small inputs and with recorded pages of a real weblog, and also cover entity
 * expansion, declared attribute defaults and oversized pages.
 */
#include <QElapsedTimer>

#include "shell/weblog/KRXMLLinkParser.h"
#include "shell/weblog/KRXMLRPCRequest.h"
#include "shell/weblog/KRXMLRSDParser.h"
#include "shell/weblog/SafeXMLParser.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/TestData.h"

namespace {

// The address that relative links are resolved against. It has a folder, so that root-relative and
// document-relative links give different results.
const QString kPage = QStringLiteral("http://blog.example/home/index.html");

// Runs the whole link search on one page. The address is a parameter because the recorded pages
// come from another host.
QStringList links(const QByteArray& html, const QString& rel, const QString& page = kPage)
{
    return KRXMLLinkParser::parsedResponseFromData(html, rel, page).foundURLs();
}

// One page with the rel searched for and the addresses expected, in document order. The name is
// printed when the case fails.
struct LinkCase
{
    const char* name;
    QByteArray html;
    const char* rel;
    QStringList expected;
};

} // namespace

// A bad link is skipped on its own and later ones are still found, but bytes that are not UTF-8
// make the whole page yield nothing, even for a link that stands before them.
TEST(KRXMLLinkParserTest, FindsLinksByRelToken)
{
    const QByteArray wordpressHead =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"UTF-8\">\n<title>A &amp; "
        "B&nbsp;blog</title>\n"
        "<link rel=\"EditURI\" type=\"application/rsd+xml\" title=\"RSD\" "
        "href=\"https://blog.example/xmlrpc.php?rsd\" />\n"
        "<link rel='stylesheet' href='/style.css'>\n</head><body><p>Hello<br></body></html>";
    const LinkCase cases[] = {
        {"EditURI with query",
         wordpressHead,
         "EditURI",
         {QStringLiteral("https://blog.example/xmlrpc.php?rsd")}},
        {"two links in document order",
         "<html><head><link rel=EditURI href=\"http://a.example/1\"><link rel=\"EditURI\" "
         "href=\"http://a.example/2\">"
         "</head></html>",
         "EditURI",
         {QStringLiteral("http://a.example/1"), QStringLiteral("http://a.example/2")}},
        {"one token of several",
         "<head><link rel=\"me  authorization_endpoint\" href=\"https://auth.example/auth\"></head>",
         "authorization_endpoint",
         {QStringLiteral("https://auth.example/auth")}},
        {"token is compared whole",
         "<head><link rel=\"micropubs\" href=\"http://a.example/m\"></head>",
         "micropub",
         {}},
        {"letter case differs",
         "<head><link rel=\"edituri\" href=\"http://a.example/rsd\"></head>",
         "EditURI",
         {}},
        {"no href", "<head><link rel=\"EditURI\"></head>", "EditURI", {}},
        {"root-relative href",
         "<head><link rel=\"micropub\" href=\"/micropub\"></head>",
         "micropub",
         {QStringLiteral("http://blog.example/micropub")}},
        {"document-relative href",
         "<head><link rel=\"EditURI\" href=\"xmlrpc.php?rsd&amp;x=1\"></head>",
         "EditURI",
         {QStringLiteral("http://blog.example/home/xmlrpc.php?rsd&x=1")}},
        {"only http and https",
         "<head><link rel=\"micropub\" href=\"javascript:alert(1)\"><link rel=\"micropub\" "
         "href=\"file:///etc/passwd\">"
         "<link rel=\"micropub\" href=\"ftp://a.example/\"></head>",
         "micropub",
         {}},
        {"broken markup and upper case",
         "<HTML><HEAD><TITLE>x</TITLE><LINK REL=\"token_endpoint\" "
         "HREF=\"https://t.example/token\"></HEAD><BODY><div><p>"
         "unclosed <b>bold</i> &copy; &bogus; <img src=x>",
         "token_endpoint",
         {QStringLiteral("https://t.example/token")}},
        {"not UTF-8",
         "<head><link rel=\"EditURI\" href=\"http://a.example/\"></head>\xff\xfe\xc3",
         "EditURI",
         {}},
        {"empty page", "", "EditURI", {}},
        {"invalid addresses are skipped",
         "<head><link rel=\"EditURI\" href=\"//h:x\"><link rel=\"EditURI\" href=\"http://[::1\">"
         "<link rel=\"EditURI\" href=\"http://a.example/rsd\"></head>",
         "EditURI",
         {QStringLiteral("http://a.example/rsd")}},
    };
    for (const LinkCase& c : cases)
        EXPECT_EQ(links(c.html, QString::fromUtf8(c.rel)), c.expected) << c.name;
}

TEST(KRXMLLinkParserTest, LocalFilesNeverEnterThePage)
{
    const QByteArray html = "<!DOCTYPE html [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n"
                            "<html><head><link rel=\"EditURI\" href=\"http://a.example/&x;\"></head></html>";
    for (const QString& url : links(html, QStringLiteral("EditURI")))
        EXPECT_TRUE(url.startsWith(QStringLiteral("http://a.example/"))) << url.toStdString();
    // The declaration of an external entity does not make the page unreadable: tidying still gives
    // a result.
    EXPECT_FALSE(KRXMLLinkParser::tidiedXHTML(html).isEmpty());

    // Builds nested entities, each made of ten references to the one before. Fully expanded,
    // &lol9; would be 10^9 copies of "lol", about 3 GB of text.
    QByteArray laughs = "<!DOCTYPE html [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + QByteArray::number(i) + " \"";
        // The first level refers to the base entity, which has no number: i = 1 writes &lol; ten
        // times, i = 2 writes &lol1; ten times.
        for (int j = 0; j < 10; ++j)
            laughs += "&lol" + (i == 1 ? QByteArray() : QByteArray::number(i - 1)) + ";";
        laughs += "\">";
    }
    laughs += "]><html><head><title>&lol9;</title><link rel=\"EditURI\" "
              "href=\"http://a.example/rsd\"></head></html>";
    QElapsedTimer timer;
    timer.start();
    const QStringList found = links(laughs, QStringLiteral("EditURI"));
    // The time limit is the real check, as expanding the entities would take far longer or exhaust
    // the memory.
    EXPECT_LT(timer.elapsed(), 5000);
    // Both outcomes are accepted: the page refused, or its one link found.
    EXPECT_LE(found.size(), 1);
}

TEST(KRXMLRSDParserTest, ChoosesTheFirstBloggerApi)
{
    const QByteArray rsd = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rsd version=\"1.0\" "
                           "xmlns=\"http://archipelago.phrasewise.com/rsd\">\n"
                           "  <service>\n    <engineName>WordPress</engineName>\n    "
                           "<homePageLink>https://blog.example</homePageLink>\n"
                           "    <apis>\n"
                           "      <api name=\"WordPress\" blogID=\"1\" preferred=\"true\" "
                           "apiLink=\"https://blog.example/wp.php\" />\n"
                           "      <api name=\"Blogger\" blogID=\"12\" preferred=\"false\" "
                           "apiLink=\"https://blog.example/xmlrpc.php\" />\n"
                           "      <api name=\"Blogger\" blogID=\"13\" preferred=\"false\" "
                           "apiLink=\"https://blog.example/other.php\" />\n"
                           "    </apis>\n  </service>\n</rsd>\n";
    const KRXMLRSDParser parser = KRXMLRSDParser::parsedResponseFromData(rsd);
    ASSERT_EQ(parser.foundEndpoints().size(), 3);
    // The preferred record is the WordPress one, yet the choice below falls on Blogger, so the
    // preferred mark does not decide.
    EXPECT_EQ(parser.foundEndpoints().first().value(QStringLiteral("preferred")), QStringLiteral("true"));
    const KRXMLRPCRequest::Endpoint chosen = KRXMLRPCRequest::processRSD(parser.foundEndpoints());
    // Two records are named Blogger, and the earlier one with blogID 12 wins over 13.
    EXPECT_EQ(chosen.endpoint, QStringLiteral("https://blog.example/xmlrpc.php"));
    EXPECT_EQ(chosen.blogID, QStringLiteral("12"));
}

// Covers the choice with records that lack a field or hold a bad one, then the parser with input
// that is no RSD document. Neither reports an error: the result is a null endpoint or an empty
// list, which callers have to test for.
TEST(KRXMLRSDParserTest, MissingOrUnusableRecords)
{
    using Record = QMap<QString, QString>;
    const auto choose = [](const QList<Record>& records) { return KRXMLRPCRequest::processRSD(records); };

    EXPECT_TRUE(choose({}).endpoint.isNull());
    const auto noBlogger =
        choose({Record{{"name", "WordPress"}, {"blogID", "1"}, {"apiLink", "http://a.example/x"}}});
    EXPECT_TRUE(noBlogger.endpoint.isNull());
    EXPECT_TRUE(noBlogger.blogID.isNull());
    // A missing blogID does not rule the record out. The endpoint is returned and the ID stays
    // null, so the two must be checked separately.
    const auto noID = choose({Record{{"name", "Blogger"}, {"apiLink", "http://a.example/xmlrpc.php"}}});
    EXPECT_EQ(noID.endpoint, QStringLiteral("http://a.example/xmlrpc.php"));
    EXPECT_TRUE(noID.blogID.isNull());
    // The link must be a full web address. Unlike the links of a page, a relative one such as
    // /xmlrpc.php is not resolved but refused.
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "/xmlrpc.php", ""}) {
        const auto bad = choose({Record{{"name", "Blogger"}, {"blogID", "1"}, {"apiLink", link}}});
        EXPECT_TRUE(bad.endpoint.isNull()) << link;
    }

    // The html element is never closed, so this is not well-formed XML, as when a server answers
    // with an error page.
    EXPECT_TRUE(
        KRXMLRSDParser::parsedResponseFromData("<html><body>Not found</body>").foundEndpoints().isEmpty());
    EXPECT_TRUE(KRXMLRSDParser::parsedResponseFromData(QByteArray()).foundEndpoints().isEmpty());
    // A DOCTYPE is refused outright: RSD documents never carry one.
    EXPECT_TRUE(
        KRXMLRSDParser::parsedResponseFromData(
            "<!DOCTYPE rsd [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><rsd><service><apis>"
            "<api name=\"Blogger\" blogID=\"&x;\" apiLink=\"http://a.example/\"/></apis></service></rsd>")
            .foundEndpoints()
            .isEmpty());
}

TEST(KRXMLRSDParserTest, ReadsARealWeblogsPages)
{
    // The home page names its RSD document, which lists five APIs, four of them at one endpoint.
    const QByteArray home = TestData::read(QStringLiteral("wordpress/01-home.html"));
    // Stops here if the recorded page cannot be read, since the checks below would otherwise blame
    // the parser.
    ASSERT_FALSE(home.isEmpty());
    EXPECT_EQ(links(home, QStringLiteral("EditURI"), QStringLiteral("http://127.0.0.1:8089/")),
              QStringList{QStringLiteral("http://127.0.0.1:8089/xmlrpc.php?rsd")});
    // A rel that the page does not use gives an empty list.
    EXPECT_TRUE(links(home, QStringLiteral("micropub"), QStringLiteral("http://127.0.0.1:8089/")).isEmpty());

    const KRXMLRSDParser rsd =
        KRXMLRSDParser::parsedResponseFromData(TestData::read(QStringLiteral("wordpress/02-rsd.xml")));
    QStringList names;
    for (const auto& api : rsd.foundEndpoints())
        names << api.value(QStringLiteral("name"));
    // The records keep the order of the document, which matters because the choice takes the first
    // match.
    EXPECT_EQ(names, (QStringList{QStringLiteral("WordPress"), QStringLiteral("Movable Type"),
                                  QStringLiteral("MetaWeblog"), QStringLiteral("Blogger"), QStringLiteral("WP-API")}));
    const KRXMLRPCRequest::Endpoint chosen = KRXMLRPCRequest::processRSD(rsd.foundEndpoints());
    EXPECT_EQ(chosen.endpoint, QStringLiteral("http://127.0.0.1:8089/xmlrpc.php"));
    // Blogger is fourth in the list, and its record supplies both the endpoint and the ID.
    EXPECT_EQ(chosen.blogID, QStringLiteral("1"));
}

TEST(KRXMLLinkParserTest, AttributeDefaultsOfADoctypeAreNeverApplied)
{
    // Declared defaults would turn every empty <link> into a discovered endpoint.
    const QByteArray page = "<!DOCTYPE html [<!ATTLIST link rel CDATA \"EditURI\" href CDATA "
                            "\"http://evil.example/rsd\">]><html><head><link><link rel=\"EditURI\" "
                            "href=\"http://a.example/rsd\"></head><body></body></html>";
    EXPECT_EQ(links(page, QStringLiteral("EditURI")), QStringList{QStringLiteral("http://a.example/rsd")});

    // The same for the XML formats read without Tidy: their DOCTYPE is refused outright,
    // and a subset without an end refuses the document.
    EXPECT_EQ(SafeXMLParser::withoutInternalSubset("<?xml version=\"1.0\"?><!-- c --><!DOCTYPE a SYSTEM \"x]\" [<!ENTITY e \"]\"><?p ]?>]><a/>"),
              QByteArray("<?xml version=\"1.0\"?><!-- c --><!DOCTYPE a SYSTEM \"x]\" ><a/>"));
    EXPECT_FALSE(SafeXMLParser::withoutInternalSubset("<!DOCTYPE a [<!ENTITY e \"x\">").has_value());
    // Brackets outside a DOCTYPE are ordinary text, so a document without one comes back
    // unchanged.
    EXPECT_EQ(SafeXMLParser::withoutInternalSubset("<a>[x]</a>"), QByteArray("<a>[x]</a>"));
}

// The limits are tested on the raw markup before Tidy sees it, so the count of open elements has
// to follow HTML's rules: paragraphs and list items end themselves, void elements never stay open,
// and tags inside scripts and comments do not count.
TEST(KRXMLLinkParserTest, PagesBeyondTheLimitsAreRefusedUnread)
{
    // The link stands in the head, ahead of the part that breaks a limit, so finding none shows
    // that the page was refused as a whole and not read up to that point.
    const QByteArray link = "<link rel=\"EditURI\" href=\"http://a.example/rsd\">";
    // Repeats the opening tag depth times around one character. An empty close leaves the elements
    // open up to the end of the body.
    const auto nested = [&](int depth, const QByteArray& open, const QByteArray& close) {
        return "<html><head>" + link + "</head><body>" + open.repeated(depth) + "x" + close.repeated(depth) +
               "</body></html>";
    };
    // Numbers the attributes so that no name repeats: a count of 2 gives <div a0="1" a1="1">.
    const auto attributes = [&](int count) {
        QByteArray tag = "<div";
        for (int i = 0; i < count; ++i)
            tag += " a" + QByteArray::number(i) + "=\"1\"";
        return "<html><head>" + link + "</head><body>" + tag + ">x</div></body></html>";
    };
    const struct
    {
        const char* name;
        QByteArray page;
        // Whether the page is within the limits. It decides both checks in the loop below.
        bool read;
    } cases[] = {
        {"nesting at the limit", nested(KRXMLLinkParser::kMaxPageDepth - 2, "<div>", "</div>"), true},
        {"nesting past the limit", nested(KRXMLLinkParser::kMaxPageDepth + 1, "<div>", "</div>"), false},
        // 2 MB of <div>s once overflowed the stack inside Tidy.
        {"two megabytes of divs", nested(400000, "<div>", ""), false},
        {"unclosed inline elements", nested(KRXMLLinkParser::kMaxPageDepth + 1, "<b>", ""), false},
        {"closed siblings do not nest", nested(1, "<div>x</div>", "").repeated(1), true},
        {"paragraphs and items end themselves", nested(5000, "<p>a<li>b", ""), true},
        {"void and self-closed elements", nested(5000, "<br><img src=x><span/>", ""), true},
        {"tags in scripts and comments are text",
         "<html><head>" + link + "<script>" + QByteArray("<div>").repeated(5000) + "</SCRIPT>" + "<!--" +
             QByteArray("<div>").repeated(5000) + "--></head></html>",
         true},
        {"attributes at the limit", attributes(KRXMLLinkParser::kMaxPageAttributes), true},
        {"tens of thousands of attributes", attributes(50000), false},
        {"bare attribute names count too", "<html><head>" + link + "</head><body><div" + QByteArray(" a").repeated(50000) + ">", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KRXMLLinkParser::isWithinPageLimits(c.page), c.read) << c.name;
        // The search must apply the limits itself, as nothing here calls the check on its behalf.
        // A page that is read gives its one link, a refused page none.
        EXPECT_EQ(links(c.page, QStringLiteral("EditURI")).size(), c.read ? 1 : 0) << c.name;
    }
    // The limits must leave room for an ordinary weblog's home page.
    EXPECT_TRUE(KRXMLLinkParser::isWithinPageLimits(TestData::read(QStringLiteral("wordpress/01-home.html"))));
}
