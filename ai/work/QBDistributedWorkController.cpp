/*
 * Runs a polling loop that takes jobs from the service and answers them one at a time. A timer
 * tick leads through the gate (account, setting, model, machine state) to the feed request, whose
 * jobs replace the queue; each job then gets its text from its own content or from a fetched page,
 * goes through a prompt where its type has one, and is reported before the next begins. Two flags
 * keep this single file: one covers the gate and the feed request, the other a job until it is
 * reported or dropped. A page fetch carries a generation number, so callbacks from a superseded
 * fetch do nothing.
 */
#include "ai/work/QBDistributedWorkController.h"

#include <cmath>

#include <QHostAddress>
#include <QLoggingCategory>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>

#include "ai/model/QBRobotsModel.h"
#include "ai/work/LinuxSystemState.h"
#include "platform/Dispatch.h"
#include "platform/NetworkAddresses.h"
#include "platform/UserDefaults.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/QBLogFile.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/ServiceURLs.h"
#include "shell/service/KRClient.h"

Q_LOGGING_CATEGORY(lcWork, "quillby.work")

namespace {

const QString kStatementInstruction = QStringLiteral(
    "Write one neutral, third-person sentence stating the main idea of this post. Do not quote the text. Do not use "
    "first-person language. Do not start with \"the author\". Avoid adjectives and value judgments.");
const QString kKeywordsInstruction = QStringLiteral(
    "What are about 10 keywords for this text? Return the keywords only without any punctuation except commas in "
    "between each word.");
const QString kFewerKeywordsInstruction = QStringLiteral(
    "What are about 5 keywords for this text? Return the keywords only without any punctuation except commas in "
    "between each word.");
// Counted in QString units, not keywords: an answer of 200 is accepted, one of 201 makes
// processKeywordsWork ask again.
constexpr int kMaximumKeywordsLength = 200;

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Pages may come from public addresses only; from loopback ones too while the
// service itself is on this machine (the demo and the tests).
bool mayConnectTo(const QList<QHostAddress>& addresses, bool allowLoopback)
{
    // A name that did not resolve is refused here; the loop below would let an empty list through.
    if (addresses.isEmpty())
        return false;
    // One unsuitable address refuses the whole host: a public and a private address together give
    // false.
    for (const QHostAddress& address : addresses) {
        if (!NetworkAddresses::isPublic(address) && !(allowLoopback && address.isLoopback()))
            return false;
    }
    return true;
}

} // namespace

QBDistributedWorkController::QBDistributedWorkController(std::shared_ptr<QBSystemState> systemState, QObject* parent)
    : QObject(parent), m_systemState(systemState ? std::move(systemState) : std::make_shared<LinuxSystemState>())
{
}

QBDistributedWorkController::~QBDistributedWorkController()
{
    stop();
}

void QBDistributedWorkController::start()
{
    // A second start would overwrite the id of the pending tick, and stop() could then no longer
    // cancel it.
    if (m_workTimer)
        return;
    scheduleCheck();
}

void QBDistributedWorkController::stop()
{
    // Only the ticking ends here. A check or job already under way goes on, and so does the rest
    // of the queue; the zero id lets start() begin again.
    if (m_workTimer)
        Clock::current().cancel(m_workTimer);
    m_workTimer = 0;
}

void QBDistributedWorkController::scheduleCheck()
{
    // The next tick is armed before the check, so m_workTimer already holds the coming tick's id
    // while checkForWork runs, and a stop() made from there still takes effect.
    m_workTimer = Clock::current().schedule(kCheckIntervalMs, this, [this] {
        scheduleCheck();
        checkForWork();
    });
}

void QBDistributedWorkController::checkForWork()
{
    // A tick that finds a check or a job under way is dropped rather than remembered; the next one
    // tries again.
    if (m_isCheckingForWork || m_isProcessingWork || !hasAccount())
        return;
    // A tick while the machine is being asked does nothing, as one during a feed request.
    m_isCheckingForWork = true;
    QPointer<QBDistributedWorkController> self(this);
    // The answer can come before this call returns, when the setting is off or the model is
    // absent. The flag therefore has to be set first; set afterwards, it would stay on and block
    // every later check.
    canProcessWorkNow([self](bool allowed) {
        if (!self)
            return;
        // Asked again because a job may have begun, or the account gone, while the machine was
        // being read.
        if (!allowed || self->m_isProcessingWork || !self->hasAccount()) {
            self->m_isCheckingForWork = false;
            return;
        }
        // The checking flag stays set on this path; requestWork clears it when the feed has
        // answered.
        self->requestWork();
    });
}

void QBDistributedWorkController::requestWork()
{
    QPointer<QBDistributedWorkController> self(this);
    KRClient::withPath(QStringLiteral("/feeds/work/queued")).getWithCompletion([self](const HttpResponse& response) {
        const bool ok = isSuccessfulResponse(response);
        const QVariant parsed = response.parsed;
        Dispatch::main(self, [self, ok, parsed] {
            // Cleared on failure too, or one failed request would end all later checks.
            self->m_isCheckingForWork = false;
            if (ok)
                self->queueWorkItemsFromParsedResponse(parsed);
        });
    });
}

bool QBDistributedWorkController::hasAccount() const
{
    return !KRSettings::stringForKey(SettingsKeys::AccountUsername).isEmpty();
}

void QBDistributedWorkController::canProcessWorkNow(std::function<void(bool)> answer)
{
    // These two conditions need no background thread, so a no is given at once, on the caller's
    // stack.
    if (!UserDefaults::standard().boolForKey(SettingsKeys::UseLocalAIModels) || !QBRobotsModel::isLocalModelAvailable()) {
        answer(false);
        return;
    }
    QPointer<QBDistributedWorkController> self(this);
    // The lambda holds its own shared pointer to the state, which keeps it alive if the controller
    // is destroyed during the reading.
    Dispatch::background([self, state = m_systemState, answer = std::move(answer)] {
        const MachineState machine = readMachineState(*state);
        // The answer is called even when the controller is gone, then with false. The member
        // overload runs here on the main thread because it updates the stored CPU counters.
        Dispatch::main([self, machine, answer] { answer(self && self->canProcessWorkNow(machine)); });
    });
}

// Each early return leaves the later fields at their defaults, which the gate reads as a refusal.
// On battery, for example, pluggedIn is false and both idleSeconds and load are empty.
QBDistributedWorkController::MachineState QBDistributedWorkController::readMachineState(const QBSystemState& state)
{
    MachineState machine;
    machine.lowPowerMode = state.isLowPowerModeEnabled();
    if (machine.lowPowerMode)
        return machine;
    machine.pluggedIn = state.isPluggedIntoPower();
    if (!machine.pluggedIn)
        return machine;
    machine.idleSeconds = state.idleSeconds();
    // Exactly 60 seconds is enough; at 59.9 the load is not read.
    if (!machine.idleSeconds || *machine.idleSeconds < kRequiredIdleSeconds)
        return machine;
    machine.load = state.cpuLoadInfo();
    return machine;
}

bool QBDistributedWorkController::canProcessWorkNow(const MachineState& machine)
{
    // Refusing here, before the load is judged, leaves the stored CPU counters as they were.
    if (machine.lowPowerMode || !machine.pluggedIn || !machine.idleSeconds || *machine.idleSeconds < kRequiredIdleSeconds)
        return false;
    // The model may have gone, or the user switched it off, while the machine was asked.
    if (!UserDefaults::standard().boolForKey(SettingsKeys::UseLocalAIModels) || !QBRobotsModel::isLocalModelAvailable())
        return false;
    return isCPUUsageLowEnough(machine.load);
}

// The counters run since boot, so the load is judged from the increase since the last stored
// reading; the first reading can only be stored and gives false. If user grew by 100, system by
// 50, nice by 0 and idle by 850, busy is 150 of 1000, or 0.15, and passes; with idle up by only
// 450 it is 150 of 600, or 0.25, and fails. A counter going from 4294967290 to 4 counts as 10.
bool QBDistributedWorkController::isCPUUsageLowEnough(const std::optional<CPULoadInfo>& load)
{
    if (!load)
        return false;
    if (!m_hasPreviousCPULoadInfo) {
        m_previousCPULoadInfo = *load;
        m_hasPreviousCPULoadInfo = true;
        return false;
    }
    // Unsigned differences: a counter that wrapped still gives its increase.
    const quint64 user = quint32(load->user - m_previousCPULoadInfo.user);
    const quint64 system = quint32(load->system - m_previousCPULoadInfo.system);
    const quint64 nice = quint32(load->nice - m_previousCPULoadInfo.nice);
    const quint64 idle = quint32(load->idle - m_previousCPULoadInfo.idle);
    // Stored whatever the verdict, so the next call measures from this reading.
    m_previousCPULoadInfo = *load;
    // Summed in 64 bits, because three 32-bit increases can exceed 32 bits together.
    const quint64 busy = user + system + nice;
    const quint64 total = busy + idle;
    // Two identical readings give a total of zero, which counts as not quiet and avoids the
    // division. Exactly 20% busy still passes.
    return total > 0 && double(busy) / double(total) <= 0.2;
}

// Takes either a bare list or a map with the list under "items". Any other shape leaves the
// present queue untouched and starts nothing.
void QBDistributedWorkController::queueWorkItemsFromParsedResponse(const QVariant& parsed)
{
    QVariant items = parsed;
    if (parsed.typeId() == QMetaType::QVariantMap)
        items = parsed.toMap().value(QStringLiteral("items"));
    if (items.typeId() != QMetaType::QVariantList)
        return;
    // The new feed replaces jobs still waiting, such as those left when the model went away; they
    // are not merged.
    m_queuedWorkItems.clear();
    for (const QVariant& item : items.toList()) {
        if (item.typeId() == QMetaType::QVariantMap)
            m_queuedWorkItems.append(item);
    }
    processNextQueuedWorkItem();
}

void QBDistributedWorkController::processNextQueuedWorkItem()
{
    // The loop serves only to skip jobs without a usable url. If the model is gone, the remaining
    // jobs stay queued.
    while (!m_isProcessingWork && !m_queuedWorkItems.isEmpty() && QBRobotsModel::isLocalModelAvailable()) {
        const QVariantMap work = m_queuedWorkItems.takeFirst().toMap();
        const QVariant url = work.value(QStringLiteral("url"));
        // Required even of a job that brings its own content_text.
        if (url.typeId() != QMetaType::QString || url.toString().isEmpty())
            continue;
        QPointer<QBDistributedWorkController> self(this);
        const QString urlText = url.toString();
        processWork(work, urlText, [self, work, urlText](const QString& text) {
            if (!self)
                return;
            QBLogFile::logFields({urlText, text}, QStringLiteral("Work"));
            // The processing flag stays set until the report is done, so no other job starts
            // meanwhile.
            self->finishWork(work, text, [self] {
                if (!self)
                    return;
                // Must come before the next call, whose loop does not run while the flag is set.
                self->m_isProcessingWork = false;
                self->processNextQueuedWorkItem();
            });
        });
        return;
    }
}

void QBDistributedWorkController::processWork(const QVariantMap& work, const QString& url,
                                              std::function<void(const QString&)> completion)
{
    if (m_isProcessingWork)
        return;
    m_isProcessingWork = true;
    const QVariant content = work.value(QStringLiteral("content_text"));
    // Any string counts, even an empty one, and spares the page fetch.
    if (content.typeId() == QMetaType::QString) {
        processWorkText(work, content.toString(), std::move(completion));
        return;
    }
    fetchPage(work, QUrl(url), 0, std::move(completion));
}

bool QBDistributedWorkController::isFetchableScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void QBDistributedWorkController::fetchPage(const QVariantMap& work, const QUrl& url, int redirects,
                                            std::function<void(const QString&)> completion)
{
    if (!isFetchableScheme(url)) {
        qCInfo(lcWork) << "Work page refused: not an http address";
        dropWork();
        return;
    }
    // Each fetch, and each redirect step, takes a new number; the callbacks below compare theirs
    // with the current one before acting.
    const quint64 generation = ++m_pageGeneration;
    const bool allowLoopback = isLoopbackHost(QUrl(ServiceBaseURL()).host());
    QPointer<QBDistributedWorkController> self(this);
    const QString host = url.host();
    // Resolved off the main thread, and checked before any connection is made.
    Dispatch::background([self, host, allowLoopback, work, url, redirects, generation, completion] {
        const bool allowed = mayConnectTo(NetworkAddresses::resolve(host), allowLoopback);
        Dispatch::main(self, [self, allowed, work, url, redirects, generation, completion] {
            if (generation != self->m_pageGeneration)
                return;
            if (!allowed) {
                qCInfo(lcWork) << "Work page refused: not a public address";
                self->dropWork();
                return;
            }
            HttpRequest request(QStringLiteral("GET"), url.toString(QUrl::FullyEncoded));
            // Redirects come back as ordinary responses, so that pageArrived can send each target
            // through fetchPage and its address check.
            request.setFollowsRedirects(false);
            request.setMaximumBodySize(kMaximumPageBytes);
            request.setTimeoutMs(kPageTimeoutMs);
            request.setUsesCookies(false);
            const KRClient::Task task = KRClient::withURL(url.toString(QUrl::FullyEncoded))
                                            .sendRequest(request, [self, work, redirects, generation,
                                                                   completion](const HttpResponse& response) {
                                                Dispatch::main(self, [self, work, response, redirects, generation,
                                                                      completion] {
                                                    // A response that comes after the deadline has
                                                    // dropped the job must not drop or answer it again.
                                                    if (generation != self->m_pageGeneration)
                                                        return;
                                                    // Ends the deadline before the text is processed, so
                                                    // the model's time does not count against the page.
                                                    Clock::current().cancel(self->m_pageDeadline);
                                                    self->pageArrived(work, response, redirects, completion);
                                                });
                                            });
            Clock::current().cancel(self->m_pageDeadline);
            // Counted from the sending of the request, after the host was resolved; each redirect
            // step gets a fresh 30 seconds.
            self->m_pageDeadline = Clock::current().schedule(kPageTimeoutMs, self, [self, task, generation] {
                if (generation != self->m_pageGeneration)
                    return;
                // Raised before cancelling, so that a completion caused by the cancel is already
                // stale. Otherwise it could reach dropWork a second time and clear the flag of the
                // job that followed.
                ++self->m_pageGeneration;
                task->cancel();
                qCInfo(lcWork) << "Work page took too long";
                self->dropWork();
            });
        });
    });
}

void QBDistributedWorkController::pageArrived(const QVariantMap& work, const HttpResponse& response, int redirects,
                                              std::function<void(const QString&)> completion)
{
    const QByteArray location = response.header("Location");
    if (response.hasResponse && response.statusCode >= 300 && response.statusCode < 400 && !location.isEmpty()) {
        // The count starts at 0, so ten redirects are followed and the eleventh drops the job.
        if (redirects >= kMaximumRedirects) {
            dropWork();
            return;
        }
        // Each step of a redirect is checked as the first one was.
        fetchPage(work, response.url.resolved(QUrl::fromEncoded(location)), redirects + 1, std::move(completion));
        return;
    }
    // The model is checked again because it may have gone while the page loaded.
    if (!isSuccessfulResponse(response) || !QBRobotsModel::isLocalModelAvailable()) {
        dropWork();
        return;
    }
    processWorkText(work, textFromResponse(response), std::move(completion));
}

// Gives up the current job without calling its completion, so it is neither logged nor reported.
// The flag is cleared first because the queue does not move while it is set.
void QBDistributedWorkController::dropWork()
{
    m_isProcessingWork = false;
    processNextQueuedWorkItem();
}

bool QBDistributedWorkController::isSuccessfulResponse(const HttpResponse& response)
{
    return !response.error && response.hasResponse && response.statusCode >= 200 && response.statusCode <= 299;
}

// Prefers a body already parsed to a string, otherwise decodes the bytes as UTF-8. Bytes that are
// not valid UTF-8 yield no text, but the job still goes on with that empty text.
QString QBDistributedWorkController::textFromResponse(const HttpResponse& response)
{
    if (response.parsed.typeId() == QMetaType::QString)
        return response.parsed.toString();
    if (response.data.isEmpty())
        return QString();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The explicit QString matters: decode() returns a lazy object, and the error state below is
    // meaningful only after the conversion has run.
    const QString text = decoder.decode(response.data);
    return decoder.hasError() ? QString() : text;
}

// A missing or differently typed "_quillby" turns into an empty map, so the result is a null
// string, and processWorkText then returns the job's own text.
QString QBDistributedWorkController::promptTypeForWork(const QVariantMap& work)
{
    const QVariant prompt = work.value(QStringLiteral("_quillby")).toMap().value(QStringLiteral("prompt"));
    return prompt.typeId() == QMetaType::QString ? prompt.toString() : QString();
}

std::optional<QString> QBDistributedWorkController::reportIDForWork(const QVariantMap& work)
{
    const QVariant id = work.value(QStringLiteral("id"));
    switch (id.typeId()) {
    case QMetaType::QString:
        return id.toString();
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::ULongLong:
        return QString::number(id.toLongLong());
    case QMetaType::Double: {
        const double value = id.toDouble();
        // Below 9e15 a double holds whole numbers exactly, so 42.0 is reported as "42" without a
        // fraction or exponent. Fractions, larger values, infinities and NaN take the 17-digit
        // form, which is enough to restore the same double.
        if (value == std::floor(value) && std::abs(value) < 9e15)
            return QString::number(qlonglong(value));
        return QString::number(value, 'g', 17);
    }
    default:
        return std::nullopt;
    }
}

void QBDistributedWorkController::processWorkText(const QVariantMap& work, const QString& fetchedText,
                                                  std::function<void(const QString&)> completion)
{
    const QString type = promptTypeForWork(work);
    if (type == QLatin1String("statement")) {
        runWorkPrompt(kStatementInstruction, fetchedText, std::move(completion));
    } else if (type == QLatin1String("keywords")) {
        processKeywordsWork(fetchedText, std::move(completion));
    } else {
        // Jobs of a kind this version does not know are answered with their own text.
        completion(fetchedText);
    }
}

// Asks at most twice: an overlong first answer is discarded for a request for fewer keywords, and
// that second answer is passed on whatever its length.
void QBDistributedWorkController::processKeywordsWork(const QString& text,
                                                      std::function<void(const QString&)> completion)
{
    QPointer<QBDistributedWorkController> self(this);
    runWorkPrompt(kKeywordsInstruction, text, [self, text, completion](const QString& answer) {
        if (!self)
            return;
        if (answer.size() > kMaximumKeywordsLength)
            self->runWorkPrompt(kFewerKeywordsInstruction, text, completion);
        else
            completion(answer);
    });
}

void QBDistributedWorkController::runWorkPrompt(const QString& instruction, const QString& text,
                                                std::function<void(const QString&)> completion)
{
    // Both values go into one arg() call, so a "%1" or "%2" inside the page's text stays as it is;
    // chained calls would replace it.
    const QString prompt = QStringLiteral("%1\n\n%2").arg(instruction, text);
    QBRobotsModel::runPrompt(prompt, [completion = std::move(completion)](const QString& answer) {
        // The model answers on the main thread, or at once when it is gone.
        completion(answer.isNull() ? QString(QLatin1String("")) : answer);
    });
}

// Calls completion in every case, since the queue moves on from there. A job without a usable id
// is not reported and completes at once.
void QBDistributedWorkController::finishWork(const QVariantMap& work, const QString& text,
                                             std::function<void()> completion)
{
    const std::optional<QString> id = reportIDForWork(work);
    if (!id || id->isEmpty()) {
        completion();
        return;
    }
    QPointer<QBDistributedWorkController> self(this);
    // The response is ignored: a failed report is not repeated, and the next job follows either
    // way.
    KRClient::withPath(QStringLiteral("/feeds/work/finished"))
        .postWithParams({{QStringLiteral("id"), *id}, {QStringLiteral("text"), text}},
                        [self, completion](const HttpResponse&) { Dispatch::main(self, completion); });
}
