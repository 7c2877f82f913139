/*
 * Checks the text that KRXMLRPCRequest writes, from single values through escaping to whole method
 * calls. Expected documents are compared exactly, so a change in element order, spacing or
 * escaping shows up. Two further checks tie the writer to the outside: awkward texts are written
 * into a call and read back with KRXMLRPCParser, and some calls must equal recorded ones byte for
 * byte.
 */
#include <QDateTime>
#include <QTimeZone>

#include "shell/weblog/KRBoolean.h"
#include "shell/weblog/KRXMLRPCParser.h"
#include "shell/weblog/KRXMLRPCRequest.h"
#include "tests/support/QuillbyTest.h"
#include "tests/support/TestData.h"

namespace {

// The expected text is UTF-8 and is converted before comparing, so accented letters can stand in
// the table as they are.
struct WriteCase
{
    const char* name;
    QVariant value;
    const char* expected;
};

// appendParam adds to the string it is given, so starting from an empty one leaves just the text
// of this value.
QString written(const QVariant& value)
{
    QString text;
    KRXMLRPCRequest::appendParam(value, text);
    return text;
}

} // namespace

// The type of the QVariant picks the element. Truth values need KRBoolean to be written as
// boolean, since a plain bool goes out as an int. A type without an element adds nothing.
TEST(KRXMLRPCRequestTest, WritesEveryValueKind)
{
    // The zone is 3600 seconds ahead of UTC, so 01:02:03 here must be written as 00:02:03.
    const QDateTime berlin(QDate(2024, 3, 9), QTime(1, 2, 3), QTimeZone(3600));
    // The ampersand has to be escaped before the other characters, or the ones their entities
    // bring in would be escaped again and < would end as &amp;lt;. The byte row passes its length
    // of 5 because the data starts with a zero byte, at which a plain C string would end. Struct
    // members follow the map's sorted keys, so b and a are written as a, then b.
    const WriteCase cases[] = {
        {"boxed true", QVariant::fromValue(KRBoolean(true)), "<value><boolean>1</boolean></value>"},
        {"boxed false", QVariant::fromValue(KRBoolean(false)), "<value><boolean>0</boolean></value>"},
        {"plain flag is a number", QVariant(true), "<value><int>1</int></value>"},
        {"int", QVariant(42), "<value><int>42</int></value>"},
        {"negative 64-bit", QVariant(qlonglong(-9000000000LL)), "<value><int>-9000000000</int></value>"},
        {"fraction keeps its text", QVariant(2.5), "<value><int>2.5</int></value>"},
        {"whole double", QVariant(3.0), "<value><int>3</int></value>"},
        {"date in UTC", QVariant(berlin),
         "<value><dateTime.iso8601>20240309T00:02:03+0000</dateTime.iso8601></value>"},
        {"text", QVariant(QStringLiteral("héllo")), "<value><string>héllo</string></value>"},
        {"escapes in order", QVariant(QStringLiteral("a&b\"c'd>e<f")),
         "<value><string>a&amp;b&quot;c&#x27;d&gt;e&lt;f</string></value>"},
        {"entity escaped again", QVariant(QStringLiteral("&lt;")),
         "<value><string>&amp;lt;</string></value>"},
        {"empty text", QVariant(QString()), "<value><string></string></value>"},
        {"bytes", QVariant(QByteArray("\x00\xff hi", 5)), "<value><base64>AP8gaGk=</base64></value>"},
        {"struct in key order",
         QVariantMap{{QStringLiteral("b"), 2}, {QStringLiteral("a"), QStringLiteral("x")}},
         "<value><struct><member><name>a</name><value><string>x</string></value></member>"
         "<member><name>b</name><value><int>2</int></value></member></struct></value>"},
        {"array", QVariantList{1, QStringLiteral("two")},
         "<value><array><data><value><int>1</int></value><value><string>two</string></value></data></array></"
         "value>"},
        {"list of texts", QStringList{QStringLiteral("a")},
         "<value><array><data><value><string>a</string></value></data></array></value>"},
        {"struct in array", QVariantList{QVariantMap{{QStringLiteral("k"), QVariantList{}}}},
         "<value><array><data><value><struct><member><name>k</name><value><array><data></data></array></"
         "value>"
         "</member></struct></value></data></array></value>"},
        {"unknown kind writes nothing", QVariant(QPointF(1, 2)), ""},
        {"nothing writes nothing", QVariant(), ""},
    };
    for (const WriteCase& c : cases)
        EXPECT_EQ(written(c.value), QString::fromUtf8(c.expected)) << c.name;
}

TEST(KRXMLRPCRequestTest, MethodCallDocumentIsExact)
{
    // XML-RPC params are told apart by position, so the empty first one must still be written as
    // an empty string. Otherwise the name would move into its place.
    const QByteArray data = KRXMLRPCRequest::methodCallData(
        QStringLiteral("blogger.getUserInfo"), {QString(), QStringLiteral("ann"), QStringLiteral("p<w")});
    EXPECT_EQ(data,
              QByteArray("<?xml version=\"1.0\"?><methodCall><methodName>blogger.getUserInfo</methodName>"
                         "<params><param><value><string></string></value></param>"
                         "<param><value><string>ann</string></value></param>"
                         "<param><value><string>p&lt;w</string></value></param></params></methodCall>"));

    // A call without arguments still carries an empty params element.
    EXPECT_EQ(KRXMLRPCRequest::methodCallData(QStringLiteral("system.listMethods"), {}),
              QByteArray("<?xml version=\"1.0\"?><methodCall><methodName>system.listMethods</methodName>"
                         "<params></params></methodCall>"));
    // A value of no known kind leaves its param empty rather than shifting the others.
    EXPECT_EQ(
        KRXMLRPCRequest::methodCallData(QStringLiteral("m"), {QVariant(), 1}),
        QByteArray("<?xml version=\"1.0\"?><methodCall><methodName>m</methodName><params><param></param>"
                   "<param><value><int>1</int></value></param></params></methodCall>"));
}

// XML has no way to write some characters, not even as an entity, so a single one would make the
// whole call unreadable. They are dropped and the text around them is kept.
TEST(KRXMLRPCRequestTest, LeavesOutWhatXmlCannotCarry)
{
    // Builds the text from single UTF-16 units, which also allows surrogates without a partner.
    const auto text = [](std::initializer_list<char16_t> units) {
        QString t;
        for (char16_t u : units)
            t += QChar(u);
        return t;
    };
    // A surrogate stays only as a high one directly followed by a low one. In D83D D83D DE00 the
    // first has no low one behind it and goes, while the other two form a pair and stay.
    const struct
    {
        const char* name;
        QString input;
        QString expected;
    } cases[] = {
        {"C0 controls", text({'a', 0x00, 'b', 0x01, 0x08, 'c', 0x0B, 0x0C, 0x1B, 0x1F, 'd'}), QStringLiteral("abcd")},
        {"tab, line feed and carriage return stay", QStringLiteral("a\tb\nc\rd"), QStringLiteral("a\tb\nc\rd")},
        {"U+FFFE and U+FFFF", text({'a', 0xFFFE, 'b', 0xFFFF}), QStringLiteral("ab")},
        {"lone high surrogate", text({0xD83D, 'x'}), QStringLiteral("x")},
        {"lone low surrogate at the end", text({'x', 0xDE00}), QStringLiteral("x")},
        {"pair in the wrong order", text({0xDE00, 0xD83D}), QString()},
        {"two high surrogates then a pair", text({0xD83D, 0xD83D, 0xDE00}), text({0xD83D, 0xDE00})},
        {"characters XML carries stay", text({0x7F, 0x85, 0xFFFD, 0xFDD0, 0xD83D, 0xDE00}),
         text({0x7F, 0x85, 0xFFFD, 0xFDD0, 0xD83D, 0xDE00})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KRXMLRPCRequest::escapeParam(c.input), c.expected) << c.name;
        // The whole call stays well-formed, wherever the text goes: a peer reads it
        // back (with line ends normalised, as any XML reader does).
        const QByteArray call = KRXMLRPCRequest::methodCallData(
            QStringLiteral("wp.newPost"), {c.input, QVariantMap{{c.input + QStringLiteral("k"), c.input}}});
        // The parser trims texts and names, and XML turns a carriage return into a line feed, so
        // the expectation is adjusted in the same way.
        const QString read = QString(c.expected).replace(QLatin1Char('\r'), QLatin1Char('\n')).trimmed();
        // The text is checked as a param, as a member's name and as its value. The added k keeps
        // the name from being empty in the row where the whole text is dropped.
        EXPECT_EQ(KRXMLRPCParser::parsedResponseFromData(call).responseParams(),
                  (QVariantList{read, QVariantMap{{read + QStringLiteral("k"), read}}}))
            << c.name;
    }
    // Dropping and escaping work together: the control character vanishes and its neighbours are
    // still escaped.
    EXPECT_EQ(KRXMLRPCRequest::escapeParam(text({'<', 0x02, '&'})), QStringLiteral("&lt;&amp;"));
}

TEST(KRXMLRPCRequestTest, WritesCallsAsARealWeblogReceivedThem)
{
    const QString password = QStringLiteral("@PASSWORD@");
    const QString editor = QStringLiteral("editor");
    // The first params show the difference between a number and a flag: the 1 is written as int,
    // the boxed true at the end of blogger.newPost as boolean.
    const struct
    {
        const char* file;
        const char* method;
        QVariantList params;
    } cases[] = {
        {"03-blogger.getUserInfo.request.xml", "blogger.getUserInfo", {QString(), editor, password}},
        {"04-wp.getTerms.request.xml", "wp.getTerms", {1, editor, password, QStringLiteral("category")}},
        {"08-blogger.newPost.request.xml",
         "blogger.newPost",
         {QString(), 1, editor, password,
          QStringLiteral("Posted by check.sh with blogger.newPost (peer-check-20261216T213507Z-32136-blogger): "
                         "no title on this road, caf\u00e9 & <b>bold</b>."),
          QVariant::fromValue(KRBoolean(true))}},
        {"09-fault-wrong-password.blogger.getUserInfo.request.xml",
         "blogger.getUserInfo",
         {QString(), editor, QStringLiteral("wrong-password")}},
        {"12-fault-empty-credentials.blogger.getUserInfo.request.xml", "blogger.getUserInfo",
         {QString(), QString(), QString()}},
    };
    for (const auto& c : cases) {
        const QByteArray recorded = TestData::read(QStringLiteral("wordpress/") + QLatin1String(c.file));
        // Stops with the file's name when there is no recording to compare with.
        ASSERT_FALSE(recorded.isEmpty()) << c.file;
        EXPECT_EQ(KRXMLRPCRequest::methodCallData(QString::fromLatin1(c.method), c.params), recorded) << c.file;
    }
    // The uploaded picture goes out in the base64 the weblog decoded.
    QString bits;
    // This writes the complete value element with the base64 inside, not just the encoded bytes.
    KRXMLRPCRequest::appendParam(TestData::read(QStringLiteral("wordpress/tiny.png")), bits);
    // The recorded call holds other params around the picture, so it is searched for the element
    // and not compared as a whole.
    EXPECT_TRUE(TestData::read(QStringLiteral("wordpress/05-metaWeblog.newMediaObject.request.xml"))
                    .contains(bits.toUtf8()));
}

// The description gives the same digits that the boxed rows above expect inside the boolean
// element.
TEST(KRXMLRPCRequestTest, BooleanDescription)
{
    EXPECT_EQ(KRBoolean(true).description(), QStringLiteral("1"));
    EXPECT_EQ(KRBoolean(false).description(), QStringLiteral("0"));
    EXPECT_TRUE(KRBoolean(true).boolValue());
}
