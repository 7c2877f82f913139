/*
 * Gathers facts about the program and the machine into one map and posts it to "/account/stats".
 * sendStats() moves to the main thread, the token check decides whether anything goes out, and
 * only then is the map built, so a run without a token creates no install id. That id is the one
 * value written here, to the user defaults; the rest are asked for with each report.
 */
#include "shell/service/QBStatsController.h"

#include <cmath>


#include "platform/Dispatch.h"
#include "platform/SystemInfo.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "shell/accounts/KRSettings.h"
#include "shell/accounts/SettingsKeys.h"
#include "shell/helpers/AppInfo.h"
#include "shell/service/KRClient.h"
#include "shell/service/KRSession.h"

void QBStatsController::sendStats()
{
    if (Dispatch::isMainThread()) {
        sendStatsOnMainThread();
        return;
    }
    // The queued call holds a bare `this`, so the controller must outlive it.
    Dispatch::main([this] { sendStatsOnMainThread(); });
}

void QBStatsController::sendStatsOnMainThread()
{
    if (!hasAccountToken())
        return;
    KRClient::withPath(QStringLiteral("/account/stats")).postWithObject(statsDictionary(), [](const HttpResponse&) {});
}

bool QBStatsController::hasAccountToken() const
{
    return !KRSession::shared().serviceToken().isEmpty();
}

QVariantMap QBStatsController::statsDictionary() const
{
    // Read once, so that both memory entries describe the same number. The power of -30 divides by
    // 2^30: 17179869184 bytes gives 16.0.
    const quint64 memory = physicalMemoryBytes();
    return {
        {QStringLiteral("app_version"), appVersion()},
        {QStringLiteral("app_build"), appBuild()},
        {QStringLiteral("macos_version"), macOSVersion()},
        {QStringLiteral("cpu_architecture"), cpuArchitecture()},
        {QStringLiteral("memory_bytes"), QVariant::fromValue(memory)},
        {QStringLiteral("memory_gb"), std::ldexp(static_cast<double>(memory), -30)},
        {QStringLiteral("install_id"), installID()},
    };
}

QString QBStatsController::appVersion() const
{
    return AppInfo::shortVersion();
}

QString QBStatsController::appBuild() const
{
    return AppInfo::buildVersion();
}

QString QBStatsController::macOSVersion() const
{
    return SystemInfo::versionString(SystemInfo::distributionVersion());
}

QString QBStatsController::cpuArchitecture() const
{
    return SystemInfo::cpuArchitecture();
}

QString QBStatsController::installID() const
{
    UserDefaults& defaults = UserDefaults::standard();
    const QString stored = defaults.stringForKey(SettingsKeys::StatsInstallID);
    // A stored id that still has hyphens is stripped too and written back, 36 characters becoming
    // 32. Once the stored form is clean, `id` equals `stored` and later calls write nothing.
    QString id = stored.isEmpty() ? Uuid::newString() : stored;
    id.remove(QLatin1Char('-'));
    if (id != stored)
        defaults.setObject(id, SettingsKeys::StatsInstallID);
    return id;
}

quint64 QBStatsController::physicalMemoryBytes() const
{
    return SystemInfo::physicalMemoryBytes();
}
