/*
 * Loads a tokenizer in stages that stop at the first failure: both files are checked and opened,
 * the tokenizer file is parsed, then the configuration is applied to the same parts. One reason
 * text runs through all stages and is logged and passed on in a single place at the end.
 */
#include "ai/tokenizer/TokenizerLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include "ai/tokenizer/PreTrainedTokenizer.h"
#include "ai/tokenizer/TokenizerFileReader.h"

Q_DECLARE_LOGGING_CATEGORY(lcTokenizer)

namespace {

// Leaves the file open on success. The messages carry only the file's name, as the folder is added
// in the log line.
bool openChecked(QFile& file, QString* error)
{
    const QString name = QFileInfo(file.fileName()).fileName();
    if (!QFileInfo(file.fileName()).isFile()) {
        *error = QStringLiteral("%1 is missing").arg(name);
        return false;
    }
    if (file.size() > TokenizerLoader::kMaximumFileSize) {
        *error = QStringLiteral("%1 is larger than %2 MB").arg(name).arg(TokenizerLoader::kMaximumFileSize >> 20);
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(name, file.errorString());
        return false;
    }
    return true;
}

} // namespace

std::shared_ptr<PreTrainedTokenizer> TokenizerLoader::load(const QString& folder, QString* error)
{
    QString reason;
    auto parts = std::make_unique<PreTrainedTokenizer::Parts>();
    const QDir dir(folder);
    QFile tokenizerFile(dir.filePath(QStringLiteral("tokenizer.json")));
    QFile configFile(dir.filePath(QStringLiteral("tokenizer_config.json")));
    bool ok = openChecked(tokenizerFile, &reason) && openChecked(configFile, &reason);
    if (ok) {
        // The tokenizer file is read in place: mapping it saves copying tens of megabytes.
        const qint64 size = tokenizerFile.size();
        // An empty file cannot be mapped. It takes the fallback below, as does a file whose
        // mapping fails.
        const uchar* mapped = size > 0 ? tokenizerFile.map(0, size) : nullptr;
        // Declared outside the branch because the view may point into it; likewise the mapping
        // lasts only as long as the QFile, which outlives the parsing.
        QByteArray contents;
        std::string_view json;
        if (mapped) {
            json = std::string_view(reinterpret_cast<const char*>(mapped), size_t(size));
        } else {
            contents = tokenizerFile.readAll();
            json = std::string_view(contents.constData(), size_t(contents.size()));
        }
        ok = TokenizerFileReader::readTokenizer(json, *parts, &reason);
        if (!ok)
            reason = QStringLiteral("tokenizer.json: %1").arg(reason);
    }
    if (ok) {
        ok = TokenizerFileReader::readConfiguration(configFile.readAll(), *parts, &reason);
        if (!ok)
            reason = QStringLiteral("tokenizer_config.json: %1").arg(reason);
    }
    if (!ok) {
        qCWarning(lcTokenizer).noquote() << "Cannot load the tokenizer of" << folder << "-" << reason;
        // Callers may pass null, so the helpers are given the local reason instead.
        if (error)
            *error = reason;
        return nullptr;
    }
    return std::make_shared<PreTrainedTokenizer>(std::move(parts));
}
