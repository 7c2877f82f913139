#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// The resident set of this process in megabytes, from /proc; 0 where it cannot be read.
inline double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1 << 20) : 0;
}
