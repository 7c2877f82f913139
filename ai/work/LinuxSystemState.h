#pragma once

#include <optional>

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include "ai/work/QBSystemState.h"

// The machine's state as Linux tells it: power supplies from
// /sys/class/power_supply, the power-saver profile from power-profiles-daemon,
// the idle time from the session's idle monitor, and the load from /proc/stat.
// Every question may block (the files, and D-Bus calls that wait up to
// kCallTimeoutMs for a service that does not answer): ask them off the
// interface thread.
class LinuxSystemState : public QBSystemState
{
public:
    // How long a D-Bus service has to answer; one that does not counts as absent.
    static constexpr int kCallTimeoutMs = 1000;

    // The session's and the system's buses; the standard ones when not given,
    // connected on first use.
    explicit LinuxSystemState(std::optional<QDBusConnection> sessionBus = std::nullopt,
                              std::optional<QDBusConnection> systemBus = std::nullopt);

    bool isLowPowerModeEnabled() const override;
    bool isPluggedIntoPower() const override;
    std::optional<double> idleSeconds() const override;
    std::optional<CPULoadInfo> cpuLoadInfo() const override;

    // Under `root` ("" for the machine's own): a mains supply that is online
    // gives yes; a battery without one gives no; nothing to report (a desktop
    // without power supply information) gives yes.
    static bool isOnMainsPower(const QString& root);
    // The first "cpu" line of /proc/stat's text.
    static std::optional<CPULoadInfo> parseProcStat(const QByteArray& text);

private:
    QDBusConnection sessionBus() const;
    QDBusConnection systemBus() const;

    std::optional<QDBusConnection> m_sessionBus;
    std::optional<QDBusConnection> m_systemBus;
};
