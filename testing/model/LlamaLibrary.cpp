/*
 * Runs models with llama.cpp, whose functions are looked up by name in shared libraries at run
 * time. instance() opens the libraries once, fills a table of function pointers, loads a CPU
 * backend and starts it; the other methods call through that table and cast between this class's
 * Model and Context and llama.cpp's own types. A context needs a loaded model, and logits() needs
 * a decode() before it. Without QUILLBY_HAVE_LLAMA_H, the second half defines the same methods as
 * stubs and instance() returns null.
 */
#include "testing/model/LlamaLibrary.h"

#include <cstdio>

#include <dlfcn.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#if defined(QUILLBY_HAVE_LLAMA_H)
#include <llama.h>
#endif

#if defined(QUILLBY_HAVE_LLAMA_H)

// The pointer types are taken from llama.h, so calls are checked against its declarations. dlsym()
// checks no signatures, so the opened libraries must match that header.
struct LlamaLibrary::Functions
{
    decltype(&llama_backend_init) backendInit;
    decltype(&llama_log_set) logSet;
    decltype(&llama_model_default_params) modelDefaults;
    decltype(&llama_context_default_params) contextDefaults;
    decltype(&llama_model_load_from_file) loadModel;
    decltype(&llama_model_free) freeModel;
    decltype(&llama_init_from_model) newContext;
    decltype(&llama_free) freeContext;
    decltype(&llama_batch_get_one) batchOne;
    decltype(&llama_decode) decode;
    decltype(&llama_get_memory) memory;
    decltype(&llama_memory_clear) memoryClear;
    decltype(&llama_synchronize) synchronize;
    decltype(&llama_get_logits_ith) logits;
    decltype(&llama_model_get_vocab) vocabulary;
    decltype(&llama_vocab_n_tokens) tokenCount;
};

namespace {

// The deleters carry no pointer to the library and reach its functions through this. It is set at
// the end of a successful instance(), before a model can be loaded.
LlamaLibrary::Functions* functions = nullptr;

// The environment variable wins over the folder set at build time; unset and empty both fall back
// to the latter. "/lib" is added in either case.
QString libraryFolder()
{
    const QByteArray configured = qgetenv("QUILLBY_LLAMA_DIR");
    return QString::fromLocal8Bit(configured.isEmpty() ? QByteArray(QUILLBY_LLAMA_DIR) : configured)
           + QStringLiteral("/lib");
}

// T is deduced from the field the address is stored in, so each symbol takes the type its field
// declares. A missing one is named on stderr.
template <typename T>
bool find(void* library, const char* name, T* function)
{
    *function = reinterpret_cast<T>(dlsym(library, name));
    if (!*function)
        std::fprintf(stderr, "llama.cpp lacks %s\n", name);
    return *function != nullptr;
}

// Takes the place of llama.cpp's default logger and drops its messages.
void quiet(ggml_log_level, const char*, void*) {}

} // namespace

LlamaLibrary* LlamaLibrary::instance()
{
    // The initializer runs once, even with several threads calling. A failure is kept as well:
    // null is then returned for the rest of the process, with no second try.
    static LlamaLibrary* const library = []() -> LlamaLibrary* {
        const QString folder = libraryFolder();
        // RTLD_NOW makes unresolved symbols fail here and not in a later call; RTLD_LOCAL keeps
        // the library's names out of the global scope. The file names carry a version, so another
        // release needs them changed.
        void* llama = dlopen(QFile::encodeName(folder + QStringLiteral("/libllama.v0.9.0.so")).constData(),
                             RTLD_NOW | RTLD_LOCAL);
        // Tried only when the first library opened, so that dlerror() below still tells about the
        // one that failed.
        void* ggml = llama ? dlopen(QFile::encodeName(folder + QStringLiteral("/libggml.v0.9.0.so")).constData(),
                                    RTLD_NOW | RTLD_LOCAL)
                           : nullptr;
        if (!llama || !ggml) {
            std::fprintf(stderr, "Cannot open llama.cpp in %s: %s\n", qPrintable(folder), dlerror());
            return nullptr;
        }
        // Owned by a unique_ptr until release(), so the early returns below free the object.
        auto made = std::unique_ptr<LlamaLibrary>(new LlamaLibrary);
        made->m_functions = std::make_unique<Functions>();
        Functions& f = *made->m_functions;
        decltype(&ggml_backend_load_all_from_path) loadAll = nullptr;
        decltype(&ggml_backend_load) loadOne = nullptr;
        // The chain stops at the first missing function, so one run names only that one.
        if (!find(llama, "llama_backend_init", &f.backendInit) || !find(llama, "llama_log_set", &f.logSet)
            || !find(llama, "llama_model_default_params", &f.modelDefaults)
            || !find(llama, "llama_context_default_params", &f.contextDefaults)
            || !find(llama, "llama_model_load_from_file", &f.loadModel)
            || !find(llama, "llama_model_free", &f.freeModel) || !find(llama, "llama_init_from_model", &f.newContext)
            || !find(llama, "llama_free", &f.freeContext) || !find(llama, "llama_batch_get_one", &f.batchOne)
            || !find(llama, "llama_decode", &f.decode) || !find(llama, "llama_get_memory", &f.memory)
            || !find(llama, "llama_memory_clear", &f.memoryClear)
            || !find(llama, "llama_synchronize", &f.synchronize)
            || !find(llama, "llama_get_logits_ith", &f.logits) || !find(llama, "llama_model_get_vocab", &f.vocabulary)
            || !find(llama, "llama_vocab_n_tokens", &f.tokenCount)
            || !find(ggml, "ggml_backend_load_all_from_path", &loadAll) || !find(ggml, "ggml_backend_load", &loadOne))
            return nullptr;
        // Set before the backends are loaded, so that their messages are dropped too.
        f.logSet(&quiet, nullptr);
        // Its CPU kernels come in builds for several processors: the best one for
        // this processor, unless one is named.
        const QString variant = qEnvironmentVariable("QUILLBY_LLAMA_CPU_VARIANT");
        if (variant.isEmpty()) {
            loadAll(QFile::encodeName(folder).constData());
            made->m_variant = QStringLiteral("best of its builds");
        } else {
            const QString path = folder + QStringLiteral("/libggml-cpu-%1.so").arg(variant);
            if (!loadOne(QFile::encodeName(path).constData())) {
                std::fprintf(stderr, "llama.cpp cannot load %s\n", qPrintable(path));
                return nullptr;
            }
            made->m_variant = QStringLiteral("its %1 build").arg(variant);
        }
        f.backendInit();
        // The table belongs to the object released on the next line, which is never deleted, so
        // this pointer stays valid until the process ends.
        functions = &f;
        return made.release();
    }();
    return library;
}

void LlamaLibrary::ModelDeleter::operator()(Model* model) const
{
    // A unique_ptr does not call its deleter for null, so a failed load never gets here.
    functions->freeModel(reinterpret_cast<llama_model*>(model));
}

// A context uses its model until it is freed, so it must be destroyed before the model.
void LlamaLibrary::ContextDeleter::operator()(Context* context) const
{
    functions->freeContext(reinterpret_cast<llama_context*>(context));
}

std::unique_ptr<LlamaLibrary::Model, LlamaLibrary::ModelDeleter> LlamaLibrary::loadModel(const QString& ggufPath)
{
    llama_model_params params = m_functions->modelDefaults();
    // No layers go to a GPU, so the model runs on the CPU backend chosen in instance(). A file
    // that cannot be loaded gives a null pointer, which callers must check.
    params.n_gpu_layers = 0;
    return std::unique_ptr<Model, ModelDeleter>(reinterpret_cast<Model*>(
        m_functions->loadModel(QFile::encodeName(ggufPath).constData(), params)));
}

std::unique_ptr<LlamaLibrary::Context, LlamaLibrary::ContextDeleter> LlamaLibrary::newContext(Model& model,
                                                                                              int contextLength,
                                                                                              int threads,
                                                                                              bool floatCache)
{
    llama_context_params params = m_functions->contextDefaults();
    // Keeps the attention cache's keys and values in 32-bit floats instead of the default type, at
    // the cost of more memory.
    if (floatCache) {
        params.type_k = GGML_TYPE_F32;
        params.type_v = GGML_TYPE_F32;
    }
    params.n_ctx = uint32_t(contextLength);
    // The most tokens one decode() may take. A longer prompt must be split: 1200 tokens go as 512,
    // 512 and 176.
    params.n_batch = 512;
    params.n_ubatch = 512;
    params.n_threads = threads;
    params.n_threads_batch = threads;
    return std::unique_ptr<Context, ContextDeleter>(
        reinterpret_cast<Context*>(m_functions->newContext(reinterpret_cast<llama_model*>(&model), params)));
}

bool LlamaLibrary::decode(Context& context, int32_t* tokens, int count)
{
    auto* ctx = reinterpret_cast<llama_context*>(&context);
    // The batch points at the caller's tokens without copying them, continues from the positions
    // already in the context, and yields logits for its last token only. Anything but 0 counts as
    // failure, warnings included.
    const bool ok = m_functions->decode(ctx, m_functions->batchOne(tokens, count)) == 0;
    // Decoding may return before the computation has finished. Waiting here means a caller who
    // times decode() measures all of the work.
    m_functions->synchronize(ctx);
    return ok;
}

void LlamaLibrary::clear(Context& context)
{
    // `true` clears the cache's data as well as its bookkeeping; the next decode() starts again at
    // position 0.
    m_functions->memoryClear(m_functions->memory(reinterpret_cast<llama_context*>(&context)), true);
}

int LlamaLibrary::vocabularySize(Model& model)
{
    return m_functions->tokenCount(m_functions->vocabulary(reinterpret_cast<llama_model*>(&model)));
}

const float* LlamaLibrary::logits(Context& context)
{
    // -1 selects the last output, which holds vocabularySize() floats. They belong to the context
    // and last only until its next decode().
    return m_functions->logits(reinterpret_cast<llama_context*>(&context), -1);
}

const char* LlamaLibrary::cpuVariant() const
{
    // Static, so that the returned pointer outlives the call; each call writes the text anew.
    static QByteArray text;
    text = m_variant.toUtf8();
    return text.constData();
}

#else

// Empty but complete, since a unique_ptr needs the full type to destroy what it owns.
struct LlamaLibrary::Functions
{
};

LlamaLibrary* LlamaLibrary::instance()
{
    // Null is how callers learn that llama.cpp is absent, the same answer as when its libraries
    // cannot be opened.
    return nullptr;
}

// Nothing to free: in this half no model or context is ever made.
void LlamaLibrary::ModelDeleter::operator()(Model*) const {}
void LlamaLibrary::ContextDeleter::operator()(Context*) const {}

std::unique_ptr<LlamaLibrary::Model, LlamaLibrary::ModelDeleter> LlamaLibrary::loadModel(const QString&)
{
    return nullptr;
}

std::unique_ptr<LlamaLibrary::Context, LlamaLibrary::ContextDeleter> LlamaLibrary::newContext(Model&, int, int, bool)
{
    return nullptr;
}

int LlamaLibrary::vocabularySize(Model&)
{
    return 0;
}

const float* LlamaLibrary::logits(Context&)
{
    return nullptr;
}

// Answers as a failed decode would, so a caller needs no separate case for this build.
bool LlamaLibrary::decode(Context&, int32_t*, int)
{
    return false;
}

void LlamaLibrary::clear(Context&) {}

const char* LlamaLibrary::cpuVariant() const
{
    // An empty string and not null, so that it can still be printed.
    return "";
}

#endif

// Defined outside the conditional, so both builds can explain a null instance(). The text is a
// literal and must not be freed.
const char* LlamaLibrary::missingMessage()
{
    return "llama.cpp is not here: run scripts/fetch-llama-cpp.sh, then build again";
}
