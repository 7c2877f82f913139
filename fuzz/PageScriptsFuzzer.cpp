// Post ids, bookmark ids, tags and style sheets enter page scripts: whatever
// they hold, a script reads back exactly the value it was given and nothing
// of it ends up outside its string literal.

#include <QJsonArray>
#include <QJsonDocument>

#include "fuzz/FuzzSupport.h"
#include "timeline/QBPageScripts.h"

namespace {

// The value a script engine reads from the literal (JSON is a subset of script
// literals). Qt's JSON reader drops a raw U+FEFF inside a string, which a
// script keeps: it is given the same character escaped.
QString readBack(QString literal)
{
    literal.replace(QChar(0xFEFF), QLatin1String("\\ufeff"));
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson((QLatin1Char('[') + literal + QLatin1Char(']')).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1 ||
        !document.array().first().isString())
        FuzzSupport::fail("a literal that does not read as one string");
    return document.array().first().toString();
}

// A builder's script with the literal of `value` put back to the literal of a plain word.
// `other` is a builder's other text argument, whose literal the value's could match.
template <typename Builder>
void checkBuilder(const QString& value, Builder build, const QString& other = QString())
{
    const QString word = QStringLiteral("plain");
    if (value == word || (!other.isNull() && value == other))
        return;
    QString script = build(value);
    const QString literal = QBPageScripts::literal(value);
    const qsizetype at = script.indexOf(literal);
    if (at < 0)
        FuzzSupport::fail("a script without the value's literal");
    script.replace(at, literal.size(), QBPageScripts::literal(word));
    if (script != build(word))
        FuzzSupport::fail("a value that changed its script outside its literal");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString value = FuzzSupport::text(data, size);
    const QString literal = QBPageScripts::literal(value);
    if (readBack(literal) != value)
        FuzzSupport::fail("a literal that reads back as another text");
    if (literal.contains(QChar(0x2028)) || literal.contains(QChar(0x2029)))
        FuzzSupport::fail("a line separator left raw in a literal");

    checkBuilder(value, [](const QString& v) { return QBPageScripts::move(v, true); });
    checkBuilder(value, [](const QString& v) { return QBPageScripts::select(v, true); });
    checkBuilder(value, [](const QString& v) { return QBPageScripts::press(v, false); });
    checkBuilder(value, [](const QString& v) { return QBPageScripts::authorOfPost(v); });
    checkBuilder(value, [](const QString& v) { return QBPageScripts::injectCSS(v); });
    checkBuilder(value, [](const QString& v) { return QBPageScripts::tags(QStringLiteral("7"), v); }, QStringLiteral("7"));
    checkBuilder(value, [](const QString& v) { return QBPageScripts::tags(v, QStringLiteral("t")); }, QStringLiteral("t"));
    return 0;
}
