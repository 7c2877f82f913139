/*
 * Passes calls on to QBRobotsController for the machine, the store and downloads, and to
 * QBRobotsModel for the model's files and prompts, keeping no state itself.
 */
#include "ai/model/QBLocalModel.h"

#include "ai/model/QBRobotsController.h"
#include "ai/model/QBRobotsModel.h"

bool QBLocalModel::hasSupportedHardware() const
{
    return QBRobotsController::hasSupportedHardware();
}

bool QBLocalModel::isSupportedMachine() const
{
    // Needs free storage on top of what hasSupportedHardware asks, so the answer can change as the
    // disk fills.
    return QBRobotsController::isSupportedMachine();
}

bool QBLocalModel::hasModelStore() const
{
    return !QBRobotsController::modelStoreBaseURL().isEmpty();
}

bool QBLocalModel::isLocalModelAvailable() const
{
    return QBRobotsModel::isLocalModelAvailable();
}

quint64 QBLocalModel::localModelStorageBytes() const
{
    return QBRobotsModel::localModelStorageBytes();
}

void QBLocalModel::preloadModel(std::function<void(bool loaded, const QString& failure)> completion)
{
    QBRobotsModel::preloadModelWithCompletion(std::move(completion));
}

void QBLocalModel::unloadModel()
{
    QBRobotsModel::unloadModel();
}

void QBLocalModel::deleteLocalModelFiles()
{
    QBRobotsModel::deleteLocalModelFiles();
}

void QBLocalModel::runPrompt(const QString& prompt, std::function<void(const QString& answer)> completion)
{
    QBRobotsModel::runPrompt(prompt, std::move(completion));
}

std::unique_ptr<KRModelDownloader> QBLocalModel::makeDownloader()
{
    // Each downloader has its own download state, and destroying it cancels a running download, so
    // the caller keeps it until the completion.
    return std::make_unique<QBRobotsController>();
}
