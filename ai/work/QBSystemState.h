#pragma once

#include <optional>

#include <QtGlobal>

// What the distributed-work client asks of the machine before it takes work:
// power, the power-saver profile, the user's idle time and the processors' load.
class QBSystemState
{
public:
    // The processors' tick counters since boot, as 32-bit counters that may wrap.
    struct CPULoadInfo
    {
        quint32 user = 0;
        quint32 system = 0;
        quint32 idle = 0;
        quint32 nice = 0;
    };

    virtual ~QBSystemState() = default;

    virtual bool isLowPowerModeEnabled() const = 0;
    virtual bool isPluggedIntoPower() const = 0;
    // Seconds since the user's last input; none when the session does not say.
    virtual std::optional<double> idleSeconds() const = 0;
    virtual std::optional<CPULoadInfo> cpuLoadInfo() const = 0;
};
