#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include <QString>

class ModelContainer;

// Holds the loaded model for the whole process: a load of the folder already
// loaded gives the same container, a load of another folder replaces it once
// that load has succeeded, and a release drops it (its weights are unmapped
// when the last prompt using it ends) and gives freed memory back to the system.
//
// One model is loaded at a time: a call for the folder whose load is running
// waits for that load and shares its result, and a call for another folder
// waits for it to end before its own load starts. A release during a load
// makes that load drop and free what it loaded, and fails the calls waiting
// for it. The state is read and changed under one lock; the loading itself
// runs outside it, so other calls (a release, a prompt on the model already
// loaded) are not held back while a model loads.
class QBRobotsPromptEngine
{
public:
    using LoadRoad = std::function<std::shared_ptr<ModelContainer>(const QString& folder, QString* error)>;

    enum class State {
        Released,
        Loading,
        Loaded,
    };

    // `load` builds a container from a folder (ModelContainer::load by default);
    // `releaseMemory` runs after a release that follows a load, and after a load
    // whose result was dropped.
    explicit QBRobotsPromptEngine(LoadRoad load = {}, std::function<void()> releaseMemory = {});

    static QBRobotsPromptEngine& shared();

    std::shared_ptr<ModelContainer> loadModelFolder(const QString& folder, QString* error);
    void releaseModel();

    State state() const;
    // How many loads have started, and how many calls wait for one to end.
    int loadCount() const;
    int waitingCalls() const;

private:
    struct Load;

    LoadRoad m_load;
    std::function<void()> m_releaseMemory;
    mutable std::mutex m_mutex;
    std::condition_variable m_loadEnded;
    std::shared_ptr<ModelContainer> m_modelContainer;
    QString m_modelFolderPath;
    // The running load, if any (also after a release dropped it, until it ends).
    std::shared_ptr<Load> m_running;
    // Counts releases: a load stores its model only when no release came since it started.
    uint64_t m_generation = 0;
    int m_loadCount = 0;
    int m_waiting = 0;
    // A load has started since the last release: memory may be waiting to be given back.
    bool m_loadedSinceRelease = false;
};
