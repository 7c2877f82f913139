#include "ai/engine/QBRobotsPromptEngine.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "ai/engine/Guarded.h"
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

struct QBRobotsPromptEngine::Load
{
    QString folder;
    uint64_t generation = 0;
    bool finished = false;
    // What the calls that joined the load get.
    std::shared_ptr<ModelContainer> container;
    QString error;
};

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
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_modelContainer && m_modelFolderPath == folder)
            return m_modelContainer;
        if (!m_running)
            break;
        // A load is running: join it when it is of this folder and still wanted,
        // else wait for it to end before loading.
        const std::shared_ptr<Load> running = m_running;
        const bool joined = running->folder == folder && running->generation == m_generation;
        ++m_waiting;
        m_loadEnded.wait(lock, [&running] { return running->finished; });
        --m_waiting;
        if (!joined)
            continue;
        if (!running->container && error)
            *error = running->error;
        return running->container;
    }

    auto load = std::make_shared<Load>();
    load->folder = folder;
    load->generation = m_generation;
    m_running = load;
    m_loadedSinceRelease = true;
    ++m_loadCount;
    lock.unlock();

    QString loadError;
    // A load that throws still ends, so that the calls waiting for it go on.
    std::shared_ptr<ModelContainer> container = guarded([&] { return m_load(folder, &loadError); }, &loadError);

    lock.lock();
    const bool released = load->generation != m_generation;
    std::shared_ptr<ModelContainer> dropped;
    if (container && released) {
        dropped = std::move(container);
        loadError = QStringLiteral("the model was unloaded while it loaded");
    } else if (container) {
        m_modelContainer = container;
        m_modelFolderPath = folder;
    }
    load->container = container;
    load->error = loadError;
    load->finished = true;
    m_running.reset();
    lock.unlock();
    m_loadEnded.notify_all();

    if (dropped) {
        dropped.reset(); // unmaps its weights: nothing else holds them
        m_releaseMemory();
    }
    if (!container && error)
        *error = loadError;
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
        ++m_generation;
    }
    released.reset(); // unmaps the weights unless a prompt still holds them
    if (loaded)
        m_releaseMemory();
}

QBRobotsPromptEngine::State QBRobotsPromptEngine::state() const
{
    const std::lock_guard lock(m_mutex);
    if (m_running && m_running->generation == m_generation)
        return State::Loading;
    return m_modelContainer ? State::Loaded : State::Released;
}

int QBRobotsPromptEngine::loadCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_loadCount;
}

int QBRobotsPromptEngine::waitingCalls() const
{
    const std::lock_guard lock(m_mutex);
    return m_waiting;
}
