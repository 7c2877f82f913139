/*
 * Feeds byte bodies to KRXMLRPCParser::parsedResponseFromData and compares the params and fault it
 * reports with expected Qt values. Most tests are tables: small helpers wrap a value in a response
 * envelope, a loop parses each body, and the row's name is streamed into a failure so that it can
 * be found. The early tests fix what each value kind decodes to and how faults are told from
 * params. The later ones fix what is given up when a body is cut, too deep, too large or uses
 * entities. The last test puts recorded calls and answers through the same parser and then checks
 * that no recording lacks a row.
 */
#include <QElapsedTimer>
#include <QFile>

#include "shell/weblog/KRXMLRPCParser.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/TestData.h"

namespace {

// The params text goes in verbatim, so a case can hand over several params or an empty one. The
// line breaks around it leave whitespace between the elements, which must not turn into values.
QByteArray response(const QByteArray& params)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>\n<params>\n" + params +
           "\n</params>\n</methodResponse>\n";
}

// Callers pass the value element themselves, which lets a case leave out the type or the content.
QByteArray oneParam(const QByteArray& value)
{
    return response("<param>" + value + "</param>");
}

// Builds an expected struct. A QVariantMap is sorted by key, so the order of the pairs has no
// influence on a comparison.
QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> pairs)
{
    QVariantMap m;
    // insert() replaces an existing key, so of two pairs with the same key the later one would
    // stay.
    for (const auto& [k, v] : pairs)
        m.insert(k, v);
    return m;
}

// One body and the params it must give. The expected list has one entry per decoded param, so {}
// stands for nothing decoded, while {QString()} stands for one param that is an empty text.
struct ParseCase
{
    const char* name;
    QByteArray body;
    QVariantList expected;
};

} // namespace

// A suite of its own for the test that needs env() and a file on disk. GoogleTest does not let
// TEST and TEST_F share a suite name, so the tests without files keep the plain name.
class KRXMLRPCParserFileTest : public QuillbyTest
{
};

// Fixes the mapping from XML-RPC types to QVariant. Integers of both spellings and booleans become
// qlonglong, typed and untyped strings become QString, arrays become QVariantList and structs
// become QVariantMap. The remaining kinds leave no entry at all, not a null one.
TEST(KRXMLRPCParserTest, DecodesEveryHandledKind)
{
    // Some rows mark edges that are easy to lose. Text is trimmed but stays text, so "  42\n"
    // gives the string 42 and not a number. A boolean comes out as a number, with 1 giving 1 and
    // the word true giving 0. An item that is not decoded closes the gap behind it: an array of
    // int 1, string b and double 2 has two entries.
    const ParseCase cases[] = {
        {"string trimmed", oneParam("<value><string>  42\n</string></value>"), {QStringLiteral("42")}},
        {"string with entities",
         oneParam("<value><string>a &amp; b &lt;c&gt; &#233;</string></value>"),
         {QStringLiteral("a & b <c> é")}},
        {"string in CDATA",
         oneParam("<value><string><![CDATA[<b>x</b>]]></string></value>"),
         {QStringLiteral("<b>x</b>")}},
        {"empty string", oneParam("<value><string></string></value>"), {QString()}},
        {"int", oneParam("<value><int>7</int></value>"), {qlonglong(7)}},
        {"i4", oneParam("<value><i4>7</i4></value>"), {qlonglong(7)}},
        {"negative with spaces", oneParam("<value><int> -12 </int></value>"), {qlonglong(-12)}},
        {"64-bit", oneParam("<value><int>9000000000</int></value>"), {qlonglong(9000000000LL)}},
        {"boolean 1", oneParam("<value><boolean>1</boolean></value>"), {qlonglong(1)}},
        {"boolean word", oneParam("<value><boolean>true</boolean></value>"), {qlonglong(0)}},
        {"untyped value is a string", oneParam("<value> hello </value>"), {QStringLiteral("hello")}},
        {"empty untyped value", oneParam("<value></value>"), {QString()}},
        {"double not decoded", oneParam("<value><double>1.5</double></value>"), {}},
        {"date not decoded",
         oneParam("<value><dateTime.iso8601>20240101T00:00:00</dateTime.iso8601></value>"),
         {}},
        {"base64 not decoded", oneParam("<value><base64>aGk=</base64></value>"), {}},
        {"nil not decoded", oneParam("<value><nil/></value>"), {}},
        {"array",
         oneParam("<value><array><data><value><int>1</int></value><value><string>b</string></value>"
                  "<value><double>2</double></value></data></array></value>"),
         {QVariantList{qlonglong(1), QStringLiteral("b")}}},
        {"empty array and struct",
         response(
             "<param><value><array><data/></array></value></param><param><value><struct/></value></param>"),
         {QVariantList{}, QVariantMap{}}},
        {"two params in order",
         response(
             "<param><value><string>a</string></value></param><param><value><int>2</int></value></param>"),
         {QStringLiteral("a"), qlonglong(2)}},
        {"array of two structs",
         oneParam("<value><array><data>"
                  "<value><struct><member><name>term_id</name><value><string>3</string></value></member>"
                  "<member><name>name</name><value><string>News</string></value></member></struct></value>"
                  "<value><struct><member><name> name\n</name><value><string>Life</string></value></member>"
                  "</struct></value></data></array></value>"),
         {QVariantList{map({{"term_id", QStringLiteral("3")}, {"name", QStringLiteral("News")}}),
                       map({{"name", QStringLiteral("Life")}})}}},
        // Each member keeps its own name, also around a nested struct.
        {"struct in struct member",
         oneParam("<value><struct><member><name>outer</name><value><struct>"
                  "<member><name>a</name><value><string>x</string></value></member>"
                  "</struct></value></member><member><name>after</name><value><int>1</int></value></member>"
                  "</struct></value>"),
         {map({{"outer", map({{"a", QStringLiteral("x")}})}, {"after", qlonglong(1)}})}},
        {"array in struct in array",
         oneParam("<value><array><data><value><struct><member><name>list</name><value><array><data>"
                  "<value>u</value><value><i4>4</i4></value></data></array></value></member></struct></value>"
                  "</data></array></value>"),
         {QVariantList{map({{"list", QVariantList{QStringLiteral("u"), qlonglong(4)}}})}}},
        // A value is decoded afresh: an undecoded member does not inherit the one before it.
        {"undecoded member is left out",
         oneParam("<value><struct><member><name>a</name><value><int>5</int></value></member>"
                  "<member><name>b</name><value><double>0.5</double></value></member>"
                  "<member><name>c</name></member></struct></value>"),
         {map({{"a", qlonglong(5)}})}},
        {"untyped member",
         oneParam("<value><struct><member><name>k</name><value>v</value></member></struct></value>"),
         {map({{"k", QStringLiteral("v")}})}},
    };
    for (const ParseCase& c : cases) {
        const KRXMLRPCParser parser = KRXMLRPCParser::parsedResponseFromData(c.body);
        // An expected QString() also matches an empty string that is not null, since QString's
        // comparison treats both alike. The rows therefore do not fix which of the two the parser
        // gives.
        EXPECT_EQ(parser.responseParams(), c.expected) << c.name;
        // This holds for the rows with no params too: an empty list does not by itself mean that
        // the server reported a fault.
        EXPECT_FALSE(parser.hasFault()) << c.name;
    }
}

TEST(KRXMLRPCParserTest, ReadsFaults)
{
    // The body is indented as a server might send it, so there is whitespace between all the
    // nested elements. None of it may reach the member names or values.
    const QByteArray fault =
        "<?xml version=\"1.0\"?>\n<methodResponse>\n  <fault>\n    <value>\n      <struct>\n"
        "        <member>\n          <name>faultCode</name>\n          <value><int>403</int></value>\n       "
        " </member>\n"
        "        <member>\n          <name>faultString</name>\n"
        "          <value><string>Incorrect username or password.</string></value>\n        </member>\n"
        "      </struct>\n    </value>\n  </fault>\n</methodResponse>\n";
    const KRXMLRPCParser parser = KRXMLRPCParser::parsedResponseFromData(fault);
    // The checks below read the fault's content, so the test stops here when there is none.
    ASSERT_TRUE(parser.hasFault());
    // The fault is handed out as one QVariant holding the whole struct, hence the wrapping of the
    // expected map.
    EXPECT_EQ(parser.responseFault(),
              QVariant(map({{"faultCode", qlonglong(403)},
                            {"faultString", QStringLiteral("Incorrect username or password.")}})));
    // Params and fault are kept apart: the struct inside the fault must not show up as a param as
    // well.
    EXPECT_TRUE(parser.responseParams().isEmpty());
    // The message joins both members, the text first and then the code in brackets.
    EXPECT_EQ(parser.faultMessage(), QStringLiteral("Incorrect username or password. (error: 403)"));

    // A fault that holds no struct is not a fault.
    const KRXMLRPCParser notStruct = KRXMLRPCParser::parsedResponseFromData(
        "<methodResponse><fault><value><string>x</string></value></fault></methodResponse>");
    EXPECT_FALSE(notStruct.hasFault());
}

// Guards against a value left over from an earlier element. A param or fault that holds no value
// must be judged by itself and not by what was decoded last.
TEST(KRXMLRPCParserTest, EmptyParamsAndFaultsStartAfresh)
{
    // The same struct serves as a param and as a fault. In the row with an empty fault after
    // params it is the last value decoded before the fault, so a parser that kept it would report
    // a fault there.
    const QByteArray faultStruct = "<value><struct><member><name>faultCode</name><value><int>4</int></value></member>"
                                   "</struct></value>";
    // An empty param and a param of an undecoded kind differ. The first counts as an empty text
    // and keeps its place, so "a" followed by an empty param gives two entries. The second gives
    // no entry, so int 1 followed by a double gives one.
    const struct
    {
        const char* name;
        QByteArray body;
        QVariantList params;
        bool fault;
    } cases[] = {
        {"empty param after a param", response("<param><value><string>a</string></value></param><param></param>"),
         {QStringLiteral("a"), QString()}, false},
        {"lone empty param", response("<param/>"), {QString()}, false},
        {"param of a kind not decoded is left out",
         response("<param><value><int>1</int></value></param><param><value><double>2</double></value></param>"),
         {qlonglong(1)}, false},
        {"empty fault after params",
         "<methodResponse><params><param>" + faultStruct + "</param></params><fault/></methodResponse>",
         {map({{"faultCode", qlonglong(4)}})}, false},
        {"empty fault alone", "<methodResponse><fault></fault></methodResponse>", {}, false},
        {"fault after params", "<methodResponse><params><param><value>x</value></param></params><fault>" + faultStruct +
                                   "</fault></methodResponse>",
         {QStringLiteral("x")}, true},
    };
    for (const auto& c : cases) {
        const KRXMLRPCParser parser = KRXMLRPCParser::parsedResponseFromData(c.body);
        EXPECT_EQ(parser.responseParams(), c.params) << c.name;
        // Params decoded before a fault stay readable beside it, as the last row shows, so callers
        // have to ask hasFault() and cannot go by an empty list.
        EXPECT_EQ(parser.hasFault(), c.fault) << c.name;
    }
}

// Fixes both sides of the nesting limit: a hundred arrays inside each other must still be read,
// four hundred must not. The exact bound between them is left open.
TEST(KRXMLRPCParserTest, AnswersNestedTooDeeplyAreNotXmlRpc)
{
    // Builds one param of arrays nested to the given depth, the innermost being empty. A level
    // costs 20 bytes to open and 23 to close, so 200,000 levels come to about 8.6 MB.
    const auto nested = [](int levels) {
        return "<methodResponse><params><param>" + QByteArray("<value><array><data>").repeated(levels) +
               QByteArray("</data></array></value>").repeated(levels) + "</param></params></methodResponse>";
    };
    // A hundred levels are read to the innermost list.
    const KRXMLRPCParser deep = KRXMLRPCParser::parsedResponseFromData(nested(100));
    // The loop below starts from the first param, and first() must not be called on an empty list.
    ASSERT_EQ(deep.responseParams().size(), 1);
    QVariant level = deep.responseParams().first();
    int depth = 0;
    // Steps into the first item until it meets an empty list or something that is no list. The
    // type check comes first so that a text at the bottom would end the walk as well.
    while (level.typeId() == QMetaType::QVariantList && !level.toList().isEmpty()) {
        level = level.toList().first();
        ++depth;
    }
    // Of the hundred lists the outer 99 each hold one list and are counted. The innermost is empty
    // and ends the loop uncounted, hence 99.
    EXPECT_EQ(depth, 99);

    // Past the bound nothing is decoded, also what came before the deep part; an
    // answer 200,000 levels deep (8.6 MB) once overflowed the stack when its
    // value was destroyed.
    for (int levels : {400, 200000}) {
        // Puts a complete, shallow param in front of the deep one. mid() cuts off the opening tags
        // that nested() writes, because they are already there, and its closing tags then end the
        // whole document.
        const QByteArray body = "<methodResponse><params><param><value>first</value></param>" +
                                nested(levels).mid(int(strlen("<methodResponse><params>")));
        const KRXMLRPCParser parser = KRXMLRPCParser::parsedResponseFromData(body);
        EXPECT_TRUE(parser.responseParams().isEmpty()) << levels;
        // Refusing an answer is not reported as a fault. To the caller it looks like an answer
        // without params.
        EXPECT_FALSE(parser.hasFault()) << levels;
    }

    // So are answers with an element of tens of thousands of attributes.
    QByteArray attributes = "<methodResponse";
    // The names run from a0 to a49999 and must differ. XML forbids the same attribute twice in an
    // element, so repeated names would make the body malformed and the test would pass for another
    // reason.
    for (int i = 0; i < 50000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"\"";
    // The rest of the document is ordinary and would give the text x, so an empty result can only
    // come from the attributes.
    attributes += "><params><param><value>x</value></param></params></methodResponse>";
    EXPECT_TRUE(KRXMLRPCParser::parsedResponseFromData(attributes).responseParams().isEmpty());
}

// Covers bodies that are not XML-RPC or stop early. Unlike an answer nested too deeply, one that
// is merely cut off keeps the params completed before the break.
TEST(KRXMLRPCParserTest, BrokenBodiesKeepWhatWasDecoded)
{
    EXPECT_TRUE(KRXMLRPCParser::parsedResponseFromData(QByteArray()).responseParams().isEmpty());
    // This page is markup but has neither the expected elements nor its closing tags.
    EXPECT_TRUE(KRXMLRPCParser::parsedResponseFromData("<html><body>Bad Gateway").responseParams().isEmpty());
    EXPECT_TRUE(KRXMLRPCParser::parsedResponseFromData("{\"json\": true}").responseParams().isEmpty());
    // The break falls inside the start tag of the second param's type. The first param is already
    // closed by then and stays, while the second leaves no entry, not even an empty one.
    const KRXMLRPCParser cut = KRXMLRPCParser::parsedResponseFromData(
        "<methodResponse><params><param><value><int>1</int></value></param><param><value><str");
    EXPECT_EQ(cut.responseParams(), QVariantList{qlonglong(1)});
}

// An entity that points to a local file must not bring that file's content into a decoded value.
// The test writes such a file and names it in the document's DOCTYPE.
TEST_F(KRXMLRPCParserFileTest, RefusesExternalEntities)
{
    const QString secretPath = env().root() + QStringLiteral("/secret.txt");
    QFile secret(secretPath);
    // If the file could not be written, the entity would lead nowhere and the test would prove
    // nothing.
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOP-SECRET-CONTENT");
    // Closing flushes the text to disk before the parser runs, so a parser that did load the
    // entity would find it.
    secret.close();

    // The entity is declared with the file's path and used in the first param. The second param is
    // plain text, which shows how much of the document is given up.
    const QByteArray document =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE methodResponse [\n"
        "  <!ENTITY xxe SYSTEM \"file://" +
        secretPath.toUtf8() +
        "\">\n]>\n"
        "<methodResponse><params><param><value><string>&xxe;</string></value></param>"
        "<param><value><string>after</string></value></param></params></methodResponse>";
    const KRXMLRPCParser parser = KRXMLRPCParser::parsedResponseFromData(document);
    // Both params must be gone, including the second one, which uses no entity.
    EXPECT_TRUE(parser.responseParams().isEmpty());
    // With the empty list demanded above the loop has nothing to visit. If values do come through,
    // it tells whether the file's content is among them.
    for (const QVariant& value : parser.responseParams())
        EXPECT_FALSE(value.toString().contains(QStringLiteral("TOP-SECRET")));

    // Without a DOCTYPE an entity reference is simply undeclared.
    const KRXMLRPCParser undeclared =
        KRXMLRPCParser::parsedResponseFromData(oneParam("<value><string>&xxe;</string></value>"));
    // The reference makes the text malformed, so the param is dropped and not decoded as an empty
    // string.
    EXPECT_TRUE(undeclared.responseParams().isEmpty());
}

// Entities that refer to each other can make a small document expand enormously. Such a document
// must be refused, and quickly, not after the expansion.
TEST(KRXMLRPCParserTest, RefusesBillionLaughs)
{
    QByteArray document = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    // Each entity holds ten references to the one before, and the first refers to the plain lol.
    // Nine steps multiply the three letters by ten to the ninth, so lol9 would unfold to about 3
    // GB from a document of well under 1 KB.
    for (int i = 1; i <= 9; ++i) {
        // The base entity has no number, so the first round needs its name spelled out.
        QByteArray previous = i == 1 ? "lol" : "lol" + QByteArray::number(i - 1);
        QByteArray line = " <!ENTITY lol" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            line += "&" + previous + ";";
        document += line + "\">\n";
    }
    document += "]>\n<methodResponse><params><param><value><string>&lol9;</string></value></param></params>"
                "</methodResponse>";
    QElapsedTimer timer;
    // Started after the document is built, so that only the parsing is measured.
    timer.start();
    const KRXMLRPCParser parser = KRXMLRPCParser::parsedResponseFromData(document);
    EXPECT_TRUE(parser.responseParams().isEmpty());
    // The bound is in milliseconds and wide, so that a slow machine passes while a full expansion
    // should not.
    EXPECT_LT(timer.elapsed(), 5000);
}

// The body is well formed and flat, which leaves its size as the reason for the empty result.
TEST(KRXMLRPCParserTest, RefusesOversizedAnswers)
{
    QByteArray big = "<methodResponse><params><param><value><string>";
    // The text alone has the length of the limit, so the tags around it push the body over. Using
    // the constant keeps the test valid when the limit changes.
    big += QByteArray(KRXMLRPCParser::kMaxResponseBytes, 'x');
    big += "</string></value></param></params></methodResponse>";
    EXPECT_TRUE(KRXMLRPCParser::parsedResponseFromData(big).responseParams().isEmpty());
}

namespace {

// The recorded faults in the table below share the code 403, for a wrong password as for an
// invalid term. Only the message tells them apart.
QVariantMap fault403(const QString& message)
{
    return map({{"faultCode", qlonglong(403)}, {"faultString", message}});
}

// The answer to a media upload: "date_created_gmt" is a date, which is not decoded.
QVariantMap uploadAnswer(const QString& id, const QString& file, const QString& type)
{
    // The same address is expected under link, thumbnail and url, and the file name returns under
    // title and file.
    const QString url = QStringLiteral("http://127.0.0.1:8089/wp-content/uploads/2026/12/") + file;
    // These values are texts even where they look like numbers, because they arrive as strings.
    // The sizes in the metadata below arrive as ints and are therefore qlonglong.
    const QVariantMap imageMeta = map({{"aperture", "0"},
                                       {"credit", ""},
                                       {"camera", ""},
                                       {"caption", ""},
                                       {"created_timestamp", "0"},
                                       {"copyright", ""},
                                       {"focal_length", "0"},
                                       {"iso", "0"},
                                       {"shutter_speed", "0"},
                                       {"title", ""},
                                       {"orientation", "0"},
                                       {"keywords", QVariantList{}}});
    return map({{"attachment_id", id},
                {"parent", qlonglong(0)},
                {"link", url},
                {"title", file},
                {"caption", ""},
                {"description", ""},
                {"metadata", map({{"width", qlonglong(2)},
                                  {"height", qlonglong(2)},
                                  {"file", QStringLiteral("2026/12/") + file},
                                  {"filesize", qlonglong(100)},
                                  {"sizes", QVariantList{}},
                                  {"image_meta", imageMeta}})},
                {"type", type},
                {"thumbnail", url},
                {"id", id},
                {"file", file},
                {"url", url}});
}

} // namespace

// Every call and answer recorded from a real WordPress reads to the values it holds.
TEST(KRXMLRPCParserTest, ReadsEveryRecordedExchange)
{
    const QString editor = QStringLiteral("editor");
    const QString password = QStringLiteral("@PASSWORD@");
    const QString wrong = QStringLiteral("wrong-password");
    // The name of the recorded run occurs in the picture's file name and in the title and text of
    // the posts. It has to match the recordings exactly.
    const QString run = QStringLiteral("peer-check-20261216T213507Z-32136");
    const QString picture = QStringLiteral("http://127.0.0.1:8089/wp-content/uploads/2026/12/") + run + QStringLiteral(".png");
    const QVariantMap notPosted = map({{"post_status", "publish"}, {"post_title", "not posted"}, {"post_content", "not posted"}});
    // A copy, so that adding the terms leaves notPosted as the wrong-password row needs it.
    QVariantMap invalidTerm = notPosted;
    invalidTerm.insert(QStringLiteral("terms"), map({{"category", QVariantList{QStringLiteral("999999")}}}));

    // Requests are run through the parser too, since a call holds its params in the same elements
    // as an answer. An empty fault map means that no fault is expected. The flag at the end of the
    // 08 request is a boolean on the wire and so reads as 1. The two ways of posting answer with
    // different types, wp.newPost with the text 6 and blogger.newPost with the number 8.
    const struct
    {
        const char* file;
        QVariantList params;
        QVariantMap fault;
    } cases[] = {
        {"03-blogger.getUserInfo.request.xml", {QString(), editor, password}, {}},
        {"03-blogger.getUserInfo.response.xml",
         {map({{"nickname", editor},
               {"userid", qlonglong(1)},
               {"url", "http://127.0.0.1:8089"},
               {"lastname", ""},
               {"firstname", ""}})},
         {}},
        {"04-wp.getTerms.request.xml", {qlonglong(1), editor, password, QStringLiteral("category")}, {}},
        {"04-wp.getTerms.response.xml",
         {QVariantList{map({{"term_id", "1"},
                            {"name", "Uncategorized"},
                            {"slug", "uncategorized"},
                            {"term_group", "0"},
                            {"term_taxonomy_id", "1"},
                            {"taxonomy", "category"},
                            {"description", ""},
                            {"parent", "0"},
                            {"count", qlonglong(1)},
                            {"filter", "raw"},
                            {"custom_fields", QVariantList{}}})}},
         {}},
        // The picture's bytes are base64, which is not decoded.
        {"05-metaWeblog.newMediaObject.request.xml",
         {qlonglong(1), editor, password, map({{"name", run + QStringLiteral(".png")}, {"type", "image/png"}})},
         {}},
        {"05-metaWeblog.newMediaObject.response.xml", {uploadAnswer("4", run + QStringLiteral(".png"), "image/png")}, {}},
        {"06-metaWeblog.newMediaObject-png-named-jpg.request.xml",
         {qlonglong(1), editor, password,
          map({{"name", "7006768eb2ab0bf7a153a94619d9bec5.jpg"}, {"type", "image/jpeg"}})},
         {}},
        {"06-metaWeblog.newMediaObject-png-named-jpg.response.xml",
         {uploadAnswer("5", "7006768eb2ab0bf7a153a94619d9bec5.jpg", "image/jpeg")},
         {}},
        {"07-wp.newPost.request.xml",
         {qlonglong(1), editor, password,
          map({{"post_status", "publish"},
               {"post_title", QStringLiteral("Peer check %1: caf\u00e9 & <friends>").arg(run)},
               {"post_content",
                QStringLiteral("Posted by check.sh with wp.newPost (%1). Quotes \"double\" and 'single'.\n\n"
                               "<img src=\"%2\" width=\"2\" height=\"2\" alt=\"a tiny picture\">")
                    .arg(run, picture)},
               {"post_format", "Standard"},
               {"terms", map({{"category", QVariantList{QStringLiteral("1")}}})}})},
         {}},
        {"07-wp.newPost.response.xml", {QStringLiteral("6")}, {}},
        {"08-blogger.newPost.request.xml",
         {QString(), qlonglong(1), editor, password,
          QStringLiteral("Posted by check.sh with blogger.newPost (%1-blogger): no title on this road, "
                         "caf\u00e9 & <b>bold</b>.")
              .arg(run),
          qlonglong(1)},
         {}},
        {"08-blogger.newPost.response.xml", {qlonglong(8)}, {}},
        {"09-fault-wrong-password.blogger.getUserInfo.request.xml", {QString(), editor, wrong}, {}},
        {"09-fault-wrong-password.blogger.getUserInfo.response.xml", {}, fault403("Incorrect username or password.")},
        {"10-fault-wrong-password.wp.newPost.request.xml", {qlonglong(1), editor, wrong, notPosted}, {}},
        {"10-fault-wrong-password.wp.newPost.response.xml", {}, fault403("Incorrect username or password.")},
        {"11-fault-wrong-password.metaWeblog.newMediaObject.request.xml",
         {qlonglong(1), editor, wrong, map({{"name", "not-uploaded.jpg"}, {"type", "image/jpeg"}})},
         {}},
        {"11-fault-wrong-password.metaWeblog.newMediaObject.response.xml", {}, fault403("Incorrect username or password.")},
        {"12-fault-empty-credentials.blogger.getUserInfo.request.xml", {QString(), QString(), QString()}, {}},
        {"12-fault-empty-credentials.blogger.getUserInfo.response.xml", {}, fault403("Incorrect username or password.")},
        {"13-fault-invalid-term.wp.newPost.request.xml", {qlonglong(1), editor, password, invalidTerm}, {}},
        {"13-fault-invalid-term.wp.newPost.response.xml", {}, fault403("Invalid term ID.")},
    };
    QStringList covered;
    for (const auto& c : cases) {
        const QByteArray data = TestData::read(QStringLiteral("wordpress/") + QLatin1String(c.file));
        // An empty read stops the test with the file's name, before it can pass for a decoding
        // error.
        ASSERT_FALSE(data.isEmpty()) << c.file;
        const KRXMLRPCParser parser = KRXMLRPCParser::parsedResponseFromData(data);
        EXPECT_EQ(parser.responseParams(), c.params) << c.file;
        EXPECT_EQ(parser.hasFault(), !c.fault.isEmpty()) << c.file;
        // Without an expected fault the table says nothing about what responseFault() returns, so
        // it is compared only for the fault rows.
        if (!c.fault.isEmpty()) {
            EXPECT_EQ(parser.responseFault(), QVariant(c.fault)) << c.file;
        }
        covered << QString::fromLatin1(c.file);
    }
    // A newly recorded exchange belongs in the table too.
    for (const QString& file : TestData::files(QStringLiteral("wordpress"), QStringLiteral("*.xml"))) {
        // Files with -rsd in their name are passed over and need no row. Any other XML file in the
        // directory must have one, or the test fails with its name.
        if (!file.contains(QLatin1String("-rsd"))) {
            EXPECT_TRUE(covered.contains(file)) << file.toStdString();
        }
    }
}
