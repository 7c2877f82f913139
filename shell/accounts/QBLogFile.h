#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// Append-only daily text logs in the "Logs" folder: one file per log name and
// day ("<name>-yyyy-MM-dd.txt"), one line per record. Files older than five days
// are removed before every write. Safe to call from any thread.
class QBLogFile
{
public:
    QBLogFile() = delete;

    static void logText(const QString& text, const QString& name);
    static void logFields(const QStringList& fields, const QString& name);

    static QString singleLineString(const QString& text);
    static QString dateStringForDate(const QDateTime& date);
    static QString safeLogName(const QString& name);
    static void cleanupOldLogs();
    static bool isSafeLogFileToDelete(const QString& path);

    // How long a log file is kept after its last change.
    static constexpr qint64 kRetentionSeconds = 432000;
};
