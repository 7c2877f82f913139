#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <QString>

class ModelContainer;

// Holds the loaded model for the whole process: a load of the folder already
// loaded gives the same container, a load of another folder replaces it once
// that load has succeeded, and a release drops it (its weights are unmapped
// when the last prompt using it ends) and gives freed memory back to the system.
// Its state is read and changed under one lock; the loading itself runs outside
// it, so other calls are not held back while a model loads.
class QBRobotsPromptEngine
{
public:
    using LoadRoad = std::function<std::shared_ptr<ModelContainer>(const QString& folder, QString* error)>;

    // `load` builds a container from a folder (ModelContainer::load by default);
    // `releaseMemory` runs after a release that follows a load.
    explicit QBRobotsPromptEngine(LoadRoad load = {}, std::function<void()> releaseMemory = {});

    static QBRobotsPromptEngine& shared();

    std::shared_ptr<ModelContainer> loadModelFolder(const QString& folder, QString* error);
    void releaseModel();

private:
    LoadRoad m_load;
    std::function<void()> m_releaseMemory;
    std::mutex m_mutex;
    std::shared_ptr<ModelContainer> m_modelContainer;
    QString m_modelFolderPath;
    // A load has started since the last release: memory may be waiting to be given back.
    bool m_loadedSinceRelease = false;
};
