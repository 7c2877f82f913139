#include <QDateTime>
#include <QTimeZone>

#include "shell/weblog/KRBoolean.h"
#include "shell/weblog/KRXMLRPCRequest.h"
#include "tests/support/QuillbyTest.h"

namespace {

struct WriteCase
{
    const char* name;
    QVariant value;
    const char* expected;
};

QString written(const QVariant& value)
{
    QString text;
    KRXMLRPCRequest::appendParam(value, text);
    return text;
}

} // namespace

TEST(KRXMLRPCRequestTest, WritesEveryValueKind)
{
    const QDateTime berlin(QDate(2024, 3, 9), QTime(1, 2, 3), QTimeZone(3600));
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
    const QByteArray data = KRXMLRPCRequest::methodCallData(
        QStringLiteral("blogger.getUserInfo"), {QString(), QStringLiteral("ann"), QStringLiteral("p<w")});
    EXPECT_EQ(data,
              QByteArray("<?xml version=\"1.0\"?><methodCall><methodName>blogger.getUserInfo</methodName>"
                         "<params><param><value><string></string></value></param>"
                         "<param><value><string>ann</string></value></param>"
                         "<param><value><string>p&lt;w</string></value></param></params></methodCall>"));

    EXPECT_EQ(KRXMLRPCRequest::methodCallData(QStringLiteral("system.listMethods"), {}),
              QByteArray("<?xml version=\"1.0\"?><methodCall><methodName>system.listMethods</methodName>"
                         "<params></params></methodCall>"));
    // A value of no known kind leaves its param empty rather than shifting the others.
    EXPECT_EQ(
        KRXMLRPCRequest::methodCallData(QStringLiteral("m"), {QVariant(), 1}),
        QByteArray("<?xml version=\"1.0\"?><methodCall><methodName>m</methodName><params><param></param>"
                   "<param><value><int>1</int></value></param></params></methodCall>"));
}

TEST(KRXMLRPCRequestTest, BooleanDescription)
{
    EXPECT_EQ(KRBoolean(true).description(), QStringLiteral("1"));
    EXPECT_EQ(KRBoolean(false).description(), QStringLiteral("0"));
    EXPECT_TRUE(KRBoolean(true).boolValue());
}
