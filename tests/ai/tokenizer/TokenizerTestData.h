/*
 * Turns JSON fixtures into Qt values for the tests, and writes temporary tokenizer folders for a
 * loader to open. A path from fixture() goes through readJson(), and expectedTexts() builds its
 * records from the result, using ids() for the token lists. In the other direction, writeFolder()
 * puts a tokenizer file beside configuration bytes such as those of smallConfiguration(). Reading
 * reports no errors: a missing file or key becomes an empty value, so a test must check that it
 * got data.
 */
#pragma once

#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include "testing/ReferenceData.h"

// Where the tokenizer tests find their data: committed fixtures, and the
// model family's real tokenizer fetched by scripts/fetch-test-data.sh.
namespace TokenizerTestData {

inline QString fixture(const QString& path)
{
    // The macro must expand to a string literal, because it is joined to the next one at compile
    // time.
    return QStringLiteral(QUILLBY_TEST_FIXTURES "/tokenizer/") + path;
}

inline QString referenceFolder()
{
    return ReferenceData::tokenizerFolder();
}

inline bool hasReference()
{
    return ReferenceData::hasTokenizer();
}

inline QString skipMessage()
{
    return ReferenceData::missingTokenizerMessage();
}

inline QJsonValue readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // Text that does not parse gives a null document, which is no array, and so ends as an empty
    // object. A file that cannot be opened gives a null value instead.
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

inline QList<int> ids(const QJsonValue& value)
{
    QList<int> result;
    // An entry that is not an integer becomes 0 and is not skipped: [5, "x"] gives 5, 0.
    for (const QJsonValue& id : value.toArray())
        result.append(id.toInt());
    return result;
}

// A text with what the reference tokenizer made of it.
struct ExpectedText
{
    QString name;
    QString text;
    QList<int> ids;
    QList<int> idsWithoutSpecialTokens;
    QString decoded;
    QString decodedSkippingSpecialTokens;
};

inline std::vector<ExpectedText> expectedTexts(const QString& path)
{
    std::vector<ExpectedText> texts;
    // If the file or its "texts" key is missing, the loop has nothing to do and the list is empty.
    // A test that merely iterates over it would then pass without checking anything.
    for (const QJsonValue& value : readJson(path).toObject().value(QStringLiteral("texts")).toArray()) {
        const QJsonObject entry = value.toObject();
        texts.push_back(ExpectedText{
            entry.value(QStringLiteral("name")).toString(),
            entry.value(QStringLiteral("text")).toString(),
            ids(entry.value(QStringLiteral("ids"))),
            ids(entry.value(QStringLiteral("idsWithoutSpecialTokens"))),
            entry.value(QStringLiteral("decoded")).toString(),
            entry.value(QStringLiteral("decodedSkippingSpecialTokens")).toString(),
        });
    }
    return texts;
}

// Writes a tokenizer folder: the tokenizer file given, or the small one, and a configuration.
inline bool writeFolder(const QTemporaryDir& dir, const QJsonObject& tokenizer, const QByteArray& config)
{
    const QByteArray tokenizerBytes = tokenizer.isEmpty() ? QByteArray() : QJsonDocument(tokenizer).toJson();
    QFile tokenizerFile(dir.filePath(QStringLiteral("tokenizer.json")));
    QFile configFile(dir.filePath(QStringLiteral("tokenizer_config.json")));
    // QFile::copy() does not overwrite, so the folder must not hold a tokenizer.json yet.
    if (tokenizer.isEmpty())
        return QFile::copy(fixture(QStringLiteral("small/tokenizer.json")), tokenizerFile.fileName())
               && configFile.open(QIODevice::WriteOnly) && configFile.write(config) == config.size();
    // A short write counts as failure. Both files close when the function returns, before the
    // caller can load them.
    return tokenizerFile.open(QIODevice::WriteOnly) && tokenizerFile.write(tokenizerBytes) == tokenizerBytes.size()
           && configFile.open(QIODevice::WriteOnly) && configFile.write(config) == config.size();
}

inline QByteArray smallConfiguration()
{
    QFile file(fixture(QStringLiteral("small/tokenizer_config.json")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace TokenizerTestData
