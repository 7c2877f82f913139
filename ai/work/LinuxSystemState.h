#pragma once

#include <QByteArray>
#include <QString>

#include "ai/work/QBSystemState.h"

// The machine's state as Linux tells it: power supplies from
// /sys/class/power_supply, the power-saver profile from power-profiles-daemon,
// the idle time from the session's idle monitor, and the load from /proc/stat.
class LinuxSystemState : public QBSystemState
{
public:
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
};
