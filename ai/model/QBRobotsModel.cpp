/*
 * Checks which of the model's files are on disk and hands prompts, preloads and unloads to a
 * runner, either the shared one or one installed in its place. Prompts and preloads go through the
 * availability check first, which asks for a supported processor, a data folder and each file by
 * name; a failed check is answered on the spot, without the runner. Deletion has two phases: a
 * quick rename that makes the files vanish from that check, then the slow removal on a background
 * thread. The only state held here is the pointer to the installed runner.
 */
#include "ai/model/QBRobotsModel.h"

#include <atomic>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include "ai/engine/QBRobotsPromptRunner.h"
#include "ai/model/MachineResources.h"
#include "ai/runtime/ModelFileNames.h"
#include "platform/AppFolders.h"
#include "platform/Dispatch.h"

namespace {

// Null means the shared prompt runner. The pointer is not owned, so an installed runner must
// outlive its use here.
std::atomic<LocalModelRunner*> g_runner{nullptr};

LocalModelRunner& runner()
{
    // Loaded once into a local, so the test and the dereference see the same pointer even if
    // another thread stores a new one in between.
    LocalModelRunner* installed = g_runner.load();
    return installed ? *installed : QBRobotsPromptRunner::shared();
}

QString filePath(const QString& folder, const QString& name)
{
    return folder + QLatin1Char('/') + name;
}

} // namespace

QStringList QBRobotsModel::modelFilenames()
{
    QStringList names{ModelFileNames::configuration()};
    names += ModelFileNames::weightShards();
    names << ModelFileNames::tokenizer() << ModelFileNames::tokenizerConfiguration();
    return names;
}

QStringList QBRobotsModel::largeModelFilenames()
{
    return ModelFileNames::weightShards();
}

QString QBRobotsModel::localModelFolderPath()
{
    const QString support = AppFolders::applicationSupport();
    // Without this test an empty data folder would turn into the absolute path
    // "/Quillby/Models/Gemma 4" at the root of the disk.
    if (support.isEmpty())
        return QString();
    return QDir::cleanPath(support + QStringLiteral("/Quillby/Models/Gemma 4"));
}

bool QBRobotsModel::isLocalModelSupported()
{
    return MachineResources::current().isProcessorSupported();
}

bool QBRobotsModel::isPresent(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool QBRobotsModel::isLocalModelAvailable()
{
    // Presence is judged by name and kind of file alone; neither size nor content is looked at
    // here.
    if (!isLocalModelSupported())
        return false;
    const QString folder = localModelFolderPath();
    if (folder.isEmpty())
        return false;
    for (const QString& name : modelFilenames()) {
        if (!isPresent(filePath(folder, name)))
            return false;
    }
    return true;
}

quint64 QBRobotsModel::localModelStorageBytes()
{
    const QString folder = localModelFolderPath();
    if (!isLocalModelSupported() || folder.isEmpty())
        return 0;
    quint64 total = 0;
    // Files that are missing are skipped, so a half-complete model still reports the space it
    // takes.
    for (const QString& name : modelFilenames()) {
        const QFileInfo info(filePath(folder, name));
        if (info.exists() && info.isFile())
            total += quint64(info.size());
    }
    return total;
}

void QBRobotsModel::runPrompt(const QString& prompt, std::function<void(const QString& answer)> completion)
{
    if (!isLocalModelAvailable()) {
        // This string is null, while the runner's answers are made non-null below; callers should
        // test isEmpty(), which holds for both.
        completion(QString());
        return;
    }
    runner().runPrompt(prompt, localModelFolderPath(), [completion = std::move(completion)](const QString& answer) {
        completion(answer.isNull() ? QString(QLatin1String("")) : answer);
    });
}

void QBRobotsModel::runPrompt(const QString& prompt, const QString& imageFilePath,
                              std::function<void(const QString& answer)> completion)
{
    // A missing image path ends the request; it does not fall back to a prompt of text alone.
    if (imageFilePath.isEmpty() || !isLocalModelAvailable()) {
        completion(QString());
        return;
    }
    runner().runPrompt(prompt, imageFilePath, localModelFolderPath(),
                       [completion = std::move(completion)](const QString& answer) {
                           completion(answer.isNull() ? QString(QLatin1String("")) : answer);
                       });
}

void QBRobotsModel::preloadModelWithCompletion(std::function<void(bool loaded, const QString& failure)> completion)
{
    if (!isLocalModelAvailable()) {
        // The completion is called without a test, here and in runPrompt, so it must not be empty;
        // only the unload accepts an empty one.
        completion(false, QStringLiteral("the model's files are not all there"));
        return;
    }
    runner().preloadModelWithModelFolderPath(localModelFolderPath(), std::move(completion));
}

void QBRobotsModel::unloadModelWithCompletion(std::function<void()> completion)
{
    // Asks for support, not availability: a loaded model must still be releasable after its files
    // have been deleted.
    if (!isLocalModelSupported()) {
        if (completion)
            completion();
        return;
    }
    // An empty completion is replaced by one that does nothing, so the runner gets something it
    // can call.
    runner().unloadModelWithCompletion(completion ? std::move(completion) : [] {});
}

void QBRobotsModel::unloadModel()
{
    unloadModelWithCompletion({});
}

void QBRobotsModel::deleteLocalModelFiles()
{
    const QString folder = localModelFolderPath();
    if (folder.isEmpty())
        return;
    // Removing gigabytes takes the file system a while: each file is renamed
    // aside at once (the model is gone for every check from here on) and
    // removed on a background thread, together with any set aside before and
    // left behind by a process that ended first.
    for (const QString& name : modelFilenames()) {
        // The new name stays in the same folder, so the rename moves no data, and the UUID keeps
        // it apart from an earlier set-aside copy of the same file.
        const QString path = filePath(folder, name);
        // Errors are left alone: the next check sees what is still there.
        if (isPresent(path))
            QFile::rename(path, path + kRemovalInfix + QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
    // The folder is captured by value because the task may run after this method has returned.
    Dispatch::background([folder] { removeFilesSetAside(folder); });
}

void QBRobotsModel::removeFilesSetAside(const QString& folder)
{
    // A file that cannot be removed keeps its name, so the next sweep matches it again.
    const QStringList names = QDir(folder).entryList({QLatin1Char('*') + kRemovalInfix + QLatin1Char('*')}, QDir::Files);
    for (const QString& name : names)
        QFile::remove(filePath(folder, name));
}

void QBRobotsModel::setRunnerForTesting(LocalModelRunner* runner)
{
    g_runner.store(runner);
}
