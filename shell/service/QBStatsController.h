#pragma once

#include <QString>
#include <QVariantMap>

// Sends the service one small report about this installation at launch: the
// program's version and build, the system's version, the processor, the memory
// and a stable install id. Only for a signed-in account with a stored token;
// the answer is not used.
class QBStatsController
{
public:
    virtual ~QBStatsController() = default;

    // Sends the report; from another thread it moves to the main thread first.
    void sendStats();
    void sendStatsOnMainThread();

    // The current account has a username and a token in the keychain.
    bool hasAccountToken() const;
    // "app_version", "app_build", "macos_version" (the distribution's version),
    // "cpu_architecture", "memory_bytes", "memory_gb", "install_id".
    QVariantMap statsDictionary() const;

    QString appVersion() const;
    QString appBuild() const;
    QString macOSVersion() const;
    QString cpuArchitecture() const;
    // 32 upper-case hexadecimal digits, made once and kept in "StatsInstallID".
    QString installID() const;

protected:
    virtual quint64 physicalMemoryBytes() const;
};
