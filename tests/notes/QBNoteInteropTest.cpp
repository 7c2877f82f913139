// The note cipher against an implementation that shares none of our code:
// Python's "cryptography" package seals and opens the same cipher texts.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "notes/QBNote.h"
#include "tests/support/QuillbyTest.h"

namespace {

// Reads a JSON list of jobs on standard input and writes a JSON list of results.
const char* const kPeer = R"(
import base64, json, os, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
results = []
for job in json.load(sys.stdin):
    key = bytes.fromhex(job["key"])
    if job["op"] == "seal":
        nonce = os.urandom(12)
        sealed = AESGCM(key).encrypt(nonce, job["text"].encode("utf-8"), None)
        results.append(base64.b64encode(nonce + sealed).decode("ascii"))
    else:
        data = base64.b64decode(job["cipher"], validate=True)
        try:
            results.append(AESGCM(key).decrypt(data[:12], data[12:], None).decode("utf-8"))
        except Exception as error:
            results.append({"error": type(error).__name__})
json.dump(results, sys.stdout)
)";

// Runs one python3 process for a whole list of jobs and returns its results in the same order. The
// array is empty when python3 does not start, and also when its output is no JSON array, so a
// caller must compare sizes before it pairs results with jobs.
QJsonArray runPeer(const QJsonArray& jobs)
{
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kPeer)});
    if (!python.waitForStarted(30000))
        return {};
    python.write(QJsonDocument(jobs).toJson(QJsonDocument::Compact));
    // The script reads to the end of its input before it does the first job. With the channel left
    // open it would wait for more, and the call below would sit out its 30 seconds.
    python.closeWriteChannel();
    python.waitForFinished(30000);
    const QByteArray errors = python.readAllStandardError();
    EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

} // namespace

TEST(QBNoteInteropTest, TextsSealedElsewhereOpenHereAndOursOpenThere)
{
    const QString digits = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f00123456789abcdeffedcba9876543210");
    QStringList keys;
    // 32, 48 and 64 hex digits are 16, 24 and 32 bytes, the three key sizes of AES. Each comes in
    // lower and in upper case: 6 keys with 4 texts give 24 jobs each way.
    for (const int length : {32, 48, 64}) {
        keys << digits.left(length).toLower() << digits.left(length).toUpper();
    }
    const QStringList texts{QString(), QStringLiteral("Hello"), QStringLiteral("Grüße, 你好, 🌍 — ✓\nline two\n"),
                            QString(1024, QLatin1Char('n'))};

    QJsonArray sealJobs;
    QJsonArray openJobs;
    QStringList expected;
    for (const QString& key : keys) {
        for (const QString& text : texts) {
            sealJobs.append(QJsonObject{{"op", "seal"}, {"key", key}, {"text", text}});
            const std::optional<QString> ours = QBNote::encryptText(text, key);
            ASSERT_TRUE(ours.has_value()) << key.toStdString();
            openJobs.append(QJsonObject{{"op", "open"}, {"key", key}, {"cipher", *ours}});
            expected << text;
        }
    }

    const QJsonArray theirs = runPeer(sealJobs);
    ASSERT_EQ(theirs.size(), expected.size()) << "python3 with the cryptography package is needed";
    for (int i = 0; i < theirs.size(); ++i) {
        const QString key = sealJobs.at(i).toObject().value("key").toString();
        EXPECT_EQ(QBNote::decryptText(theirs.at(i).toString(), key), expected.at(i)) << key.toStdString();
    }

    const QJsonArray opened = runPeer(openJobs);
    ASSERT_EQ(opened.size(), expected.size());
    // A cipher text that Python cannot open comes back as an object with an error in it. Compared
    // as variants it differs from each expected string; toString() would make it an empty string
    // and let the empty text pass.
    for (int i = 0; i < opened.size(); ++i)
        EXPECT_EQ(opened.at(i).toVariant(), QVariant(expected.at(i))) << i;
}
