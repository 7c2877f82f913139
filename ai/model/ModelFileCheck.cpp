/*
 * Runs model files through the runtime's own parsers and loaders and returns the first problem as
 * text, an empty string meaning none. problemWithFile picks a check by the file's name and puts
 * that name before the problem; problemWithFolder loads a whole folder's weights, then its
 * tokenizer. What is parsed is dropped, and no state is kept between calls. The downloader calls
 * the first on each file before moving it into place, and the second once all are there.
 */
#include "ai/model/ModelFileCheck.h"

#include <QFile>
#include <QFileInfo>

#include "ai/runtime/Json5Reader.h"
#include "ai/runtime/MappedFile.h"
#include "ai/runtime/ModelFamilies.h"
#include "ai/runtime/ModelFileNames.h"
#include "ai/runtime/ModelWeights.h"
#include "ai/runtime/SafetensorsFile.h"
#include "ai/tokenizer/ChatTemplate.h"
#include "ai/tokenizer/PreTrainedTokenizer.h"
#include "ai/tokenizer/TokenizerFileReader.h"
#include "ai/tokenizer/TokenizerLoader.h"

namespace {

// A configuration is a few kilobytes, as the runtime expects it.
constexpr qint64 kMaximumConfigurationBytes = 16 * 1024 * 1024;

QString problemWithConfiguration(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    // Refused before reading, so the capped read below never cuts a file short: 16777216 bytes
    // pass, one more does not.
    if (file.size() > kMaximumConfigurationBytes)
        return QStringLiteral("it is too large for a configuration");
    QString reason;
    const std::optional<QVariant> value = Json5Reader::parse(file.read(kMaximumConfigurationBytes), &reason);
    if (!value)
        return QStringLiteral("it is not valid JSON (%1)").arg(reason);
    if (value->typeId() != QMetaType::QVariantMap)
        return QStringLiteral("it is not a JSON object");
    if (!ModelFamilies::readConfiguration(value->toMap(), &reason))
        return reason;
    return {};
}

QString problemWithTokenizer(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    if (file.size() > TokenizerLoader::kMaximumFileSize)
        return QStringLiteral("it is too large for a tokenizer");
    // Mapped: the file is tens of megabytes.
    const qint64 size = file.size();
    // An empty file is not mapped and ends in the same message as a failed mapping. The mapping
    // lasts as long as `file`, which outlives the view handed to the reader.
    const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    if (!mapped)
        return QStringLiteral("it is empty or cannot be read");
    PreTrainedTokenizer::Parts parts;
    QString reason;
    if (!TokenizerFileReader::readTokenizer(std::string_view(reinterpret_cast<const char*>(mapped), size_t(size)),
                                            parts, &reason))
        return reason;
    return {};
}

QString problemWithTokenizerConfiguration(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    if (file.size() > TokenizerLoader::kMaximumFileSize)
        return QStringLiteral("it is too large for a tokenizer configuration");
    PreTrainedTokenizer::Parts parts;
    QString reason;
    if (!TokenizerFileReader::readConfiguration(file.readAll(), parts, &reason))
        return reason;
    // Reading can succeed and still leave a template problem in `parts`, so the return value alone
    // does not settle it.
    if (!parts.chatTemplateProblem.isEmpty())
        return parts.chatTemplateProblem;
    // A template that does not parse would fail every prompt.
    if (parts.hasChatTemplate) {
        const ChatTemplate chatTemplate(parts.chatTemplate);
        if (!chatTemplate.isValid())
            return QStringLiteral("its chat template cannot be read: %1").arg(chatTemplate.errorString());
    }
    return {};
}

QString problemWithShard(const QString& path)
{
    QString reason;
    const std::unique_ptr<MappedFile> mapped = MappedFile::open(path, &reason);
    if (!mapped)
        return reason;
    if (!SafetensorsFile::parse(mapped->bytes(), &reason))
        return reason;
    return {};
}

} // namespace

QString ModelFileCheck::problemWithFile(const QString& name, const QString& path)
{
    // A folder of that name also counts as missing; a link to a file passes.
    if (!QFileInfo(path).isFile())
        return QStringLiteral("%1 is missing").arg(name);
    QString problem;
    // The name decides, not the path: a download is checked while `path` still ends in .download
    // and `name` is already the final one.
    if (name == ModelFileNames::configuration())
        problem = problemWithConfiguration(path);
    else if (name == ModelFileNames::tokenizer())
        problem = problemWithTokenizer(path);
    else if (name == ModelFileNames::tokenizerConfiguration())
        problem = problemWithTokenizerConfiguration(path);
    else if (ModelFileNames::weightShards().contains(name))
        problem = problemWithShard(path);
    else
        problem = QStringLiteral("it is not a model file");
    return problem.isEmpty() ? QString() : QStringLiteral("%1: %2").arg(name, problem);
}

QString ModelFileCheck::problemWithFolder(const QString& folder)
{
    QString reason;
    // Weights come first, so a folder with both parts broken reports only the weights.
    if (!ModelWeights::load(folder, &reason))
        return reason;
    if (!TokenizerLoader::load(folder, &reason))
        return reason;
    return {};
}
