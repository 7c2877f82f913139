#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QVariant>

#include "ai/work/QBSystemState.h"
#include "platform/Clock.h"
#include "platform/HttpResponse.h"

// Answers the service's small text jobs with the on-device model while the
// machine is otherwise quiet: every 30 seconds, when the user has the model on,
// it is present, and the machine is on mains power, not saving power, idle for
// a minute and not busy, it asks the service for queued jobs, answers them one
// at a time in feed order, logs each answer in the "Work" log and reports it.
// Everything runs on the main thread but the questions to the machine (files
// and D-Bus calls that may wait for a slow service), which run on a background
// thread and answer there; time goes through the replaceable clock.
class QBDistributedWorkController : public QObject
{
    Q_OBJECT

public:
    using CPULoadInfo = QBSystemState::CPULoadInfo;

    static constexpr qint64 kCheckIntervalMs = 30000;
    static constexpr double kRequiredIdleSeconds = 60;
    static constexpr qint64 kMaximumPageBytes = 2 * 1024 * 1024;
    static constexpr int kPageTimeoutMs = 30000;
    static constexpr int kMaximumRedirects = 10;

    // The machine's state; the system's own when null.
    explicit QBDistributedWorkController(std::shared_ptr<QBSystemState> systemState = nullptr,
                                         QObject* parent = nullptr);
    ~QBDistributedWorkController() override;

    // The first check comes one interval after this; a second start does nothing.
    void start();
    void stop();
    bool isStarted() const { return m_workTimer != 0; }
    // The timer's action.
    void checkForWork();

    // What the gate learnt of the machine, in the order it asks; a question is
    // not asked once an earlier answer closed the gate.
    struct MachineState
    {
        bool lowPowerMode = false;
        bool pluggedIn = false;
        std::optional<double> idleSeconds;
        std::optional<CPULoadInfo> load;
    };
    // Asks `state` in the gate's order (on the calling thread: not the interface's).
    static MachineState readMachineState(const QBSystemState& state);

    bool hasAccount() const;
    // The gate: the setting and the model here, the machine's state from a
    // background thread; `answer` runs on the main thread.
    void canProcessWorkNow(std::function<void(bool)> answer);
    // The rest of the gate, once the machine's state is in.
    bool canProcessWorkNow(const MachineState& machine);
    bool isCPUUsageLowEnough(const std::optional<CPULoadInfo>& load);
    void queueWorkItemsFromParsedResponse(const QVariant& parsed);
    void processNextQueuedWorkItem();

    const QVariantList& queuedWorkItems() const { return m_queuedWorkItems; }
    // A check is under way: the machine being asked, or the feed.
    bool isCheckingForWork() const { return m_isCheckingForWork; }
    bool isProcessingWork() const { return m_isProcessingWork; }

    static bool isSuccessfulResponse(const HttpResponse& response);
    static QString textFromResponse(const HttpResponse& response);
    static QString promptTypeForWork(const QVariantMap& work);
    // The report's id: a text, or a number's decimal text; none otherwise.
    static std::optional<QString> reportIDForWork(const QVariantMap& work);
    // Whether a job's page may be fetched from `url`: http or https only.
    static bool isFetchableScheme(const QUrl& url);

private:
    void scheduleCheck();
    void requestWork();
    void processWork(const QVariantMap& work, const QString& url, std::function<void(const QString&)> completion);
    void fetchPage(const QVariantMap& work, const QUrl& url, int redirects,
                   std::function<void(const QString&)> completion);
    void pageArrived(const QVariantMap& work, const HttpResponse& response, int redirects,
                     std::function<void(const QString&)> completion);
    void dropWork();
    void processWorkText(const QVariantMap& work, const QString& fetchedText,
                         std::function<void(const QString&)> completion);
    void processKeywordsWork(const QString& text, std::function<void(const QString&)> completion);
    void runWorkPrompt(const QString& instruction, const QString& text, std::function<void(const QString&)> completion);
    void finishWork(const QVariantMap& work, const QString& text, std::function<void()> completion);

    std::shared_ptr<QBSystemState> m_systemState;
    Clock::TimerId m_workTimer = 0;
    QVariantList m_queuedWorkItems;
    bool m_isCheckingForWork = false;
    bool m_isProcessingWork = false;
    bool m_hasPreviousCPULoadInfo = false;
    CPULoadInfo m_previousCPULoadInfo;
    // Ends a page fetch that takes too long in all.
    Clock::TimerId m_pageDeadline = 0;
    quint64 m_pageGeneration = 0;
};
