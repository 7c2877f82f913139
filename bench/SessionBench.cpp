// A signed-in request takes its token from the session's memory: it must go out
// nearly as fast as one without a token, not wait on the Secret Service.

#include <condition_variable>
#include <mutex>

#include <benchmark/benchmark.h>

#include "platform/KeychainStore.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/service/KRClient.h"
#include "testing/TestEnvironment.h"

namespace {

// Set once a request completed on the client's thread.
class Done
{
public:
    void set()
    {
        std::lock_guard guard(m_mutex);
        m_done = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_done; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
};

} // namespace

// Argument 1: signed in, so every request carries the account's token.
static void BM_ServiceRequests(benchmark::State& state)
{
    const bool signedIn = state.range(0) != 0;
    TestEnvironment env;
    LocalService& service = env.service();
    service.route(QStringLiteral("GET"), QStringLiteral("/posts/check"), [](const RecordedRequest&, ServiceState&) {
        return ScriptedAnswer::json(QVariantMap{{QStringLiteral("count"), 0}});
    });
    const QString username = QStringLiteral("bench-session");
    if (signedIn) {
        QString error;
        if (!KeychainStore::write(KeychainServices::Service, username, QStringLiteral("bench-token"), &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        KRSettings::addAccount(KRAccount(username));
        KRSettings::setString(username, SettingsKeys::AccountUsername, KRAccount(username));
    }
    bool carriedToken = false;
    for (auto _ : state) {
        Done done;
        KRClient::withPath(QStringLiteral("/posts/check")).getWithCompletion([&](const HttpResponse&) { done.set(); });
        done.wait();
    }
    const auto sent = service.requests();
    carriedToken = !sent.isEmpty() && sent.last().hasHeader("authorization");
    if (carriedToken != signedIn)
        state.SkipWithError("the token went out where it should not, or not where it should");
    state.counters["requests/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    service.clearLog();
    if (signedIn)
        KeychainStore::remove(KeychainServices::Service, username);
}
BENCHMARK(BM_ServiceRequests)->ArgName("signedIn")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);
