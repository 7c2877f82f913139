// The program's start against a bare Qt program, in one run so that both meet the
// same machine:
//   - from the start of a fresh process to the first paint of the main window
//     (before its page has loaded), against a bare Qt window of the same size
//     (goal: at most 1.5 times as long);
//   - a later start handing a link to the running program, against a Qt program
//     that starts and exits (goal: at most 1.5 times as long, and at most 30 MB
//     resident).
// Medians of alternating runs; the ratios are the counters to read.

#include <algorithm>
#include <atomic>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include "platform/SingleInstance.h"
#include "shell/app/KRHandOff.h"
#include "testing/LocalService.h"

extern char** environ;

namespace {

struct Run
{
    bool ok = false;
    QByteArray output;
    long long startedNs = 0;
    long long endedNs = 0;
};

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Runs `program` to its end with `environment`, keeping its output and its times.
Run run(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    Run result;
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return result;
    std::vector<QByteArray> argumentBytes{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environmentBytes;
    for (const QString& entry : environment.toStringList())
        environmentBytes.push_back(entry.toUtf8());
    std::vector<char*> envp;
    for (QByteArray& bytes : environmentBytes)
        envp.push_back(bytes.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    result.startedNs = monotonicNs();
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    if (error != 0) {
        close(output[0]);
        return result;
    }
    char buffer[4096];
    ssize_t got;
    while ((got = read(output[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, got);
    close(output[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return result;
    result.endedNs = monotonicNs();
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString besideBench(const char* name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

QProcessEnvironment probeEnvironment(const QTemporaryDir& home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/.cache"));
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (geteuid() == 0)
        environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    return environment;
}

// The program already running: answers later starts on a thread of its own while
// this one waits for them.
class RunningInstance
{
public:
    explicit RunningInstance(const QString& folder)
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this, folder] {
                m_instance = new SingleInstance(KRHandOff::instanceSocketName(), folder);
                m_listening = m_instance->listen();
                QObject::connect(m_instance, &SingleInstance::argumentsReceived, [this] { ++m_received; });
            },
            Qt::BlockingQueuedConnection);
    }
    ~RunningInstance()
    {
        QMetaObject::invokeMethod(&m_context, [this] { delete m_instance; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool listening() const { return m_listening; }
    int received() const { return m_received; }

private:
    QThread m_thread;
    QObject m_context;
    SingleInstance* m_instance = nullptr;
    bool m_listening = false;
    std::atomic<int> m_received{0};
};

} // namespace

static void BM_ProcessStartToMainWindowFirstPaint(benchmark::State& state)
{
    // A home of its own, and a service that answers the page without delay.
    QTemporaryDir home;
    LocalService service;
    service.start();
    QProcessEnvironment environment = probeEnvironment(home);
    environment.insert(QStringLiteral("QUILLBY_SERVICE_URL"), service.baseUrl());
    const QString probe = besideBench("quillby-first-paint-probe");
    const QString anchor = besideBench("quillby-anchor-probe");

    std::vector<double> mainWindow;
    std::vector<double> bareWindow;
    for (auto _ : state) {
        // Alternating, so that both meet the machine's load alike.
        for (const bool isAnchor : {true, false}) {
            const Run result = isAnchor ? run(anchor, {QStringLiteral("window")}, environment)
                                        : run(probe, {}, environment);
            const long long painted = result.output.trimmed().toLongLong();
            if (!result.ok || painted <= result.startedNs) {
                state.SkipWithError("a probe did not paint");
                return;
            }
            (isAnchor ? bareWindow : mainWindow).push_back(double(painted - result.startedNs) / 1e6);
        }
        state.SetIterationTime(mainWindow.back() / 1e3);
    }
    state.counters["main_window_ms"] = median(mainWindow);
    state.counters["bare_window_ms"] = median(bareWindow);
    state.counters["ratio"] = median(bareWindow) > 0 ? median(mainWindow) / median(bareWindow) : 0;
}
BENCHMARK(BM_ProcessStartToMainWindowFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

static void BM_Stall_MainWindowFirstPage(benchmark::State& state)
{
    // From the main window's first paint to its first page: the web module loads
    // and the web engine starts meanwhile, while the window is in use.
    QTemporaryDir home;
    LocalService service;
    service.start();
    QProcessEnvironment environment = probeEnvironment(home);
    environment.insert(QStringLiteral("QUILLBY_SERVICE_URL"), service.baseUrl());
    const QString probe = besideBench("quillby-first-paint-probe");
    std::vector<double> stalls;
    std::vector<double> toPage;
    for (auto _ : state) {
        const Run result = run(probe, {QStringLiteral("page")}, environment);
        const QList<QByteArray> figures = result.output.trimmed().split(' ');
        if (!result.ok || figures.size() != 2) {
            state.SkipWithError("the probe did not show its page");
            return;
        }
        stalls.push_back(figures[0].toDouble());
        toPage.push_back(figures[1].toDouble());
        state.SetIterationTime(toPage.back() / 1e3);
    }
    state.counters["longest_stall_ms"] = median(stalls);
    state.counters["worst_stall_ms"] = *std::max_element(stalls.begin(), stalls.end());
    state.counters["first_paint_to_page_ms"] = median(toPage);
}
BENCHMARK(BM_Stall_MainWindowFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_HandOverToTheRunningProgram(benchmark::State& state)
{
    QTemporaryDir home;
    const QString runtime = home.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = probeEnvironment(home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    RunningInstance running(runtime);
    if (!running.listening()) {
        state.SkipWithError("cannot stand in for the running program");
        return;
    }
    const QString launcher = QStringLiteral(QUILLBY_LAUNCHER);
    const QString anchor = besideBench("quillby-anchor-probe");
    const QString peakMemory = besideBench("quillby-peak-memory-probe");

    std::vector<double> handOver;
    std::vector<double> bareStart;
    std::vector<double> handOverMB;
    std::vector<double> bareStartMB;
    for (auto _ : state) {
        for (const bool isAnchor : {true, false}) {
            // Timed on its own, then once more through the probe that tells its peak memory.
            const QStringList arguments = isAnchor ? QStringList{anchor, QStringLiteral("exit")}
                                                   : QStringList{launcher, QStringLiteral("quillby://open/12345")};
            const Run timed = run(arguments.first(), arguments.mid(1), environment);
            const Run measured = run(peakMemory, arguments, environment);
            const QList<QByteArray> lines = measured.output.trimmed().split('\n');
            if (!timed.ok || !measured.ok || lines.isEmpty()) {
                state.SkipWithError("a start failed");
                return;
            }
            (isAnchor ? bareStart : handOver).push_back(double(timed.endedNs - timed.startedNs) / 1e6);
            (isAnchor ? bareStartMB : handOverMB).push_back(lines.last().toDouble() / 1024.0);
        }
        state.SetIterationTime(handOver.back() / 1e3);
    }
    // The running side counts a hand-over just after confirming it.
    for (int i = 0; i < 100 && running.received() < 2 * int(handOver.size()); ++i)
        QThread::msleep(10);
    if (running.received() != 2 * int(handOver.size())) {
        state.SkipWithError("a start did not hand its link over");
        return;
    }
    state.counters["hand_over_ms"] = median(handOver);
    state.counters["bare_start_ms"] = median(bareStart);
    state.counters["ratio"] = median(bareStart) > 0 ? median(handOver) / median(bareStart) : 0;
    state.counters["hand_over_MB"] = median(handOverMB);
    state.counters["bare_start_MB"] = median(bareStartMB);
}
BENCHMARK(BM_HandOverToTheRunningProgram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);
