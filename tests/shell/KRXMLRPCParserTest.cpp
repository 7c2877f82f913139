#include <QElapsedTimer>
#include <QFile>

#include "shell/weblog/KRXMLRPCParser.h"
#include "tests/support/QuillbyTest.h"

namespace {

QByteArray response(const QByteArray& params)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<methodResponse>\n<params>\n" + params +
           "\n</params>\n</methodResponse>\n";
}

QByteArray oneParam(const QByteArray& value)
{
    return response("<param>" + value + "</param>");
}

QVariantMap map(std::initializer_list<std::pair<QString, QVariant>> pairs)
{
    QVariantMap m;
    for (const auto& [k, v] : pairs)
        m.insert(k, v);
    return m;
}

struct ParseCase
{
    const char* name;
    QByteArray body;
    QVariantList expected;
};

} // namespace

class KRXMLRPCParserFileTest : public QuillbyTest
{
};

TEST(KRXMLRPCParserTest, DecodesEveryHandledKind)
{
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
        EXPECT_EQ(parser.responseParams(), c.expected) << c.name;
        EXPECT_FALSE(parser.hasFault()) << c.name;
    }
}

TEST(KRXMLRPCParserTest, ReadsFaults)
{
    const QByteArray fault =
        "<?xml version=\"1.0\"?>\n<methodResponse>\n  <fault>\n    <value>\n      <struct>\n"
        "        <member>\n          <name>faultCode</name>\n          <value><int>403</int></value>\n       "
        " </member>\n"
        "        <member>\n          <name>faultString</name>\n"
        "          <value><string>Incorrect username or password.</string></value>\n        </member>\n"
        "      </struct>\n    </value>\n  </fault>\n</methodResponse>\n";
    const KRXMLRPCParser parser = KRXMLRPCParser::parsedResponseFromData(fault);
    ASSERT_TRUE(parser.hasFault());
    EXPECT_EQ(parser.responseFault(),
              QVariant(map({{"faultCode", qlonglong(403)},
                            {"faultString", QStringLiteral("Incorrect username or password.")}})));
    EXPECT_TRUE(parser.responseParams().isEmpty());
    EXPECT_EQ(parser.faultMessage(), QStringLiteral("Incorrect username or password. (error: 403)"));

    // A fault that holds no struct is not a fault.
    const KRXMLRPCParser notStruct = KRXMLRPCParser::parsedResponseFromData(
        "<methodResponse><fault><value><string>x</string></value></fault></methodResponse>");
    EXPECT_FALSE(notStruct.hasFault());
}

TEST(KRXMLRPCParserTest, BrokenBodiesKeepWhatWasDecoded)
{
    EXPECT_TRUE(KRXMLRPCParser::parsedResponseFromData(QByteArray()).responseParams().isEmpty());
    EXPECT_TRUE(KRXMLRPCParser::parsedResponseFromData("<html><body>Bad Gateway").responseParams().isEmpty());
    EXPECT_TRUE(KRXMLRPCParser::parsedResponseFromData("{\"json\": true}").responseParams().isEmpty());
    const KRXMLRPCParser cut = KRXMLRPCParser::parsedResponseFromData(
        "<methodResponse><params><param><value><int>1</int></value></param><param><value><str");
    EXPECT_EQ(cut.responseParams(), QVariantList{qlonglong(1)});
}

TEST_F(KRXMLRPCParserFileTest, RefusesExternalEntities)
{
    const QString secretPath = env().root() + QStringLiteral("/secret.txt");
    QFile secret(secretPath);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("TOP-SECRET-CONTENT");
    secret.close();

    const QByteArray document =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE methodResponse [\n"
        "  <!ENTITY xxe SYSTEM \"file://" +
        secretPath.toUtf8() +
        "\">\n]>\n"
        "<methodResponse><params><param><value><string>&xxe;</string></value></param>"
        "<param><value><string>after</string></value></param></params></methodResponse>";
    const KRXMLRPCParser parser = KRXMLRPCParser::parsedResponseFromData(document);
    EXPECT_TRUE(parser.responseParams().isEmpty());
    for (const QVariant& value : parser.responseParams())
        EXPECT_FALSE(value.toString().contains(QStringLiteral("TOP-SECRET")));

    // Without a DOCTYPE an entity reference is simply undeclared.
    const KRXMLRPCParser undeclared =
        KRXMLRPCParser::parsedResponseFromData(oneParam("<value><string>&xxe;</string></value>"));
    EXPECT_TRUE(undeclared.responseParams().isEmpty());
}

TEST(KRXMLRPCParserTest, RefusesBillionLaughs)
{
    QByteArray document = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        QByteArray previous = i == 1 ? "lol" : "lol" + QByteArray::number(i - 1);
        QByteArray line = " <!ENTITY lol" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            line += "&" + previous + ";";
        document += line + "\">\n";
    }
    document += "]>\n<methodResponse><params><param><value><string>&lol9;</string></value></param></params>"
                "</methodResponse>";
    QElapsedTimer timer;
    timer.start();
    const KRXMLRPCParser parser = KRXMLRPCParser::parsedResponseFromData(document);
    EXPECT_TRUE(parser.responseParams().isEmpty());
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST(KRXMLRPCParserTest, RefusesOversizedAnswers)
{
    QByteArray big = "<methodResponse><params><param><value><string>";
    big += QByteArray(KRXMLRPCParser::kMaxResponseBytes, 'x');
    big += "</string></value></param></params></methodResponse>";
    EXPECT_TRUE(KRXMLRPCParser::parsedResponseFromData(big).responseParams().isEmpty());
}
