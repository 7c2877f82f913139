#include "ai/engine/QBRobotsPromptEngine.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "ai/engine/ModelContainer.h"

namespace {

// A prompt's buffers are large and freed at its end; the allocator keeps such
// memory for reuse unless asked to give it back.
void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

QBRobotsPromptEngine::QBRobotsPromptEngine(LoadRoad load, std::function<void()> releaseMemory)
    : m_load(load ? std::move(load) : LoadRoad(&ModelContainer::load))
    , m_releaseMemory(releaseMemory ? std::move(releaseMemory) : std::function<void()>(&giveBackFreedMemory))
{
}

QBRobotsPromptEngine& QBRobotsPromptEngine::shared()
{
    // Never destroyed: prompts may still run on their threads while the process ends.
    static QBRobotsPromptEngine* const engine = new QBRobotsPromptEngine;
    return *engine;
}

std::shared_ptr<ModelContainer> QBRobotsPromptEngine::loadModelFolder(const QString& folder, QString* error)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_modelContainer && m_modelFolderPath == folder)
            return m_modelContainer;
        m_loadedSinceRelease = true;
    }
    std::shared_ptr<ModelContainer> container = m_load(folder, error);
    if (!container)
        return nullptr;
    const std::lock_guard lock(m_mutex);
    m_modelContainer = container;
    m_modelFolderPath = folder;
    return container;
}

void QBRobotsPromptEngine::releaseModel()
{
    std::shared_ptr<ModelContainer> released;
    bool loaded;
    {
        const std::lock_guard lock(m_mutex);
        loaded = m_loadedSinceRelease;
        released = std::move(m_modelContainer);
        m_modelContainer.reset();
        m_modelFolderPath.clear();
        m_loadedSinceRelease = false;
    }
    released.reset(); // unmaps the weights unless a prompt still holds them
    if (loaded)
        m_releaseMemory();
}
