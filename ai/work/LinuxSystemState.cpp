#include "ai/work/LinuxSystemState.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>

namespace {

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024).trimmed() : QByteArray();
}

} // namespace

bool LinuxSystemState::isOnMainsPower(const QString& root)
{
    const QString folder = root + QStringLiteral("/sys/class/power_supply");
    const QStringList supplies = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool hasBattery = false;
    for (const QString& supply : supplies) {
        const QString path = folder + QLatin1Char('/') + supply;
        const QByteArray type = readSmallFile(path + QStringLiteral("/type"));
        if (type == "Mains" && readSmallFile(path + QStringLiteral("/online")) == "1")
            return true;
        // A battery that powers the system (not a mouse's or a headset's).
        if (type == "Battery" && readSmallFile(path + QStringLiteral("/scope")) != "Device")
            hasBattery = true;
    }
    return !hasBattery;
}

std::optional<QBSystemState::CPULoadInfo> LinuxSystemState::parseProcStat(const QByteArray& text)
{
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.value(0) != "cpu" || fields.size() < 5)
            continue;
        bool ok[4] = {};
        // user nice system idle ...: kept as 32-bit counters that wrap, as the increases are read.
        CPULoadInfo info;
        info.user = quint32(fields.at(1).toULongLong(&ok[0]));
        info.nice = quint32(fields.at(2).toULongLong(&ok[1]));
        info.system = quint32(fields.at(3).toULongLong(&ok[2]));
        info.idle = quint32(fields.at(4).toULongLong(&ok[3]));
        if (!ok[0] || !ok[1] || !ok[2] || !ok[3])
            return std::nullopt;
        return info;
    }
    return std::nullopt;
}

bool LinuxSystemState::isLowPowerModeEnabled() const
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    // The daemon's newer name first, then its older one.
    const std::pair<const char*, const char*> names[] = {
        {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
        {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
    };
    for (const auto& [service, path] : names) {
        QDBusInterface profiles(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(service),
                                bus);
        if (!profiles.isValid())
            continue;
        const QVariant active = profiles.property("ActiveProfile");
        if (active.isValid())
            return active.toString() == QLatin1String("power-saver");
    }
    return false;
}

bool LinuxSystemState::isPluggedIntoPower() const
{
    return isOnMainsPower(QString());
}

std::optional<double> LinuxSystemState::idleSeconds() const
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return std::nullopt;
    QDBusInterface mutter(QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                          QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                          QStringLiteral("org.gnome.Mutter.IdleMonitor"), bus);
    if (mutter.isValid()) {
        const QDBusReply<quint64> reply = mutter.call(QStringLiteral("GetIdletime"));
        if (reply.isValid())
            return double(reply.value()) / 1000.0;
    }
    QDBusInterface saver(QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"), bus);
    if (saver.isValid()) {
        // Milliseconds where it is implemented (some documents say seconds: read
        // that way the idle time would only look shorter, which takes no work).
        const QDBusReply<quint32> reply = saver.call(QStringLiteral("GetSessionIdleTime"));
        if (reply.isValid())
            return double(reply.value()) / 1000.0;
    }
    return std::nullopt;
}

std::optional<QBSystemState::CPULoadInfo> LinuxSystemState::cpuLoadInfo() const
{
    return parseProcStat(readSmallFile(QStringLiteral("/proc/stat")));
}
