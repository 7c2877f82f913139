#include "ai/work/LinuxSystemState.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

namespace {

QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(64 * 1024).trimmed() : QByteArray();
}

struct Answer
{
    std::optional<QVariant> value; // the method's first answer value
    bool timedOut = false;
};

// A method's answer: nothing when the service is absent or fails, and nothing
// (timed out) when it does not answer in time. No introspection: that would be
// a call of its own.
Answer call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
            const QString& method, const QVariantList& arguments = {})
{
    if (!bus.isConnected())
        return {};
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, LinuxSystemState::kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return Answer{std::nullopt, reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")};
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return Answer{reply.arguments().constFirst(), false};
}

} // namespace

LinuxSystemState::LinuxSystemState(std::optional<QDBusConnection> sessionBus, std::optional<QDBusConnection> systemBus)
    : m_sessionBus(std::move(sessionBus))
    , m_systemBus(std::move(systemBus))
{
}

QDBusConnection LinuxSystemState::sessionBus() const
{
    return m_sessionBus ? *m_sessionBus : QDBusConnection::sessionBus();
}

QDBusConnection LinuxSystemState::systemBus() const
{
    return m_systemBus ? *m_systemBus : QDBusConnection::systemBus();
}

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
    const QDBusConnection bus = systemBus();
    // The daemon's newer name first, then its older one.
    const std::pair<const char*, const char*> names[] = {
        {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
        {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
    };
    for (const auto& [service, path] : names) {
        const Answer active = call(bus, QString::fromLatin1(service), QString::fromLatin1(path),
                                   QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                   {QString::fromLatin1(service), QStringLiteral("ActiveProfile")});
        if (active.value)
            return qvariant_cast<QDBusVariant>(*active.value).variant().toString() == QLatin1String("power-saver");
        // A daemon that hangs is not asked again under its other name.
        if (active.timedOut)
            break;
    }
    return false;
}

bool LinuxSystemState::isPluggedIntoPower() const
{
    return isOnMainsPower(QString());
}

std::optional<double> LinuxSystemState::idleSeconds() const
{
    const QDBusConnection bus = sessionBus();
    const Answer mutter =
        call(bus, QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
             QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"));
    if (mutter.value && mutter.value->canConvert<quint64>())
        return double(mutter.value->toULongLong()) / 1000.0;
    // A session whose idle monitor hangs is not asked again.
    if (mutter.timedOut)
        return std::nullopt;
    // Milliseconds where it is implemented (some documents say seconds: read
    // that way the idle time would only look shorter, which takes no work).
    const Answer saver =
        call(bus, QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
             QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"));
    if (saver.value && saver.value->canConvert<quint32>())
        return double(saver.value->toUInt()) / 1000.0;
    return std::nullopt;
}

std::optional<QBSystemState::CPULoadInfo> LinuxSystemState::cpuLoadInfo() const
{
    return parseProcStat(readSmallFile(QStringLiteral("/proc/stat")));
}
